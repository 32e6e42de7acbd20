/*
 * Sends each message to one shared logger whose format and outputs depend on the stage the process
 * has reached. log() fetches that logger through current(), which builds the plain standard error
 * one on first use. setup() swaps in a logger that writes JSON lines to standard output and, if it
 * could be opened, to the file; close() swaps in one with standard output alone. The fetch and the
 * swaps share g_mutex, while the writing itself happens outside that lock.
 */
#include "run_log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "gzip_rotating_sink.h"

namespace kestrum::runlog {
namespace {

std::string_view trim_one_newline(std::string_view msg) {
  if (!msg.empty() && msg.back() == '\n') msg.remove_suffix(1);
  return msg;
}

// Every sink of the record logger writes the JSON line of `record`.
class JsonLineFormatter final : public spdlog::formatter {
 public:
  // record() already ends its text with a newline, so no line ending is added here.
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::string line = record(msg.time, std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(line.data(), line.data() + line.size());
  }
  // spdlog clones a formatter so that each sink has its own; there is no state to carry over.
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<JsonLineFormatter>();
  }
};

// Before setup: "2026/12/16 06:05:21 message".
class PlainLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    auto secs = std::chrono::system_clock::to_time_t(msg.time);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    fmt::format_to(std::back_inserter(dest), "{} {}\n", stamp,
                   trim_one_newline(std::string_view(msg.payload.data(), msg.payload.size())));
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<PlainLineFormatter>();
  }
};

std::shared_ptr<spdlog::logger> plain_logger() {
  auto logger = std::make_shared<spdlog::logger>("runlog", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_formatter(std::make_unique<PlainLineFormatter>());
  return logger;
}

std::shared_ptr<spdlog::logger> record_logger(spdlog::sink_ptr file) {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
  if (file) sinks.push_back(std::move(file));
  auto logger = std::make_shared<spdlog::logger>("runlog", sinks.begin(), sinks.end());
  logger->set_formatter(std::make_unique<JsonLineFormatter>());
  return logger;
}

// The logger in use; log() takes its own reference, so setup and close may
// swap it while other threads log.
std::mutex g_mutex;
// Set by setup() even when the file failed to open, and not cleared by close(), which may
// therefore run more than once.
bool g_setup = false;
std::shared_ptr<spdlog::logger> g_logger;

std::shared_ptr<spdlog::logger> current() {
  std::lock_guard lock(g_mutex);
  if (!g_logger) g_logger = plain_logger();
  return g_logger;
}

}  // namespace

std::string rfc3339(std::chrono::system_clock::time_point when) {
  auto ns_total = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  auto secs = static_cast<std::time_t>(ns_total / 1000000000);
  long long ns = ns_total % 1000000000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -0.5 s
  // gives secs 0 and ns -500000000, corrected here to secs -1 and ns 500000000.
  if (ns < 0) {
    ns += 1000000000;
    --secs;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = base;
  if (ns != 0) {
    std::string frac = fmt::format("{:09d}", ns);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += "." + frac;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  // Dropping the sign first keeps the quotient and the remainder positive: -12600 seconds gives
  // "-03:30".
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

std::string record(std::chrono::system_clock::time_point when, std::string_view msg) {
  // The ordered type keeps the keys as inserted; the default json type would sort them and put
  // "level" first.
  nlohmann::ordered_json rec;
  rec["time"] = rfc3339(when);
  rec["level"] = "INFO";
  rec["msg"] = std::string(trim_one_newline(msg));
  // Child output may hold bytes that are not UTF-8; they must not lose the record.
  return rec.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string setup(const std::string& file_path) {
  spdlog::sink_ptr file;
  std::string error;
  try {
    file = std::make_shared<GzipRotatingFileSink>(file_path);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The file is opened and the logger built before the lock is taken, so threads that log are not
  // held up meanwhile.
  auto logger = record_logger(std::move(file));
  std::lock_guard lock(g_mutex);
  g_setup = true;
  g_logger = std::move(logger);
  return error;
}

void close() {
  std::lock_guard lock(g_mutex);
  // The old logger and its file sink are destroyed with their last reference, which a thread still
  // inside log() may hold. Before setup() the plain logger stays.
  if (g_setup) g_logger = record_logger(nullptr);
}

void log(std::string_view msg) {
  current()->log(spdlog::level::info, spdlog::string_view_t(msg.data(), msg.size()));
}

}  // namespace kestrum::runlog
