// kestrumctl: the suite from the command line, through the running hub.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "failure.h"
#include "hub_address.h"
#include "hub_client.h"
#include "snapshot.h"
#include "verbs.h"

using namespace kestrum::ctl;

int main(int argc, char** argv) {
  CLI::App app{"kestrumctl: read and change this device's Kestrum settings through the running hub.\n"
               "Exit status: 0 done, 1 refused by the device, 2 usage, 69 hub not running, 77 access refused."};
  app.require_subcommand(1);
  app.fallthrough();  // --json and the others also after the verb
  Options options;
  std::string root;
  int timeout_s = 0;
  app.add_flag("--json", options.json, "Print JSON for scripts instead of a table");
  app.add_option("--root", root, "Install root of the suite (default: the folder above this program's bin/)");
  std::string client_name = "kestrumctl";
  app.add_option("--client", client_name, "The caller's name in the change journal (e.g. ansible)");
  app.add_option("--timeout", timeout_s,
                 "Seconds one request to the hub may take (default: the hub's request_timeout_seconds + 5); "
                 "long changes and tool runs may take 1800 s or this, whichever is longer")
      ->check(CLI::PositiveNumber);

  auto* status = app.add_subcommand("status", "The hub, its connected plugins, their versions, the system");

  std::string plugin, item, action, body;
  auto* get = app.add_subcommand("get", "Read a state item of a plugin (e.g. get lockdown keyboardfilter)");
  get->add_option("PLUGIN", plugin, "osrefinement, lockdown, ...")->required();
  get->add_option("ITEM", item, "state item (\"all\" for everything)")->required();

  auto* set = app.add_subcommand("set", "Send an action with its JSON body; waits for long changes");
  set->add_option("PLUGIN", plugin, "osrefinement, lockdown, ...")->required();
  set->add_option("ACTION", action, "the action (e.g. notification)")->required();
  set->add_option("JSON", body, "the body as JSON text, or @FILE (@- for standard input)")->required();

  std::string category, tool;
  std::optional<std::string> tool_body;
  bool wait = false;
  auto* tool_cmd = app.add_subcommand("tool", "Run a Toolbench action (state reads, anything else is sent)");
  tool_cmd->add_option("CATEGORY", category, "stress, monitor, generic, power, sequence")->required();
  tool_cmd->add_option("TOOL", tool, "e.g. cpu_stress")->required();
  tool_cmd->add_option("ACTION", action, "run, stop, state, ...")->required();
  tool_cmd->add_option("JSON", tool_body, "parameters as JSON text or @FILE (default {})");
  tool_cmd->add_flag("--wait", wait, "Wait until the run has ended");

  std::string file;
  ApplyOptions apply;
  auto* snapshot = app.add_subcommand("snapshot", "Save or apply the device's settings");
  snapshot->require_subcommand(1);
  auto* save = snapshot->add_subcommand("save", "Write the settings this device offers to FILE (- for standard output)");
  save->add_option("FILE", file, "the snapshot file")->required();
  auto* apply_cmd = snapshot->add_subcommand("apply", "Bring this device to the settings of FILE");
  apply_cmd->add_option("FILE", file, "a snapshot written by snapshot save")->required();
  apply_cmd->add_flag("--dry-run", apply.dry_run, "Show the differences, change nothing");
  apply_cmd->add_flag("--reboot", apply.reboot, "Restart without asking when a setting needs it");
  apply_cmd->add_flag("--force", apply.force, "Apply a snapshot taken on another kind of device");

  HistoryOptions history_options;
  std::int64_t entry = 0;
  bool force = false;
  auto* history = app.add_subcommand("history", "The change journal: who changed what and when, newest first");
  history->add_option("--plugin", history_options.plugin, "Only changes of this plugin");
  history->add_option("--uid", history_options.uid, "Only changes by this user id");
  history->add_option("--limit", history_options.limit, "How many entries")->check(CLI::Range(1, 200));
  history->add_option("--offset", history_options.offset, "Skip the newest N entries")->check(CLI::NonNegativeNumber);
  auto* show = app.add_subcommand("show", "One journal entry and the file differences it made");
  show->add_option("ENTRY", entry, "the entry number (see history)")->required()->check(CLI::PositiveNumber);
  auto* undo = app.add_subcommand("undo", "Take a journal entry back: restore what it replaced");
  undo->add_option("ENTRY", entry, "the entry number (see history)")->required()->check(CLI::PositiveNumber);
  undo->add_flag("--force", force, "Restore even files that changed again since the entry");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return static_cast<int>(Exit::usage);
  }
  options.wait_limit = std::max(std::chrono::seconds(1800), std::chrono::seconds(timeout_s));

  try {
    // Arguments first: a bad body or file ends here, before the hub is asked.
    nlohmann::json set_body, snapshot_document;
    std::optional<nlohmann::json> tool_parameters;
    if (*set) set_body = read_json_argument(body);
    if (*tool_cmd && tool_body) tool_parameters = read_json_argument(*tool_body);
    if (*apply_cmd) {
      snapshot_document = read_json_argument("@" + file);
      check_snapshot(snapshot_document);
    }
    const HubAddress address = read_hub_address(root.empty() ? install_root() : std::filesystem::path(root));
    HubClient hub(address, timeout_s > 0 ? std::optional(std::chrono::seconds(timeout_s)) : std::nullopt);
    hub.set_client(client_name);
    if (*history) return run_history(hub, options, history_options);
    if (*show) return run_show(hub, options, entry);
    if (*undo) return run_undo(hub, options, entry, force);
    if (*status) return run_status(hub, options, address.port);
    if (*get) return run_get(hub, options, plugin, item);
    if (*set) return run_set(hub, options, plugin, action, set_body);
    if (*tool_cmd) return run_tool(hub, options, category, tool, action, tool_parameters, wait);
    if (*save) return run_snapshot_save(hub, options, file);
    if (*apply_cmd) return run_snapshot_apply(hub, options, snapshot_document, apply);
  } catch (const Failure& failure) {
    std::cerr << "kestrumctl: " << failure.what() << '\n';
    return static_cast<int>(failure.exit);
  } catch (const std::exception& e) {
    std::cerr << "kestrumctl: " << e.what() << '\n';
    return static_cast<int>(Exit::refused);
  }
  return static_cast<int>(Exit::usage);
}
