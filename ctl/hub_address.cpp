#include "hub_address.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "failure.h"
#include "interface_config.h"

namespace kestrum::ctl {

namespace fs = std::filesystem;

namespace {
// The console's port when no launcher has written the interface file.
constexpr std::uint16_t kDefaultHttpPort = 18911;

void read_interface(const fs::path& file, HubAddress& address) {
  std::error_code ec;
  address.port = kDefaultHttpPort;
  if (!fs::exists(file, ec)) return;
  const IntfRead read = read_intf_config(file.string());
  if (!read.error.empty())
    throw Failure(Exit::hub_down, "hub not running: cannot read " + file.string() + ": " + read.error);
  const int value = read.cfg.Network.Http_port;
  if (value <= 0 || value > 65535)
    throw Failure(Exit::hub_down, "hub not running: " + file.string() + " names no HTTP port");
  address.port = static_cast<std::uint16_t>(value);
  address.request_timeout_seconds = read.cfg.Request_timeout_seconds;
}
}  // namespace

fs::path install_root() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw Failure(Exit::usage, "cannot find this program's folder: " + ec.message());
  // One step up drops the program's name and the next drops its folder: /opt/suite/bin/kestrumctl
  // gives /opt/suite.
  return self.parent_path().parent_path();
}

HubAddress read_hub_address(const fs::path& root) {
  HubAddress address;
  read_interface(root / "config/interface.yaml", address);
  const fs::path token_file = root / "config/hub.token";
  std::ifstream in(token_file);
  if (!in) {
    const int error = errno;
    if (error == EACCES || error == EPERM)
      throw Failure(Exit::access, "access refused: " + token_file.string() +
                                      " is not readable for this user (run kestrumctl as root, "
                                      "for example with sudo)");
    throw Failure(Exit::hub_down, "hub not running: no token at " + token_file.string() + " (" +
                                      std::strerror(error) + ")");
  }
  struct stat st {};
  if (::stat(token_file.c_str(), &st) == 0) address.suite_uid = st.st_uid;
  std::getline(in, address.token);
  while (!address.token.empty() && std::isspace(static_cast<unsigned char>(address.token.back())))
    address.token.pop_back();
  if (address.token.empty())
    throw Failure(Exit::hub_down, "hub not running: " + token_file.string() + " is empty");
  return address;
}

}  // namespace kestrum::ctl
