// Where the running hub of an install tree listens and the token it accepts:
// config/interface.yaml and config/hub.token under the install root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrum::ctl {

struct HubAddress {
  std::uint16_t port = 0;
  std::string token;
  /// Whom the hub may run as besides root: the owner of the token file (the hub wrote it).
  uid_t suite_uid = 0;
  int request_timeout_seconds = 90;  // the hub's wait for a plugin's answer
};

/// The install root: the folder above the folder of this program (<root>/bin/).
std::filesystem::path install_root();

/// Reads the hub's HTTP port, its request time budget and token under `root`. Throws Failure: `access`
/// when the token file cannot be read for lack of rights, `hub_down` when the
/// hub has not written it (it does so when it starts).
HubAddress read_hub_address(const std::filesystem::path& root);

}  // namespace kestrum::ctl
