/*
 * Shows a percentage on standard error, as a redrawn bar or as separate lines. update() leaves the
 * bar's line open, and finish() or else the destructor ends it.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kestrum::ctl {

namespace {
constexpr int kBarWidth = 30;
}

Progress::Progress(std::string label) : label_(std::move(label)), terminal_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (open_) std::fputc('\n', stderr);
}

void Progress::update(int percent) {
  // Clamping keeps the bar's two parts from going negative. shown_ starts at -1, outside this
  // range, so a first 0 is still shown.
  percent = std::clamp(percent, 0, 100);
  if (percent == shown_) return;
  shown_ = percent;
  if (!terminal_) {
    std::fprintf(stderr, "%s: %d%%\n", label_.c_str(), percent);
    return;
  }
  // Rounds down: 50 fills 15 of 30 places and 99 fills 29, so only 100 gives a full bar.
  const int filled = percent * kBarWidth / 100;
  std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
               std::string(kBarWidth - filled, '.').c_str(), percent);
  std::fflush(stderr);
  open_ = true;
}

void Progress::finish(const std::string& outcome) {
  if (open_) {
    std::fprintf(stderr, " %s\n", outcome.c_str());
    open_ = false;
  } else {
    std::fprintf(stderr, "%s: %s\n", label_.c_str(), outcome.c_str());
  }
}

}  // namespace kestrum::ctl
