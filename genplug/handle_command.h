// What genplug answers: the plugin list, the users of the role "general", and
// plain markers for everything else.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kestrum::genplug {

inline constexpr const char* pluginRole = "general";

/// The "result" object for a request: one member, and user records with their
/// members in record order (User_name, User_id).
nlohmann::ordered_json HandleCommand(const std::string& uri, const std::string& sessionid, const nlohmann::json& param);

}  // namespace kestrum::genplug
