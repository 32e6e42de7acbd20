// The option language that configures logging ("-s 5 -d -5 -f config/log.json
// -n default"), and the JSON configuration file it imports and exports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "log_settings.h"

namespace kestrum::logging {

/// Splits an option line into words; a word that begins with a quote runs to the
/// next quote of either kind and may hold blanks. The first word is "NrvLog".
std::vector<std::string> split_option_line(const std::string& line);

/// Parses options into the settings of process `pid` (`conf` its record, or
/// null when no process is known yet: then only -p, -h and -? are accepted).
/// `document` receives the configuration document read by -f.
void parse_options(std::vector<std::string> words, NrvLogConf* conf, nlohmann::json& document);

/// The settings as the exported configuration file text (member "default").
std::string export_text(const NrvLogConf& conf);

/// Writes the exported configuration to `path`; false when it cannot be written.
bool NrvLog_Export(const NrvLogConf& conf, const std::string& path);

/// Reads a configuration file: 1 to 4096 bytes, cut after its last "}". Nothing
/// when the file is unreadable by those rules; a JSON error is reported in `error`.
std::optional<nlohmann::json> read_configure(const std::string& path, std::string* error);

/// Applies the members present in `entry` to the settings.
void assign_settings(NrvLogConf& conf, const nlohmann::json& entry);

/// Prints the option help.
void PrintHelp();

}  // namespace kestrum::logging
