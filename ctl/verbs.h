// The verbs of kestrumctl. Each returns the exit status and throws Failure
// for what ends it early.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "hub_client.h"

namespace kestrum::ctl {

struct Options {
  bool json = false;                                 // --json: JSON on standard output
  std::chrono::seconds wait_limit{1800};             // --timeout: how long a long change may take
};

int run_status(HubClient& hub, const Options& options, std::uint16_t port);
int run_get(HubClient& hub, const Options& options, const std::string& plugin, const std::string& item);
int run_set(HubClient& hub, const Options& options, const std::string& plugin, const std::string& action,
            const nlohmann::json& body);
int run_tool(HubClient& hub, const Options& options, const std::string& category, const std::string& tool,
             const std::string& action, const std::optional<nlohmann::json>& body, bool wait);

struct ApplyOptions {
  bool dry_run = false;
  bool reboot = false;
  bool force = false;  // apply a snapshot taken on another kind of device
};
int run_snapshot_save(HubClient& hub, const Options& options, const std::string& file);
/// `snapshot` has passed check_snapshot.
int run_snapshot_apply(HubClient& hub, const Options& options, const nlohmann::json& snapshot,
                       const ApplyOptions& apply);

struct HistoryOptions {
  std::string plugin;
  std::optional<long> uid;
  int limit = 50;
  int offset = 0;
};
/// The change journal (history), one entry with its diffs (show), undo.
int run_history(HubClient& hub, const Options& options, const HistoryOptions& filter);
int run_show(HubClient& hub, const Options& options, std::int64_t entry);
int run_undo(HubClient& hub, const Options& options, std::int64_t entry, bool force);

/// A JSON argument: the text itself, or with a leading "@" the named file's
/// content ("@-" for standard input). Throws Failure(usage) when it is not JSON.
nlohmann::json read_json_argument(const std::string& argument);

/// Follows a long change of `action` that the device accepted (202) through
/// the state query of that item until its progress reaches 100; the final
/// state result. Throws Failure(refused) when the change fails.
nlohmann::json follow_change(HubClient& hub, const Options& options, const std::string& plugin,
                             const std::string& action, const nlohmann::json& body);

}  // namespace kestrum::ctl
