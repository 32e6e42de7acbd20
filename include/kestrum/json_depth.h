// How deep outside JSON may nest. nlohmann's parser copes with any depth, but
// writing a value out (dump) and comparing values recurse once per level, so a
// few kilobytes of "[[[[..." from a peer would overflow the stack there. Every
// program checks text it did not write itself before parsing it.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrum {

// Far deeper than any request, answer or snapshot of the suite (they nest 4 or 5 levels).
inline constexpr int kMaxJsonDepth = 32;

// True when the arrays and objects of `text` nest deeper than `limit`. A cheap
// scan that skips strings (and their escapes); it does not check the syntax,
// which is the parser's job.
inline bool json_too_deep(std::string_view text, int limit = kMaxJsonDepth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// `text` parsed, or a discarded value when it is not JSON or nests too deep.
inline nlohmann::json parse_outside_json(std::string_view text) {
  if (json_too_deep(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace kestrum
