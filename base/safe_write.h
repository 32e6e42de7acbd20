// Replacing a file whole, safely where others may write the folder: the new
// text goes to a fresh temporary beside the target (created exclusively, so a
// link or file planted under any name is never opened), is flushed to disk and
// renamed over the target. A reader sees the old file or the new one, never
// half of one, and a link at the target is replaced, not followed.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kestrum {

/// Writes `text` to `path` with permission bits `mode`. Empty on success,
/// else what failed ("write /x/y: No space left on device"); the target is
/// then untouched and no temporary is left behind.
std::string replace_file(const std::string& path, std::string_view text, mode_t mode);

}  // namespace kestrum
