// Progress of a long change on standard error: a bar that redraws itself on a
// terminal, plain "label: N%" lines (one per new value) anywhere else.
#pragma once

#include <string>

namespace kestrum::ctl {

class Progress {
 public:
  explicit Progress(std::string label);
  ~Progress();
  /// Shows `percent` (0 to 100); repeated values are not shown again.
  void update(int percent);
  /// Ends the bar's line (on a terminal) with `outcome`.
  void finish(const std::string& outcome);

 private:
  std::string label_;
  bool terminal_;
  int shown_ = -1;
  bool open_ = false;
};

}  // namespace kestrum::ctl
