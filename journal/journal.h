// The change journal: one SQLite file that records every change request made
// to the device, with the before-image of every system file and settings key
// the change replaced, so that a change can be listed, shown and taken back.
//
// The file lives in the suite's state folder (state_dir()), mode 0600, root's.
// It runs in WAL mode with synchronous=FULL: a committed entry survives a power
// loss, and a crash at any moment leaves the last committed state (WAL with
// NORMAL could lose the last commits on power loss, and an undo record is
// exactly what must not be lost).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace kestrum::journal {

/// Every failure of the journal: the message names what failed.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// $KESTRUM_STATE_DIR when set, else <sysroot>/var/lib/kestrum.
std::string state_dir();
/// The journal file in `dir`.
std::string db_path(const std::string& dir);

/// Outcomes an entry can carry.
inline constexpr const char* kRunning = "running";          // the request is being answered
inline constexpr const char* kAccepted = "accepted";        // 202: finishing on its own
inline constexpr const char* kDone = "done";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kInterrupted = "interrupted";  // the agent or a script died mid-change

struct NewEntry {
  std::optional<uid_t> uid;  // the HTTP client's user, when the hub knew it
  std::string client;        // the name the caller gave itself
  std::string plugin;
  std::string action;        // the URI's path after the plugin key
  nlohmann::json body;       // the request's "param" (secrets are removed on the way in)
  std::optional<std::int64_t> undoes;  // the entry an undo takes back
};

struct Entry {
  std::int64_t id = 0;
  std::int64_t time = 0;  // seconds since the epoch
  std::optional<uid_t> uid;
  std::string client, plugin, action;
  nlohmann::json body;
  std::optional<int> status;
  std::optional<std::int64_t> duration_ms;
  std::string outcome;
  std::optional<std::int64_t> undoes;
  std::optional<std::int64_t> undone_by;
  int images = 0;  // files and keys it replaced
};

/// What one entry replaced: a file (path) or a key ("gsettings", "uboot").
struct Image {
  std::string kind;    // "file", "gsettings", "uboot"
  std::string target;  // absolute path as on the device, or the key's name
  bool existed = false;
  bool secret = false;
  std::string before;  // the previous content or value
  std::optional<std::string> after;  // the content the entry left, once it ended
  bool after_existed = false;
  std::optional<std::string> after_state;  // Journal::state_text of what the entry left
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

struct Filter {
  std::string plugin;
  std::optional<uid_t> uid;
  std::optional<std::int64_t> since, until;  // seconds since the epoch
  int offset = 0;
  int limit = 50;
};

struct Limits {
  int max_entries = 5000;
  int max_days = 365;
};

/// Secrets a request body may carry are replaced by "***".
nlohmann::json without_secrets(const nlohmann::json& body);

class Journal {
 public:
  /// Opens (and creates, 0600 in a 0700 folder) the journal in `dir`.
  explicit Journal(const std::string& dir);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::string& dir() const { return dir_; }

  std::int64_t begin(const NewEntry& entry);
  /// The answer: `status` and how long it took. A 202 stays "accepted" until
  /// complete() gives its final outcome. Records what each touched file now holds.
  void finish(std::int64_t id, int status, std::int64_t duration_ms);
  void complete(std::int64_t id, const std::string& outcome);
  /// The newest "accepted" entry of plugin/action, for a late result.
  std::optional<std::int64_t> accepted_entry(const std::string& plugin, const std::string& action);
  /// Entries still "running" or "accepted" belong to a previous life of the agent.
  int mark_interrupted();

  /// A script is about to change files under `id`; script_done() when it ends.
  void script_started(std::int64_t id, pid_t pid, const std::string& name);
  void script_done(std::int64_t id, pid_t pid);

  /// Keeps `path`'s present content, mode, owner and existence under `id`,
  /// once per entry (the first call holds what was there before the entry).
  /// `path` is as the scripts see it (the simulator's sysroot included).
  void keep_file(std::int64_t id, const std::string& path);
  /// Keeps a key's previous value (nothing: it was unset).
  void keep_key(std::int64_t id, const std::string& kind, const std::string& name,
                const std::optional<std::string>& value);

  std::vector<Entry> list(const Filter& filter);
  std::optional<Entry> entry(std::int64_t id);
  std::vector<Image> images(std::int64_t id);

  /// Removes entries past the limits and the content no entry refers to. An
  /// entry is kept while it is the last one that touched a file which still
  /// holds what that entry left.
  int prune(const Limits& limits, std::int64_t now);

  /// The file's present state (content hash, mode, owner; "" when missing),
  /// as the journal compares it to what an entry left.
  static std::string state_of(const std::string& path);
  /// The state an entry's image describes after (or before) the entry.
  static std::string state_text(bool existed, const std::string& hash, mode_t mode, uid_t uid,
                                gid_t gid);

  sqlite3* db() { return db_; }

 private:
  void exec(const char* sql);
  void record_after(std::int64_t id);
  bool killed_scripts(std::int64_t id);
  std::string put_blob(const std::string& content);
  std::string dir_;
  sqlite3* db_ = nullptr;
};

/// The journal's settings from config/app.yaml ("journal:" with "max_entries"
/// and "max_days"); the defaults when it is missing or says nothing.
Limits read_limits(const std::string& app_yaml);

}  // namespace kestrum::journal
