#include "hub_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace kestrum::hub::testing {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

std::filesystem::path hub_binary() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("KESTRUM_HUB_BIN"); env && *env) return env;
  return KESTRUM_HUB_BIN;
}

namespace {
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so the log can be asked for before the
// child has created it.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One line from `fd`, waiting at most `timeout`.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Recomputed on each pass, so bytes that trickle in or an interrupted poll cannot stretch the
    // total wait past `timeout`.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return line;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    // Reading single bytes leaves whatever follows the newline in the pipe. End of file returns
    // the partial line at once.
    if (::read(fd, &c, 1) != 1) return line;
    if (c == '\n') return line;
    line += c;
  }
}
}  // namespace

HubProcess::HubProcess(const Options& options) {
  char pattern[] = "/tmp/kestrum-hub-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  const auto binary = root_ / "hub" / "kestrum-hub";
  std::filesystem::create_directories(binary.parent_path());
  std::filesystem::copy_file(hub_binary(), binary);
  write_file(root_ / "config" / "interface.yaml",
             options.interface_yaml.empty()
                 ? "---\nnetwork:\n    http_port: 0\n    websocket_port: 0\n" +
                       (options.request_timeout_seconds > 0
                            ? "request_timeout_seconds: " + std::to_string(options.request_timeout_seconds) + "\n"
                            : std::string())
                 : options.interface_yaml);
  if (!options.hub_yaml.empty()) write_file(root_ / "config" / "hub.yaml", options.hub_yaml);
  for (const auto& [name, content] : options.ui_files) write_file(root_ / "console/ui" / name, content);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string log = (root_ / "hub.log").string();
  std::string names;
  for (const auto& h : options.handed) names += (names.empty() ? "" : ":") + h.name;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) ::dup2(err, 2);
    if (!options.handed.empty()) {
      // Above every descriptor in use first, so moving them to 3... overwrites none.
      std::vector<int> high;
      for (const auto& h : options.handed) high.push_back(::fcntl(h.fd, F_DUPFD_CLOEXEC, 100));
      for (std::size_t i = 0; i < high.size(); ++i) ::dup2(high[i], 3 + static_cast<int>(i));
      ::setenv("LISTEN_FDS", std::to_string(high.size()).c_str(), 1);
      ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
      if (names.find_first_not_of(':') != std::string::npos)
        ::setenv("LISTEN_FDNAMES", names.c_str(), 1);
    }
    for (const auto& [name, value] : options.environment) {
      // "PARENT" stands for another process's pid.
      const std::string text = value == "PARENT" ? std::to_string(::getppid()) : value;
      ::setenv(name.c_str(), text.c_str(), 1);
    }
    if (options.max_descriptors) {
      rlimit limit{options.max_descriptors, options.max_descriptors};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
    }
    if (::chdir(binary.parent_path().c_str()) != 0) ::_exit(126);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  stdout_fd_ = out[0];
  const std::string line = read_line(out[0], 60s);
  const auto at = line.find("http 127.0.0.1:");
  unsigned http = 0, ws = 0;
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at, "http 127.0.0.1:%u websocket 127.0.0.1:%u", &http, &ws) != 2) {
    std::string written = line + "\n" + this->log();
    stop();
    throw HubDidNotStart("the hub did not start: " + written);
  }
  http_port_ = static_cast<std::uint16_t>(http);
  ws_port_ = static_cast<std::uint16_t>(ws);
  token_ = read_file(root_ / "config" / "hub.token");
}

HubProcess::~HubProcess() { stop(); }

void HubProcess::stop() {
  // The check makes a second call harmless and covers a failed fork, which leaves -1: kill(-1)
  // would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // The hub gets 10 seconds to end on SIGTERM before SIGKILL. Either way waitpid collects it, so
    // no zombie remains.
    bool ended = wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10s);
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    ::close(stdout_fd_);
    pid_ = -1;
  }
  std::error_code ignored;
  // The error_code overload does not throw on a file system error, which matters because the
  // destructor comes through here.
  std::filesystem::remove_all(root_, ignored);
}

std::string HubProcess::log() const { return read_file(root_ / "hub.log"); }

// ---------------------------------------------------------------- plugin client

struct WsClient::Impl : std::enable_shared_from_this<WsClient::Impl> {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  // Touched only by handlers on the io_context thread, so it needs no lock. `inbox` and `ended`
  // are shared with the test thread and do need `mutex`.
  std::deque<std::string> outbox;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> inbox;
  bool ended = false;
  std::thread thread;

  void do_read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      std::lock_guard lock(self->mutex);
      // Any read error ends the client, an orderly close included. Waiters are woken so that
      // receive() need not sit out its timeout.
      if (ec) {
        self->ended = true;
        self->arrived.notify_all();
        return;
      }
      self->inbox.push_back(beast::buffers_to_string(self->buffer.data()));
      self->buffer.consume(self->buffer.size());
      self->arrived.notify_all();
      // Posting starts the next read after this handler has returned and released the mutex. Only
      // one read is ever outstanding, as the stream requires.
      net::post(self->ioc, [self] { self->do_read(); });
    });
  }
  void do_write() {
    ws.async_write(net::buffer(outbox.front()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     // The text is removed only now because async_write does not copy it: the
                     // front element must stay in place until the write completes.
                     self->outbox.pop_front();
                     if (!ec && !self->outbox.empty()) self->do_write();
                   });
  }
};

WsClient::WsClient(std::uint16_t port, std::string target,
                           std::map<std::string, std::string> headers)
    : impl_(std::make_shared<Impl>()) {
  tcp::resolver resolver(impl_->ioc);
  beast::get_lowest_layer(impl_->ws).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  // Has to be set before the handshake, since the decorator edits the upgrade request.
  impl_->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), target);
  impl_->ws.text(true);
  // Queued before the thread starts, because run() returns immediately when the io_context has no
  // work.
  impl_->do_read();
  impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
}

// Handlers posted from this side hold the Impl by plain pointer: the thread is
// joined before the Impl goes, and a handler left in a stopped io_context must
// not keep its own io_context alive.
WsClient::~WsClient() {
  // Shutting the socket down makes the pending read fail. No new read follows, the io_context runs
  // out of work, and join() can return.
  net::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ignored;
    beast::get_lowest_layer(impl->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(impl->ws).socket().close(ignored);
  });
  impl_->thread.join();
}

void WsClient::send(const std::string& text) {
  net::post(impl_->ioc, [impl = impl_.get(), text] {
    impl->outbox.push_back(text);
    // A size of 1 means no write is in progress. Send A then B quickly: A starts the write, B
    // makes the size 2 and waits until A's completion handler starts it.
    if (impl->outbox.size() == 1) impl->do_write();
  });
}

std::optional<std::string> WsClient::receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  impl_->arrived.wait_for(lock, timeout, [&] { return !impl_->inbox.empty() || impl_->ended; });
  // The inbox is checked rather than `ended`, so messages that came in before the connection
  // closed are still delivered.
  if (impl_->inbox.empty()) return std::nullopt;
  std::string text = std::move(impl_->inbox.front());
  impl_->inbox.pop_front();
  return text;
}

// Returns JSON null when nothing arrives. The timeout applies to each message, so skipped list
// questions can lengthen the total wait; they are dropped unanswered.
nlohmann::json WsClient::receive_request(std::chrono::milliseconds timeout) {
  for (;;) {
    auto text = receive(timeout);
    if (!text) return nullptr;
    auto envelope = nlohmann::json::parse(*text);
    if (envelope.value("URI", "") != "api/v1/plugins/list") return envelope;
  }
}

// Messages that arrive before the question are discarded, so call this before expecting any other
// request.
void WsClient::answer_list(const std::vector<std::string>& names) {
  for (;;) {
    auto text = receive();
    if (!text) throw std::runtime_error("no plugin-list question from the hub");
    auto envelope = nlohmann::json::parse(*text);
    if (envelope.value("URI", "") != "api/v1/plugins/list") continue;
    send(nlohmann::json{{"URI", envelope["URI"]},
                        {"sessionid", envelope["sessionid"]},
                        {"result", {{"plugins", names}, {"status", 200}}}});
    return;
  }
}

// Only starts the closing handshake. closed() turns true later, once the pending read has failed,
// so tests should poll it.
void WsClient::close() {
  net::post(impl_->ioc, [impl = impl_.get()] {
    impl->ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
  });
}

bool WsClient::closed() {
  std::lock_guard lock(impl_->mutex);
  return impl_->ended;
}

// ---------------------------------------------------------------- HTTP clients

namespace {
http::request<http::string_body> make_request(std::uint16_t port, const HttpCall& call) {
  http::request<http::string_body> req{call.method, call.target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : call.headers) req.set(name, value);
  // Set after the caller's headers, so a call with a body goes out as JSON even if it named
  // another content type.
  if (!call.body.empty()) req.set(http::field::content_type, "application/json");
  req.body() = call.body;
  req.prepare_payload();
  return req;
}
}  // namespace

HttpResponse http_call(std::uint16_t port, const HttpCall& call) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  tcp::resolver resolver(ioc);
  stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  http::write(stream, make_request(port, call));
  beast::flat_buffer buffer;
  HttpResponse res;
  http::response_parser<http::string_body> parser;
  // Raises the parser's default limit so that large responses can be read.
  parser.body_limit(64 * 1024 * 1024);
  // A response to HEAD may state a Content-Length without sending a body; without this the read
  // would wait for those bytes.
  if (call.method == http::verb::head) parser.skip(true);
  http::read(stream, buffer, parser);
  res = parser.release();
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return res;
}

HttpResponse api_call(const HubProcess& hub, http::verb method, const std::string& target,
                      const std::string& body) {
  return http_call(hub.http_port(), {method, target, body, {{"X-Kestrum-Token", hub.token()}}});
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  tcp::resolver resolver(ioc);
  net::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
  net::write(socket, net::buffer(bytes));
  std::string out;
  beast::error_code ec;
  char chunk[4096];
  for (;;) {
    // A server that keeps the connection open still lets the test go on.
    pollfd ready{socket.native_handle(), POLLIN, 0};
    // The 20 seconds restart with each chunk, so this bounds silence and not the whole exchange.
    // What has arrived so far is returned.
    if (::poll(&ready, 1, 20000) <= 0) break;
    std::size_t n = socket.read_some(net::buffer(chunk), ec);
    out.append(chunk, n);
    if (ec) break;
  }
  return out;
}

namespace {
// Nothing outside owns a connection: each pending handler holds a shared_ptr to it, and it goes
// away when the last handler finishes. All connections append to the same `results` without a lock
// because one thread runs them.
struct LoadConnection : std::enable_shared_from_this<LoadConnection> {
  LoadConnection(net::io_context& ioc, std::vector<LoadResult>& results,
                 http::request<http::string_body> request, std::size_t count)
      : stream(ioc), results(results), request(std::move(request)), left(count) {}

  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::vector<LoadResult>& results;
  http::request<http::string_body> request;
  HttpResponse response;
  std::size_t left;
  std::chrono::steady_clock::time_point started;

  void start(const tcp::endpoint& endpoint) {
    stream.async_connect(endpoint, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail();
      self->do_request();
    });
  }
  void do_request() {
    // Latency runs from just before the write until the whole response is read. Connecting is not
    // included.
    started = std::chrono::steady_clock::now();
    http::async_write(stream, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail();
      // Cleared so that headers from the previous response on this connection do not mix with the
      // next.
      self->response = {};
      http::async_read(self->stream, self->buffer, self->response,
                       [self](beast::error_code ec, std::size_t) {
                         if (ec) return self->fail();
                         self->results.push_back({static_cast<int>(self->response.result_int()),
                                                  std::move(self->response.body()),
                                                  std::chrono::steady_clock::now() - self->started});
                         if (--self->left > 0) return self->do_request();
                         beast::error_code ignored;
                         self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                       });
    });
  }
  // Books every request still owed as status 0, keeping one result per request. If the third of
  // five fails, two real results are followed by three failed ones.
  void fail() {
    for (; left > 0; --left) results.push_back({0, {}, {}});
  }
};
}  // namespace

std::vector<LoadResult> run_load(std::uint16_t port, const HttpCall& call, std::size_t connections,
                                 std::size_t per_connection) {
  net::io_context ioc{1};
  std::vector<LoadResult> results;
  results.reserve(connections * per_connection);
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
  for (std::size_t i = 0; i < connections; ++i)
    std::make_shared<LoadConnection>(ioc, results, make_request(port, call), per_connection)
        ->start(endpoint);
  // start() only queues the connects; the traffic happens here. run() returns when no connection
  // has work left, so the local `results` and `ioc` outlive all handlers.
  ioc.run();
  return results;
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a zero timeout. A
  // slow condition can overrun the deadline.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace kestrum::hub::testing
