/*
 * Turns a plugin's configuration entry into a library that can be called. The constructor only
 * copies texts from the entry; LoadPluginLib then maps the file and stores its entry points as
 * untyped addresses. It must have returned true before initialize or do_command, which cast those
 * addresses to their C signatures and call them.
 */
#include "plugin_object.h"

#include <deque>
#include <exception>
#include <memory>

#include "log_macros.h"

namespace {

// Loaded libraries live as long as the process, so their code stays valid for
// every thread they started.
rll::shared_library* new_library() {
  // The deque is allocated and never deleted, so no static destructor unloads a library at exit
  // while its threads still run.
  static auto* libraries = new std::deque<std::unique_ptr<rll::shared_library>>();
  return libraries->emplace_back(std::make_unique<rll::shared_library>()).get();
}

std::string text_of(const nlohmann::json& entry, const char* name) {
  auto it = entry.find(name);
  // A missing member and one that is not a string both give empty text instead of a JSON
  // exception.
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

PluginObject::PluginObject(const nlohmann::json& entry)
    : pluginName(text_of(entry, "pluginName")),
      pluginVersion(text_of(entry, "pluginVersion")),
      pluginURI(text_of(entry, "URI")),
      pluginPath(text_of(entry, "pluginPath")),
      configuration(entry) {}

bool PluginObject::LoadPluginLib() {
  try {
    library = new_library();
    library->load(pluginPath);
    // A symbol whose address is null cannot be called either.
    const auto resolve = [this](const char* name) {
      void* address = library->get_symbol(name);
      if (address == nullptr) throw rll::exception::symbol_not_found(name);
      return address;
    };
    initializeFn = resolve("Initialize");
    uninitializeFn = resolve("Uninitialize");
    doCommandFn = resolve("DoCommand");
    registerCallbackFn = resolve("RegisterCallback");
    return true;
  } catch (const std::exception& error) {
    KLOG_ERROR("%s", error.what());
    return false;
  }
}

int PluginObject::initialize(const char* config_text) const {
  return reinterpret_cast<kestrum::InitializeFn>(initializeFn)(config_text, nullptr, nullptr);
}

int PluginObject::do_command(const char* request, char* result) {
  return reinterpret_cast<kestrum::DoCommandFn>(doCommandFn)(request, result, this, nullptr);
}
