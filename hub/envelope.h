// The JSON envelopes the hub exchanges with plugin clients: building the request
// envelope for a console request and sorting out what a plugin client sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrum::hub {

// The agent marks its announcements and error envelopes with this session id.
inline constexpr std::string_view kFixedSessionId = "1698677526000";
inline constexpr std::string_view kErrorUri = "api/v1/common/error";
inline constexpr std::string_view kListUri = "api/v1/plugins/list";

// A console request target "/api/v1/<plugin>/..." as the plugin client sees it.
struct ApiTarget {
  std::string uri;     // the target without its leading "/", query included
  std::string plugin;  // the third path element
};

// Nothing when the target is not an origin-form "/api/v1/..." path.
std::optional<ApiTarget> parse_api_target(std::string_view target);

// The "param" of a request envelope from an HTTP body: nothing for an empty body,
// a JSON object otherwise. Throws BadBody for anything else.
struct BadBody {
  std::string message;
};
std::optional<nlohmann::json> parse_param(std::string_view body);

// `client` ({"uid": N or null, "name": text}) says who asked, for the change journal.
std::string request_envelope(std::string_view uri, std::string_view method,
                             std::string_view sessionid, std::optional<nlohmann::json> param,
                             std::optional<nlohmann::json> client = std::nullopt);

// One text message from a plugin client, sorted by what the hub does with it.
struct PluginMessage {
  enum class Kind {
    invalid,       // not a JSON object
    announcement,  // capability announcement: `plugin` is served here
    error,         // agent error envelope: `error_text` answers the oldest request
    answer,        // carries a session id the hub may be waiting for
  };
  Kind kind = Kind::invalid;
  std::string sessionid;
  std::string plugin;
  std::string error_text;
  nlohmann::json body;
};
PluginMessage classify(std::string_view text);

// The plugin names of a plugin-list answer ("result": {"plugins": [...]}).
std::vector<std::string> listed_plugins(const nlohmann::json& answer);

// A plugin name the registry accepts: a plain path element, not "." or "..".
bool valid_plugin_name(std::string_view name);

// {"message": text}, the body of every error the hub answers itself.
std::string error_body(std::string_view message);

}  // namespace kestrum::hub
