/*
 * Turns JSON values into text on standard output, either indented JSON or aligned rows.
 * print_flat() has flatten() walk the value recursively and collect name and value pairs, which
 * print_rows() then pads and prints.
 */
#include "output.h"

#include <algorithm>
#include <iostream>

namespace kestrum::ctl {

using nlohmann::json;

namespace {
bool all_plain(const json& list) {
  return std::all_of(list.begin(), list.end(), [](const json& v) { return v.is_primitive(); });
}

// {"a": {"b": 1}, "c": [1, 2]} gives the rows "a.b" with 1 and "c" with "1, 2". A list holding an
// object or a list is split by index instead, with names like "c[0].x".
void flatten(const json& value, const std::string& name, std::vector<std::pair<std::string, std::string>>& rows) {
  if (value.is_object() && !value.empty()) {
    for (const auto& [key, member] : value.items())
      flatten(member, name.empty() ? key : name + "." + key, rows);
  } else if (value.is_array() && !value.empty() && !all_plain(value)) {
    for (std::size_t i = 0; i < value.size(); ++i) flatten(value[i], name + "[" + std::to_string(i) + "]", rows);
  } else {
    // Empty objects and lists also end here, so they show as {} or [] instead of vanishing.
    rows.emplace_back(name.empty() ? "value" : name, plain(value));
  }
}
}  // namespace

std::string plain(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array() && !value.empty() && all_plain(value)) {
    std::string out;
    for (const auto& v : value) out += (out.empty() ? "" : ", ") + plain(v);
    return out;
  }
  return value.dump();
}

void print_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [name, value] : rows)
    std::cout << name << std::string(width - name.size() + 2, ' ') << value << '\n';
}

void print_flat(const json& value) {
  std::vector<std::pair<std::string, std::string>> rows;
  flatten(value, "", rows);
  print_rows(rows);
}

void print_json(const json& value) { std::cout << value.dump(2) << '\n'; }

}  // namespace kestrum::ctl
