// snapshot save / snapshot apply: the device's side of snapshot.h.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "failure.h"
#include "output.h"
#include "safe_write.h"
#include "snapshot.h"
#include "verbs.h"

// POSIX leaves it to the program to declare this. restart_device hands it on so that systemctl
// runs with this process's environment.
extern char** environ;

namespace kestrum::ctl {

using nlohmann::json;

namespace {
// The plugins whose settings a snapshot holds.
const char* const kSnapshotPlugins[] = {"osrefinement", "lockdown"};

// Asks the hub which plugins are connected, then reads the system information and each connected
// plugin's full state. osrefinement is required because the system information comes from it;
// without lockdown, the states simply have no such key.
DeviceState read_device(HubClient& hub) {
  json listed = hub.call("/api/v1/plugins/list")["plugins"];
  auto has = [&](const char* name) {
    return listed.is_array() && std::find(listed.begin(), listed.end(), name) != listed.end();
  };
  if (!has("osrefinement")) throw Failure(Exit::refused, "refused: the device's agent is not connected to the hub");
  DeviceState device;
  device.systeminfo = hub.result(HubClient::api_path({"osrefinement", "systeminfo"}));
  device.states = json::object();
  for (const char* plugin : kSnapshotPlugins)
    if (has(plugin)) device.states[plugin] = hub.result(HubClient::api_path({plugin, "state"}) + "?item=all");
  return device;
}

const char* kind_word(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::unchanged: return "unchanged";
    case Step::Kind::change: return "change";
    case Step::Kind::not_offered: return "not offered";
    case Step::Kind::wrong_type: return "wrong type";
  }
  return "";
}

// Asks on the terminal; anything but yes is no.
bool confirm(const std::string& question) {
  // Standard input supplies the answer and standard error shows the question, so both must be
  // terminals. In a script the answer is no at once, without waiting; standard output may still be
  // redirected.
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) return false;
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  // At end of input the answer stays empty, which counts as no.
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

void restart_device() {
  const char* argv[] = {"systemctl", "reboot", nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    throw Failure(Exit::refused, "cannot run systemctl reboot");
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Failure(Exit::refused, "systemctl reboot failed");
}

// What a plugin's listing said it left out (its top-level "errmsg"), by plugin.
json left_out_of(const DeviceState& device) {
  json notes = json::object();
  for (const auto& [plugin, state] : device.states.items())
    if (state.is_object() && state.contains("errmsg") && state["errmsg"].is_string())
      notes[plugin] = state["errmsg"];
  return notes;
}
}  // namespace

int run_snapshot_save(HubClient& hub, const Options& options, const std::string& file) {
  const DeviceState device = read_device(hub);
  const json snapshot = take_snapshot(device);
  // A listing that could not read everything still gives a snapshot of the rest.
  const json left_out = left_out_of(device);
  for (const auto& [plugin, note] : left_out.items())
    std::cerr << "note: " << plugin << ": " << note.get<std::string>() << '\n';
  const std::string text = snapshot.dump(2) + "\n";
  if (file == "-") {
    std::cout << text;
    return 0;
  }
  // The target folder may be anyone's (a shared folder, a USB stick): nothing planted there is followed.
  if (const std::string error = replace_file(file, text, 0644); !error.empty())
    throw Failure(Exit::usage, "cannot save: " + error);
  if (options.json) {
    json report = {{"file", file}, {"settings", snapshot["settings"].size()}, {"platform", snapshot["platform"]}};
    if (!left_out.empty()) report["left_out"] = left_out;
    print_json(report);
  } else {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [key, value] : snapshot["settings"].items()) rows.emplace_back(key, value.dump());
    print_rows(rows);
    std::cout << "saved " << snapshot["settings"].size() << " settings to " << file << '\n';
  }
  return 0;
}

int run_snapshot_apply(HubClient& hub, const Options& options, const json& snapshot, const ApplyOptions& apply) {
  const DeviceState device = read_device(hub);
  const std::vector<Step> steps = plan_apply(snapshot, device);

  const json here = take_snapshot(device)["platform"];
  if (snapshot.contains("platform") && snapshot["platform"] != here) {
    const std::string where = "the snapshot was taken on " + plain(snapshot["platform"]) + ", this device is " +
                              plain(here);
    // Settings of another kind of device may mean something else here.
    if (!apply.force && !apply.dry_run)
      throw Failure(Exit::refused, "refused: " + where + " (--force applies it anyway)");
    std::cerr << "note: " << where << '\n';
  }

  json report = json::array();
  bool failed = false, refused = false, read = apply.dry_run;
  std::vector<std::string> restart_for;
  // A device may accept a value and keep its old one: each change is read
  // back, once the quick and long ones are done and before any that restarts
  // the device (those cannot show their value before the restart anyway).
  const auto read_back = [&] {
    if (read) return;
    read = true;
    const DeviceState after = read_device(hub);
    for (std::size_t i = 0; i < report.size(); ++i) {
      if (report[i]["outcome"] != "applied") continue;
      const json now = current_value(steps[i].key, after);
      if (now == steps[i].wanted) continue;
      failed = true;
      report[i]["outcome"] = "not applied";
      report[i]["now"] = now;
    }
  };
  for (const Step& step : steps) {
    if (step.needs_restart && step.kind == Step::Kind::change) read_back();
    json line = {{"setting", step.key}, {"device", step.current}, {"snapshot", step.wanted},
                 {"needs_restart", step.needs_restart}};
    std::string outcome = kind_word(step.kind);
    if (step.kind == Step::Kind::not_offered) {
      refused = true;
      outcome = "refused: not offered by this device";
    } else if (step.kind == Step::Kind::wrong_type) {
      refused = true;
      outcome = "refused: " + step.problem + " is not of the type this device reports";
    } else if (step.kind == Step::Kind::change && !apply.dry_run) {
      if (failed && step.needs_restart) {
        // Never restart into half a configuration.
        outcome = "skipped: an earlier setting failed";
      } else {
        try {
          json result = hub.result(HubClient::api_path({step.plugin, step.action}), step.body);
          if (step.long_change && result.is_object() && result.value("status", 0) == 202)
            follow_change(hub, options, step.plugin, step.action, step.wanted);
          outcome = "applied";
          if (step.needs_restart) restart_for.push_back(step.key);
        } catch (const Failure& failure) {
          if (failure.exit != Exit::refused) throw;
          failed = true;
          outcome = std::string("failed: ") + failure.what();
        }
      }
    }
    line["outcome"] = outcome;
    report.push_back(line);
  }

  read_back();

  if (options.json) {
    print_json({{"dry_run", apply.dry_run}, {"items", report}, {"restart_needed", restart_for}});
  } else {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& line : report) {
      std::string text = line["outcome"].get<std::string>();
      if (line["outcome"] != "unchanged" && !line["device"].is_null())
        text += ": " + line["device"].dump() + " -> " + line["snapshot"].dump();
      if (line.contains("now")) text += " (the device reads " + line["now"].dump() + ")";
      rows.emplace_back(line["setting"].get<std::string>(), text);
    }
    print_rows(rows);
    if (apply.dry_run) std::cout << "dry run: nothing was changed\n";
  }

  if (!restart_for.empty()) {
    std::string names;
    for (const auto& key : restart_for) names += (names.empty() ? "" : ", ") + key;
    if (apply.reboot || confirm("Restart the device now to complete " + names + "?")) {
      std::cerr << "restarting the device\n";
      restart_device();
    } else {
      std::cerr << "restart the device to complete: " << names << '\n';
    }
  }
  return failed || refused ? static_cast<int>(Exit::refused) : 0;
}

}  // namespace kestrum::ctl
