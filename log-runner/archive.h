// Archiving a finished run folder into the tool's history, and the export
// snapshot folder that pauses archiving, rotation and trimming.
#pragma once

#include <string>

namespace kestrum::log::maintenance {

// Packs `current_dir`/`run_id` into `history_dir` as
// "<number>-<tool>[-interrupted].tar.zst" (or ".tar.gz", or ".tar" when neither
// compressor is on $PATH), then deletes the run folder. On success
// `archive_path` names the archive.
bool archive_run_directory(const std::string& current_dir, const std::string& history_dir,
                           const std::string& tool, const std::string& run_id, bool interrupted,
                           std::string& archive_path);

// True while root "/.export.lock" is a folder (an export is copying the logs).
bool export_snapshot_in_progress(const std::string& log_root);

// Waits up to about 10 seconds for an export snapshot to end; false when it
// is still in progress.
bool wait_for_export_snapshot(const std::string& log_root);

}  // namespace kestrum::log::maintenance
