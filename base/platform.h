// Platform facts of the machine the suite runs on.
//
// Every fixed system path goes through system_path(), so the device simulator
// can present another machine by setting KESTRUM_SYSROOT (a folder that mirrors
// the root file system) and KESTRUM_SIM_MACHINE (the machine name uname would
// report). With both unset these read the real system.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::platform {

/// `path` (absolute, as on a device) below $KESTRUM_SYSROOT when that is set.
std::string system_path(std::string_view path);

/// The machine name ("aarch64", "x86_64"): $KESTRUM_SIM_MACHINE when set, else
/// uname's machine field; nothing when uname fails.
std::optional<std::string> machine();

/// "/proc/device-tree/compatible" up to its first newline, as raw bytes (the
/// file separates its entries with NULs); empty when missing.
std::string device_tree_compatible();

/// The pairs of "/etc/os-release": in each line holding "=", the text before the
/// first "=" is the key and the rest the value, with every double quote removed
/// from both; a later key replaces an earlier one. Nothing when unreadable.
std::optional<std::map<std::string, std::string>> os_release();

/// The number of configured processors: $KESTRUM_SIM_NPROC when it holds a
/// positive number, else what the system reports (at least 1).
int configured_processors();

}  // namespace kestrum::platform
