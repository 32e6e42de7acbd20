/*
 * Keeps one binding mode selected while flags are added or removed singly.
 */
#include "loader_flags.h"

namespace rll {

loader_flags::loader_flags(std::initializer_list<int> unix_flags,
                           std::initializer_list<int> windows_flags) {
  for (int flag : unix_flags) add_flag(flag);
  for (int flag : windows_flags) add_windows_flag(flag);
}

void loader_flags::add_flag(int unix_flag) {
  // The last mode added wins: {kLazy, kImmediate} goes from 1 to 2, not 3.
  if (unix_flag == kLazy) unix_flags_ &= ~kImmediate;
  if (unix_flag == kImmediate) unix_flags_ &= ~kLazy;
  unix_flags_ |= unix_flag;
}

void loader_flags::remove_flag(int unix_flag) {
  unix_flags_ &= ~unix_flag;
  // Removing kLazy from 1 gives 2, not 0.
  if (unix_flag == kLazy) unix_flags_ |= kImmediate;
  if (unix_flag == kImmediate) unix_flags_ |= kLazy;
}

}  // namespace rll
