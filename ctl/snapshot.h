// Settings snapshots: the settings an operator can change on a device, as the
// request bodies the console pages send, with the device's platform. Pure
// logic over JSON; the verbs in snapshot_verbs.cpp do the talking.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrum::ctl {

/// The version of the document this program writes and reads.
inline constexpr int kSnapshotVersion = 1;

/// The device's answers a snapshot is taken from: the system information and
/// the full state listing ("state?item=all") of each plugin, keyed by plugin.
struct DeviceState {
  nlohmann::json systeminfo;
  nlohmann::json states;  // {"osrefinement": {...}, "lockdown": {...}}
};

/// The snapshot document of a device: {"kestrum_snapshot": 1, "platform":
/// {"os", "arch", "processor"}, "settings": {key: body}}. Only the items the
/// device offers appear; secrets never do.
nlohmann::json take_snapshot(const DeviceState& device);

/// Throws Failure(usage) when `document` is not a snapshot this program reads.
void check_snapshot(const nlohmann::json& document);

/// One setting of a snapshot, compared with the device and ready to send.
struct Step {
  enum class Kind { unchanged, change, not_offered, wrong_type };
  std::string key;
  Kind kind = Kind::unchanged;
  std::string plugin;  // where the body goes: POST /api/v1/<plugin>/<action>
  std::string action;
  nlohmann::json current;  // the device's value (null when not offered)
  nlohmann::json wanted;   // the snapshot's value
  nlohmann::json body;     // what is sent (the console's body for `wanted`)
  std::string problem;     // wrong_type: which member is of another type than the device's
  bool long_change = false;    // answered 202; progress is followed
  bool needs_restart = false;  // takes effect (or restarts the device) after a restart
};

/// The steps that bring `device` to `snapshot`, in the order they are applied:
/// settings the device does not offer first (they are only reported), then
/// plain settings, long changes, and the settings that need a restart last.
/// A value the snapshot's setting takes where the device reports another type
/// (`{"state":"yes"}` for a switch) is `wrong_type` and never sent.
std::vector<Step> plan_apply(const nlohmann::json& snapshot, const DeviceState& device);

/// The value of the setting `key` on `device` now (null when not offered), to
/// read back what an apply did.
nlohmann::json current_value(const std::string& key, const DeviceState& device);

}  // namespace kestrum::ctl
