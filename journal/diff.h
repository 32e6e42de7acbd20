// A line diff of two texts in unified form, for showing what an entry changed.
#pragma once

#include <string>

namespace kestrum::journal {

/// "--- a\n+++ b\n" then hunks of " ", "-" and "+" lines with three lines of
/// context; empty when the texts are equal. Texts of more than `max_lines`
/// lines are not compared line by line: the result says they differ.
std::string unified_diff(const std::string& before, const std::string& after,
                         const std::string& name, std::size_t max_lines = 4000);

}  // namespace kestrum::journal
