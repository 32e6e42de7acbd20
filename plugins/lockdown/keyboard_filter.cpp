// The keyboard filter: predefined desktop key bindings are blocked by an empty
// accelerator list and restored from the binding remembered at library start
// (or the default one), and a breakout key is set.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bounded_jobs.h"
#include "desktop_user.h"
#include "kestrum/plugin_abi.h"
#include "lockdown.h"
#include "log_macros.h"
#include "request_param.h"
#include "results.h"
#include "script.h"
#include "shell_child.h"

namespace lockdown {

namespace {

constexpr std::size_t kBindingSize = 1024;

std::string text_or_empty(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : ""; }

std::string get_binding(const std::string& name, const std::string& group) {
  return capture(
      command_line(std::string(kAsDesktopUser) + "./scripts/predefinedkey_get.sh", {name, group}),
      kBindingSize);
}

void set_binding(const std::string& name, const std::string& binding, const std::string& group) {
  run(command_line(std::string(kAsDesktopUser) + "./scripts/predefinedkey_set.sh", {name, binding, group}));
}

}  // namespace

std::string convert2shortcut(const std::string& binding) {
  if (binding.find("@as") != std::string::npos) return "disable";
  std::string shortcut;
  for (char c : binding) {
    if (c == '<' || c == '\'' || c == '[' || c == ']') continue;
    shortcut += c == '>' ? '+' : c;
  }
  return shortcut;
}

int ProcessUpdatePredefinedKeyList() {
  // Without a desktop user there are no bindings to read: the remembered ones stay.
  if (!kestrum::desktop_user()) {
    KLOG_WARN("[Plugin] no desktop user is logged in; the predefined key bindings are kept as they are");
    return 0;
  }
  nlohmann::json list = read_json_or_null(key_list_file());
  // An unreadable list is left as it is rather than stored back as null.
  if (!list.is_object()) return 0;
  // The get script only reads; one call per key, side by side, each into its
  // own slot, stored in name order as before.
  std::vector<nlohmann::json*> entries;
  std::vector<std::string> names, groups;
  for (auto& [name, entry] : list.items()) {
    if (!entry.is_object()) continue;
    entries.push_back(&entry);
    names.push_back(name);
    groups.push_back(text_or_empty(member_or_null(entry, "group")));
  }
  std::vector<std::string> bindings(entries.size());
  run_bounded(entries.size(), core_count(),
              [&](std::size_t i) { bindings[i] = get_binding(names[i], groups[i]); });
  // A binding that could not be read (empty) never replaces the remembered one.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!bindings[i].empty()) (*entries[i])["customized_keycode"] = bindings[i];
  std::fflush(nullptr);
  run_shell_with_input("sudo ./scripts/predefinedkey_list_update.sh",
                 list.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  return 0;
}

int ProcessKeyboardfilter(const char* request, char* result) {
  const nlohmann::json doc = nlohmann::json::parse(request);
  const nlohmann::json& param = param_of(doc);

  if (param.contains("predefinedkey")) {
    const nlohmann::json& keys = param_at(param, {"predefinedkey"});
    if (!keys.is_object()) throw BadRequest("param/predefinedkey must be an object");
    for (const auto& [name, action] : keys.items()) {
      if (name.find('\0') != std::string::npos) throw BadRequest("param/predefinedkey names must not contain NUL");
    }
    for (const auto& [name, action] : keys.items()) {
      nlohmann::json entry = member_or_null(read_json_or_null(key_list_file()), name.c_str());
      if (!entry.is_object()) {
        KLOG_WARN("[Plugin] %s is not a predefined key.", name.c_str());
        continue;
      }
      std::string group = text_or_empty(member_or_null(entry, "group"));
      if (action == "disable") {
        set_binding(name, "[]", group);
      } else if (action == "enable") {
        nlohmann::json binding = member_or_null(entry, "customized_keycode");
        if (!binding.is_string() || binding.get<std::string>().find("@as") != std::string::npos)
          binding = member_or_null(entry, "default_keycode");
        if (binding.is_string()) set_binding(name, binding.get<std::string>(), group);
      }
    }
  } else if (param.contains("breakoutkey")) {
    std::string key = param_string(param, {"breakoutkey"});
    run_in_background(command_line("sudo ./scripts/breakoutkey_set.sh", {key}));
  }
  write_result({{"status", 200}}, result);
  return 0;
}

}  // namespace lockdown
