/*
 * Turns a request URI into the `result` object of the answer. The whole URI is first compared with
 * that of the plugin list; otherwise the third `/` segment must be the role and the fourth the
 * command, and a URI without the role is echoed back. Session id and parameters are only logged,
 * as are failures to read the accounts.
 */
#include "handle_command.h"

#include <vector>

#include "run_log.h"
#include "system_info.h"

namespace kestrum::genplug {
namespace {

nlohmann::ordered_json users_result() {
  runlog::log("handle user_id");
  std::string error;
  auto users = system_info::ListUsers(error);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  if (!error.empty()) {
    runlog::logf("Failed to get user ids: {}", error);
    // nlohmann reads a brace list of string-and-value pairs as an object, so this is {"users":[]},
    // the same shape as when no account qualifies.
    return {{"users", list}};
  }
  runlog::logf("user_id={}", system_info::describe(users));
  for (const auto& u : users) {
    nlohmann::ordered_json user;
    user["User_name"] = u.User_name;
    user["User_id"] = u.User_id;
    list.push_back(std::move(user));
  }
  return {{"users", list}};
}

}  // namespace

nlohmann::ordered_json HandleCommand(const std::string& uri, const std::string& sessionid, const nlohmann::json& param) {
  runlog::logf("HandleCommand uri={}, sessionID={}, para={}", uri, sessionid,
               param.is_null() ? "map[]" : param.dump());
  auto elements = system_info::split_fields(uri, '/');
  // Compared with any query still attached, so `api/v1/plugins/list?item=x` does not match and is
  // echoed by the last return.
  if (uri == "api/v1/plugins/list") {
    runlog::log("handle api/v1/plugins/list");
    return {{"plugins", nlohmann::ordered_json::array({pluginRole})}};
  }
  if (elements.size() >= 3 && elements[2] == pluginRole) {
    runlog::logf("handle pluginRole={}", pluginRole);
    // A URI that names the role but no command is a command we do not know.
    std::string command = elements.size() >= 4 ? elements[3] : "";
    // For `users?item=x` the query `item=x` is copied out before the command is cut to `users`.
    // split_fields returns at least one field, so parts[0] exists even for an empty query.
    if (auto q = command.find('?'); q != std::string::npos) {
      std::string query = command.substr(q + 1);
      command = command.substr(0, q);
      runlog::logf("query_parse={}", query);
      auto parts = system_info::split_fields(query, '=');
      runlog::logf("query_item={}, query_param={}", parts[0], parts.size() > 1 ? parts[1] : "");
    }
    runlog::logf("command_name:{}", command);
    if (command != "users") {
      runlog::logf("handle unknown command={}", command);
      return {{"error", "not_supported"}};
    }
    return users_result();
  }
  runlog::logf("handle unknown uri={}", uri);
  return {{"return_Uri", nlohmann::ordered_json::array({uri})}};
}

}  // namespace kestrum::genplug
