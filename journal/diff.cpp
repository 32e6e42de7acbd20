#include "diff.h"

#include <sstream>
#include <vector>

namespace kestrum::journal {

namespace {
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
}  // namespace

std::string unified_diff(const std::string& before, const std::string& after,
                         const std::string& name, std::size_t max_lines) {
  if (before == after) return "";
  const auto a = lines_of(before), b = lines_of(after);
  std::string head = "--- " + name + " (before)\n+++ " + name + " (after)\n";
  if (a.size() > max_lines || b.size() > max_lines) return head + "@@ too long to compare @@\n";
  // Longest common subsequence, then a walk that marks each line.
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  struct Line {
    char mark;
    std::string text;
    std::size_t a_line, b_line;  // 1-based numbers where this line stands
  };
  std::vector<Line> walk;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      walk.push_back({' ', a[i], i + 1, j + 1});
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      walk.push_back({'-', a[i], i + 1, j + 1});
      ++i;
    } else {
      walk.push_back({'+', b[j], i + 1, j + 1});
      ++j;
    }
  }
  // Hunks: changed lines with up to three lines of context, joined when close.
  constexpr std::size_t kContext = 3;
  std::string out = head;
  std::size_t k = 0;
  while (k < walk.size()) {
    if (walk[k].mark == ' ') {
      ++k;
      continue;
    }
    std::size_t start = k >= kContext ? k - kContext : 0, last = k;
    for (std::size_t x = k + 1; x < walk.size() && x <= last + 2 * kContext + 1; ++x)
      if (walk[x].mark != ' ') last = x;
    const std::size_t end = std::min(last + kContext + 1, walk.size());
    std::size_t a_count = 0, b_count = 0;
    for (std::size_t x = start; x < end; ++x) {
      if (walk[x].mark != '+') ++a_count;
      if (walk[x].mark != '-') ++b_count;
    }
    std::size_t a_start = a_count ? walk[start].a_line : walk[start].a_line - 1;
    std::size_t b_start = b_count ? walk[start].b_line : walk[start].b_line - 1;
    out += "@@ -" + std::to_string(a_start) + "," + std::to_string(a_count) + " +" +
           std::to_string(b_start) + "," + std::to_string(b_count) + " @@\n";
    for (std::size_t x = start; x < end; ++x) out += walk[x].mark + walk[x].text + "\n";
    k = end;
  }
  return out;
}

}  // namespace kestrum::journal
