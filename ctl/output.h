// What the verbs print: JSON for scripts (--json) or a readable table.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace kestrum::ctl {

/// Rows of "name  value", the names padded to one column.
void print_rows(const std::vector<std::pair<std::string, std::string>>& rows);

/// A JSON value as rows: nested members joined with ".", a list of plain
/// values on one line, strings without quotes.
void print_flat(const nlohmann::json& value);

/// One value on one line: strings without quotes, the rest as compact JSON.
std::string plain(const nlohmann::json& value);

void print_json(const nlohmann::json& value);

}  // namespace kestrum::ctl
