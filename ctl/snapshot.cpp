#include "snapshot.h"

#include <algorithm>
#include <iterator>

#include "failure.h"

namespace kestrum::ctl {

using nlohmann::json;

namespace {

// The member at `path`, or null when any step is missing.
json at(const json& doc, std::initializer_list<const char*> path) {
  const json* node = &doc;
  for (const char* name : path) {
    if (!node->is_object() || !node->contains(name)) return nullptr;
    node = &(*node)[name];
  }
  return *node;
}

// A state member the device offers: present, an object, and not an error
// report (a board that cannot hibernate still lists "hibernate" with "errmsg").
json offered(const json& state, const char* name) {
  json item = at(state, {name});
  if (!item.is_object() || item.contains("errmsg")) return nullptr;
  return item;
}

// {"state": b} of an item whose state is one boolean.
json plain_switch(const json& state, const char* name) {
  json state_value = at(offered(state, name), {"state"});
  if (!state_value.is_boolean()) return nullptr;
  return {{"state", state_value}};
}

json same_body(const json& value, const json&) { return value; }

// One setting: where it lives in the plugin's state listing, and how the
// console sends it. The table's order is the order of applying: plain
// settings, long changes, then those that need a restart (the write filter,
// which restarts the device by itself, at the very end).
struct Rule {
  const char* key;
  const char* plugin;
  const char* action;
  bool long_change;
  bool needs_restart;
  json (*capture)(const json& state);  // the setting's value, or null when not offered
  json (*body)(const json& value, const json& state);
};

const Rule kRules[] = {
    {"lockdown.breakoutkey", "lockdown", "keyboardfilter", false, false,
     [](const json& s) -> json {
       json key = at(offered(s, "keyboardfilter"), {"breakoutkey"});
       if (!key.is_string()) return nullptr;
       return {{"breakoutkey", key}};
     },
     same_body},
    {"lockdown.predefinedkey", "lockdown", "keyboardfilter", false, false,
     [](const json& s) -> json {
       json keys = at(offered(s, "keyboardfilter"), {"predefinedkey"});
       if (!keys.is_object() || keys.empty()) return nullptr;
       json wanted = json::object();
       // A blocked key reads "disable" as its key code.
       for (const auto& [id, key] : keys.items())
         wanted[id] = at(key, {"keycode"}) == "disable" ? "disable" : "enable";
       return {{"predefinedkey", wanted}};
     },
     same_body},
    // The user only: a password is a secret and never part of a snapshot.
    {"lockdown.automaticlogon", "lockdown", "automaticlogon", false, false,
     [](const json& s) -> json {
       json item = offered(s, "automaticlogon");
       if (!at(item, {"state"}).is_boolean() || !at(item, {"user"}).is_string()) return nullptr;
       return {{"state", item["state"]}, {"user", item["user"]}};
     },
     same_body},
    // The boot logo and lock screen switches of a desktop; an Arm board's boot
    // logo is a picture file of that device and is not captured.
    {"lockdown.bootoption", "lockdown", "bootoption", false, false,
     [](const json& s) -> json {
       json item = offered(s, "bootoption");
       json logo = at(item, {"bootlogo", "state"}), lock = at(item, {"lockscreen", "state"});
       json bsdr = at(item, {"bsdr"});
       if (!logo.is_boolean() || !lock.is_boolean() || !bsdr.is_object()) return nullptr;
       return {{"bootlogo", {{"state", logo}}},
               {"lockscreen", {{"state", lock}}},
               {"bsdr",
                {{"state", at(bsdr, {"state"}).is_boolean() ? bsdr["state"] : json(false)},
                 {"countdown", at(bsdr, {"countdown"}).is_number() ? bsdr["countdown"] : json(0)},
                 {"reboot", false}}}};
     },
     same_body},
    {"osrefinement.notification", "osrefinement", "notification", false, false,
     [](const json& s) { return plain_switch(s, "notification"); }, same_body},
    {"osrefinement.crashscreen", "osrefinement", "crashscreen", false, false,
     [](const json& s) -> json {
       json b = at(offered(s, "crashscreen"), {"state"});
       if (!b.is_boolean()) return nullptr;
       return {{"crashscreen", {{"state", b}}}};
     },
     same_body},
    {"osrefinement.faststartup", "osrefinement", "faststartup", false, false,
     [](const json& s) { return plain_switch(s, "faststartup"); }, same_body},
    {"osrefinement.devicecontrol", "osrefinement", "devicecontrol", false, false,
     [](const json& s) -> json {
       json item = offered(s, "devicecontrol");
       json current = at(item, {"currentdevices", "state"}), allow = at(item, {"whitelist", "state"});
       if (!current.is_boolean() || !allow.is_boolean()) return nullptr;
       json whitelist = {{"state", allow}};
       // The allow list counts only while it is switched on, as on the page.
       if (allow == true) whitelist["list"] = at(item, {"whitelist", "list"});
       return {{"currentdevices", {{"state", current}}}, {"whitelist", whitelist}};
     },
     same_body},
    // A board without display choices reports the state false: nothing to set.
    {"osrefinement.displaymanager", "osrefinement", "displaymanager", false, false,
     [](const json& s) -> json {
       json item = offered(s, "displaymanager");
       if (at(item, {"state"}) != true || !at(item, {"display"}).is_string()) return nullptr;
       return {{"state", true}, {"display", item["display"]}};
     },
     same_body},
    {"osrefinement.powermode", "osrefinement", "powermanager", false, false,
     [](const json& s) -> json {
       json mode = at(offered(s, "powermanagement"), {"powermode"});
       if (!mode.is_string() || mode.get<std::string>().empty()) return nullptr;
       return {{"powermode", mode}};
     },
     same_body},
    // Cores whose state the board cannot tell ("NA") are left alone.
    {"osrefinement.cpucore", "osrefinement", "powermanager", false, false,
     [](const json& s) -> json {
       json cores = at(offered(s, "powermanagement"), {"cpucore"});
       if (!cores.is_object()) return nullptr;
       json wanted = json::object();
       for (const auto& [name, core] : cores.items())
         if (at(core, {"state"}).is_boolean()) wanted[name] = {{"state", core["state"]}};
       if (wanted.empty()) return nullptr;
       return {{"cpucore", wanted}};
     },
     same_body},
    {"osrefinement.softwareupdate", "osrefinement", "softwareupdate", true, false,
     [](const json& s) { return plain_switch(s, "softwareupdate"); }, same_body},
    {"osrefinement.hibernate", "osrefinement", "hibernate", true, false,
     [](const json& s) { return plain_switch(s, "hibernate"); }, same_body},
    // Gestures take effect after a restart.
    {"osrefinement.touchcontrol", "osrefinement", "touchcontrol", false, true,
     [](const json& s) -> json {
       json item = offered(s, "touchcontrol");
       json touch = at(item, {"touch", "state"}), gesture = at(item, {"gesture", "state"});
       if (!touch.is_boolean() || !gesture.is_boolean()) return nullptr;
       return {{"touchcontrol", {{"touch", {{"state", touch}}}, {"gesture", {{"state", gesture}}}}}};
     },
     same_body},
    {"osrefinement.uart", "osrefinement", "uart", false, true,
     [](const json& s) -> json {
       json ports = offered(s, "uart");
       if (ports.is_null() || ports.empty()) return nullptr;
       json wanted = json::object();
       for (const auto& [name, port] : ports.items())
         if (at(port, {"state"}).is_string()) wanted[name] = {{"state", port["state"]}};
       return wanted.empty() ? json(nullptr) : wanted;
     },
     same_body},
    // Saved as on or off only: the overlay size and the volumes belong to the
    // device, so the body takes them from the device it is applied to, every
    // volume protected exactly when the filter is on (as the page sends it).
    {"lockdown.unifiedwritefilter", "lockdown", "unifiedwritefilter", false, true,
     [](const json& s) -> json {
       json b = at(offered(s, "unifiedwritefilter"), {"diskwritefilter", "state"});
       if (!b.is_boolean()) return nullptr;
       return {{"state", b}};
     },
     [](const json& value, const json& s) -> json {
       const json filter = at(s, {"unifiedwritefilter", "diskwritefilter"});
       const char* overlay = at(filter, {"settings", "disk", "state"}) == true ? "disk" : "memory";
       json size = at(filter, {"settings", overlay, "size"});
       long megabytes = 0;
       if (size.is_number_integer()) megabytes = size.get<long>();
       else if (size.is_string()) megabytes = std::strtol(size.get<std::string>().c_str(), nullptr, 10);
       json volumes = json::object();
       json protection = at(s, {"unifiedwritefilter", "diskprotection"});
       if (protection.is_object())
         for (const auto& [volume, on] : protection.items()) volumes[volume] = value["state"];
       return {{"diskwritefilter",
                {{"state", value["state"]},
                 {"settings", {{overlay, {{"state", true}, {"size", megabytes}}}}}}},
               {"diskprotection", volumes}};
     }},
};

// Where `wanted` holds a member of another JSON type than the same member of
// `current`, its path ("crashscreen.state"); empty when they agree. Members
// the device does not show (another board's cores or ports) are not judged.
std::string type_mismatch(const json& current, const json& wanted, const std::string& path = "") {
  const auto kind = [](const json& v) {
    return v.is_number() ? json::value_t::number_integer : v.type();  // 1 and 1.5 are both numbers
  };
  if (kind(current) != kind(wanted)) return path.empty() ? "the value" : path;
  if (!current.is_object()) return {};
  for (const auto& [name, value] : wanted.items()) {
    auto it = current.find(name);
    if (it == current.end()) continue;
    if (auto where = type_mismatch(*it, value, path.empty() ? name : path + "." + name); !where.empty())
      return where;
  }
  return {};
}

const Rule* rule_of(const std::string& key) {
  const auto rule = std::find_if(std::begin(kRules), std::end(kRules), [&](const Rule& r) { return key == r.key; });
  return rule == std::end(kRules) ? nullptr : rule;
}

std::string text_of(const json& info, const char* name) {
  json value = at(info, {name});
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

json take_snapshot(const DeviceState& device) {
  json settings = json::object();
  for (const Rule& rule : kRules) {
    json value = rule.capture(at(device.states, {rule.plugin}));
    if (!value.is_null()) settings[rule.key] = std::move(value);
  }
  return {{"kestrum_snapshot", kSnapshotVersion},
          {"platform",
           {{"os", text_of(device.systeminfo, "osName")},
            {"arch", text_of(device.systeminfo, "arch")},
            {"processor", text_of(device.systeminfo, "processor")}}},
          {"settings", settings}};
}

void check_snapshot(const json& document) {
  json version = at(document, {"kestrum_snapshot"});
  if (!version.is_number_integer())
    throw Failure(Exit::usage, "not a settings snapshot (no \"kestrum_snapshot\" version)");
  if (version.get<long>() != kSnapshotVersion)
    throw Failure(Exit::usage, "snapshot version " + version.dump() + " is not supported (this program reads " +
                                   std::to_string(kSnapshotVersion) + ")");
  if (!at(document, {"settings"}).is_object())
    throw Failure(Exit::usage, "the snapshot has no \"settings\" object");
  for (const auto& [key, value] : document["settings"].items())
    if (!value.is_object()) throw Failure(Exit::usage, "the snapshot's setting " + key + " is not an object");
}

std::vector<Step> plan_apply(const json& snapshot, const DeviceState& device) {
  check_snapshot(snapshot);
  std::vector<std::pair<std::size_t, Step>> ranked;
  for (const auto& [key, wanted] : snapshot["settings"].items()) {
    Step step;
    step.key = key;
    step.wanted = wanted;
    const Rule* rule = rule_of(key);
    if (rule == nullptr) {
      step.kind = Step::Kind::not_offered;
      ranked.emplace_back(0, std::move(step));
      continue;
    }
    const json& state = at(device.states, {rule->plugin});
    step.plugin = rule->plugin;
    step.action = rule->action;
    step.long_change = rule->long_change;
    step.needs_restart = rule->needs_restart;
    step.current = rule->capture(state);
    if (step.current.is_null()) {
      step.kind = Step::Kind::not_offered;
      ranked.emplace_back(0, std::move(step));
      continue;
    }
    step.kind = step.current == wanted ? Step::Kind::unchanged : Step::Kind::change;
    if (step.kind == Step::Kind::change) step.problem = type_mismatch(step.current, wanted);
    if (!step.problem.empty()) {
      step.kind = Step::Kind::wrong_type;
      ranked.emplace_back(0, std::move(step));
      continue;
    }
    step.body = rule->body(wanted, state);
    ranked.emplace_back(1 + static_cast<std::size_t>(rule - std::begin(kRules)), std::move(step));
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Step> steps;
  for (auto& [rank, step] : ranked) steps.push_back(std::move(step));
  return steps;
}

json current_value(const std::string& key, const DeviceState& device) {
  const Rule* rule = rule_of(key);
  return rule == nullptr ? json(nullptr) : rule->capture(at(device.states, {rule->plugin}));
}

}  // namespace kestrum::ctl
