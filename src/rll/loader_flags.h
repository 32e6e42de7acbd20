// Mode bits for the dynamic loader. Exactly one of lazy and immediate binding
// is always set; windows flags are carried for other platforms only.
#pragma once

#include <initializer_list>

namespace rll {

class loader_flags {
 public:
  static constexpr int kLazy = 1;       // RTLD_LAZY
  static constexpr int kImmediate = 2;  // RTLD_NOW

  loader_flags() = default;
  loader_flags(std::initializer_list<int> unix_flags, std::initializer_list<int> windows_flags);

  void add_flag(int unix_flag);
  void remove_flag(int unix_flag);
  bool has_flag(int unix_flag) const { return (unix_flags_ & unix_flag) == unix_flag; }
  void add_windows_flag(int flag) { windows_flags_ |= flag; }
  void remove_windows_flag(int flag) { windows_flags_ &= ~flag; }
  bool has_windows_flag(int flag) const { return (windows_flags_ & flag) == flag; }

  void clear_unix_flags() { unix_flags_ = kLazy; }
  void clear_windows_flags() { windows_flags_ = 0; }
  int get_unix_flags() const { return unix_flags_; }
  int get_windows_flags() const { return windows_flags_; }

 private:
  int unix_flags_ = kLazy;
  int windows_flags_ = 0;
};

}  // namespace rll
