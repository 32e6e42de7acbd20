// Taking an entry back: every before-image of the entry is put back, then what
// makes the restored files take effect runs. The undo is an entry of its own
// (its before-images are what the files held before the undo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal.h"

namespace kestrum::journal {

/// Undo refused: the entry cannot be taken back as it stands.
struct Refused : Error {
  Refused(const std::string& message, std::vector<std::string> files)
      : Error(message), changed(std::move(files)) {}
  std::vector<std::string> changed;  // files changed since the entry (device paths)
};

struct UndoResult {
  std::vector<std::string> restored;   // device paths and key names put back
  std::vector<std::string> followups;  // commands run, as shown to the operator
  std::vector<std::string> failures;   // what did not work, one text each
  bool restart_needed = false;
};

/// A path as on the device: the simulator's sysroot taken off.
std::string device_path(const std::string& path);

/// The commands that make a change of `device_path` take effect, in order;
/// `restart` is set when it only takes effect at the next start.
std::vector<std::vector<std::string>> followups_for(const std::string& device_path,
                                                    bool& restart);

/// Restores entry `id` under the new entry `undo_id`. Throws Refused when a
/// file changed since the entry (unless `force`), the entry is still running,
/// or it replaced nothing.
UndoResult undo(Journal& journal, std::int64_t id, std::int64_t undo_id, bool force);

/// Replaces `path` atomically (temp file in its folder, fsync, rename) with
/// `content`, mode and owner.
void restore_file(const std::string& path, const std::string& content, mode_t mode, uid_t uid,
                  gid_t gid);

}  // namespace kestrum::journal
