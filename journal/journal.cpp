#include "journal.h"

#include <fcntl.h>
#include <signal.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "platform.h"
#include "statement.h"

namespace kestrum::journal {

namespace {

// Files larger than this are recorded without their content.
constexpr off_t kLargeFile = 32 * 1024 * 1024;

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS entries(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  uid INTEGER,
  client TEXT NOT NULL,
  plugin TEXT NOT NULL,
  action TEXT NOT NULL,
  body TEXT NOT NULL,
  status INTEGER,
  duration_ms INTEGER,
  outcome TEXT NOT NULL,
  undoes INTEGER);
CREATE INDEX IF NOT EXISTS entries_time ON entries(time);
CREATE TABLE IF NOT EXISTS blobs(hash TEXT PRIMARY KEY, content BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS images(
  entry INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  kind TEXT NOT NULL,
  target TEXT NOT NULL,
  existed INTEGER NOT NULL,
  secret INTEGER NOT NULL,
  before_blob TEXT REFERENCES blobs(hash),
  mode INTEGER, uid INTEGER, gid INTEGER,
  after_blob TEXT REFERENCES blobs(hash),
  after_existed INTEGER,
  after_state TEXT,
  PRIMARY KEY(entry, kind, target));
CREATE INDEX IF NOT EXISTS images_target ON images(kind, target);
CREATE TABLE IF NOT EXISTS scripts(
  entry INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
  pid INTEGER NOT NULL,
  name TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0);
)";

std::string sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw Error("journal: SHA-256 failed");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

struct FileState {
  bool exists = false;
  bool large = false;  // content not read (kLargeFile)
  std::string content;
  struct stat st {};
};

FileState read_state(const std::string& path) {
  FileState state;
  // Through a symbolic link, as the write helper writes through it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return state;
    throw Error("journal: cannot read " + path + ": " + std::strerror(errno));
  }
  if (::fstat(fd, &state.st) != 0 || !S_ISREG(state.st.st_mode)) {
    ::close(fd);
    throw Error("journal: not a regular file: " + path);
  }
  state.exists = true;
  if (state.st.st_size > kLargeFile) {
    // A swap file, say: its content is not kept, only that it was there.
    ::close(fd);
    state.large = true;
    state.content = "size " + std::to_string(state.st.st_size) + " modified " +
                    std::to_string(state.st.st_mtim.tv_sec) + "." +
                    std::to_string(state.st.st_mtim.tv_nsec);
    return state;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw Error("journal: cannot read " + path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    state.content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return state;
}

bool secret_name(std::string key) {
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"pass", "pwd", "token", "secret", "credential", "private"})
    if (key.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string state_dir() {
  if (const char* dir = std::getenv("KESTRUM_STATE_DIR"); dir && *dir) return dir;
  return platform::system_path("/var/lib/kestrum");
}

std::string db_path(const std::string& dir) { return dir + "/journal.db"; }

nlohmann::json without_secrets(const nlohmann::json& body) {
  if (body.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = body.begin(); it != body.end(); ++it)
      out[it.key()] = secret_name(it.key()) && !it->is_null() ? nlohmann::json("***")
                                                                : without_secrets(*it);
    return out;
  }
  if (body.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : body) out.push_back(without_secrets(item));
    return out;
  }
  return body;
}

Journal::Journal(const std::string& dir) : dir_(dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw Error("journal: cannot create " + dir + ": " + std::strerror(errno));
  const std::string path = db_path(dir);
  // Created 0600 before SQLite opens it; the WAL and shared-memory files take
  // the database file's mode.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Error("journal: cannot open " + path + ": " + std::strerror(errno));
  ::close(fd);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("journal: cannot open " + path + ": " + message);
  }
  // Scripts write before-images while the agent holds the file open.
  sqlite3_busy_timeout(db_, 10000);
  try {
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
    exec(kSchema);
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Journal::~Journal() { sqlite3_close(db_); }

void Journal::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw Error("journal: " + text);
  }
}

std::int64_t Journal::begin(const NewEntry& e) {
  Statement s(db_,
              "INSERT INTO entries(time, uid, client, plugin, action, body, outcome, undoes) "
              "VALUES(?,?,?,?,?,?,?,?)");
  s.bind(1, static_cast<std::int64_t>(::time(nullptr)))
      .bind(2, e.uid)
      .bind(3, e.client)
      .bind(4, e.plugin)
      .bind(5, e.action)
      .bind(6, without_secrets(e.body).dump(-1, ' ', false,
                                            nlohmann::json::error_handler_t::replace))
      .bind(7, std::string_view(kRunning))
      .bind(8, e.undoes);
  s.run();
  return sqlite3_last_insert_rowid(db_);
}

std::string Journal::state_text(bool existed, const std::string& hash, mode_t mode, uid_t uid,
                                gid_t gid) {
  if (!existed) return "";
  std::ostringstream out;
  out << hash << ':' << std::oct << (mode & 07777) << std::dec << ':' << uid << ':' << gid;
  return out.str();
}

std::string Journal::state_of(const std::string& path) {
  FileState f = read_state(path);
  return state_text(f.exists, sha256(f.content), f.st.st_mode, f.st.st_uid, f.st.st_gid);
}

std::string Journal::put_blob(const std::string& content) {
  std::string hash = sha256(content);
  Statement(db_, "INSERT OR IGNORE INTO blobs(hash, content) VALUES(?,?)")
      .bind(1, hash)
      .bind_blob(2, content)
      .run();
  return hash;
}

void Journal::finish(std::int64_t id, int status, std::int64_t duration_ms) {
  Transaction t(db_);
  const char* outcome = status == 202 ? kAccepted : status >= 200 && status < 300 ? kDone : kFailed;
  // A script that began changing files and is gone without saying it ended
  // was killed. One still running (started in the background) is not.
  if (status != 202 && killed_scripts(id)) outcome = kInterrupted;
  Statement(db_, "UPDATE entries SET status=?, duration_ms=?, outcome=? WHERE id=?")
      .bind(1, static_cast<std::int64_t>(status))
      .bind(2, duration_ms)
      .bind(3, std::string_view(outcome))
      .bind(4, id)
      .run();
  record_after(id);
  t.commit();
}

bool Journal::killed_scripts(std::int64_t id) {
  Statement open(db_, "SELECT pid FROM scripts WHERE entry=? AND done=0");
  open.bind(1, id);
  while (open.step()) {
    const pid_t pid = static_cast<pid_t>(open.integer(0));
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  }
  return false;
}

void Journal::record_after(std::int64_t id) {
  // What each file holds now is what a later undo expects to find.
  std::vector<std::string> paths;
  {
    Statement s(db_, "SELECT target FROM images WHERE entry=? AND kind IN ('file', 'large file')");
    s.bind(1, id);
    while (s.step()) paths.push_back(s.text(0));
  }
  for (const auto& path : paths) {
    FileState f;
    try {
      f = read_state(path);
    } catch (const Error&) {
      continue;  // not a regular file any more: undo will find it changed
    }
    std::optional<std::string> blob;
    if (f.exists && !f.large) blob = put_blob(f.content);
    Statement u(db_,
                "UPDATE images SET after_blob=?, after_existed=?, after_state=? "
                "WHERE entry=? AND kind IN ('file', 'large file') AND target=?");
    if (blob)
      u.bind(1, *blob);
    else
      u.bind(1, std::optional<std::int64_t>());
    u.bind(2, static_cast<std::int64_t>(f.exists))
        .bind(3, state_text(f.exists, blob ? *blob : sha256(f.content), f.st.st_mode,
                            f.st.st_uid, f.st.st_gid))
        .bind(4, id)
        .bind(5, path)
        .run();
  }
}

void Journal::complete(std::int64_t id, const std::string& outcome) {
  Transaction t(db_);
  // A long change writes its files after the answer: what they hold now counts.
  record_after(id);
  Statement(db_, "UPDATE entries SET outcome=? WHERE id=?")
      .bind(1, killed_scripts(id) ? std::string(kInterrupted) : outcome)
      .bind(2, id)
      .run();
  t.commit();
}

std::optional<std::int64_t> Journal::accepted_entry(const std::string& plugin,
                                                    const std::string& action) {
  Statement s(db_,
              "SELECT id FROM entries WHERE plugin=? AND action=? AND outcome=? "
              "ORDER BY id DESC LIMIT 1");
  s.bind(1, plugin).bind(2, action).bind(3, std::string_view(kAccepted));
  if (!s.step()) return std::nullopt;
  return s.integer(0);
}

int Journal::mark_interrupted() {
  Statement(db_, "UPDATE entries SET outcome=? WHERE outcome IN (?, ?)")
      .bind(1, std::string_view(kInterrupted))
      .bind(2, std::string_view(kRunning))
      .bind(3, std::string_view(kAccepted))
      .run();
  return sqlite3_changes(db_);
}

void Journal::script_started(std::int64_t id, pid_t pid, const std::string& name) {
  Statement(db_, "INSERT INTO scripts(entry, pid, name) VALUES(?,?,?)")
      .bind(1, id)
      .bind(2, static_cast<std::int64_t>(pid))
      .bind(3, name)
      .run();
}

void Journal::script_done(std::int64_t id, pid_t pid) {
  Transaction t(db_);
  Statement(db_, "UPDATE scripts SET done=1 WHERE entry=? AND pid=?")
      .bind(1, id)
      .bind(2, static_cast<std::int64_t>(pid))
      .run();
  // A script that outlived the answer (run in the background, or by a long
  // change's worker) leaves what undo must find.
  if (sqlite3_changes(db_) > 0) {
    Statement answered(db_, "SELECT 1 FROM entries WHERE id=? AND status IS NOT NULL");
    answered.bind(1, id);
    if (answered.step()) record_after(id);
  }
  t.commit();
}

void Journal::keep_file(std::int64_t id, const std::string& path) {
  FileState f = read_state(path);
  Transaction t(db_);
  {
    Statement known(db_, "SELECT 1 FROM images WHERE entry=? AND kind IN ('file', 'large file') AND target=?");
    known.bind(1, id).bind(2, path);
    if (known.step()) return;  // the first image of the entry is what it replaced
  }
  std::optional<std::string> blob;
  if (f.exists && !f.large) blob = put_blob(f.content);
  // A file others may not read holds something private: never shown.
  const bool secret = f.exists && (f.st.st_mode & S_IROTH) == 0;
  Statement s(db_,
              "INSERT INTO images(entry, seq, kind, target, existed, secret, before_blob, mode, "
              "uid, gid) VALUES(?, (SELECT count(*) FROM images WHERE entry=?), ?, ?, ?, ?, "
              "?, ?, ?, ?)");
  s.bind(1, id).bind(2, id);
  s.bind(3, std::string_view(f.large ? "large file" : "file"));
  s.bind(4, path).bind(5, static_cast<std::int64_t>(f.exists));
  s.bind(6, static_cast<std::int64_t>(secret));
  if (blob)
    s.bind(7, *blob);
  else
    s.bind(7, std::optional<std::int64_t>());
  if (f.exists)
    s.bind(8, static_cast<std::int64_t>(f.st.st_mode & 07777))
        .bind(9, static_cast<std::int64_t>(f.st.st_uid))
        .bind(10, static_cast<std::int64_t>(f.st.st_gid));
  else
    s.bind(8, std::optional<std::int64_t>())
        .bind(9, std::optional<std::int64_t>())
        .bind(10, std::optional<std::int64_t>());
  s.run();
  t.commit();
}

void Journal::keep_key(std::int64_t id, const std::string& kind, const std::string& name,
                       const std::optional<std::string>& value) {
  Transaction t(db_);
  std::optional<std::string> blob;
  if (value) blob = put_blob(*value);
  Statement s(db_,
              "INSERT OR IGNORE INTO images(entry, seq, kind, target, existed, secret, "
              "before_blob) VALUES(?, (SELECT count(*) FROM images WHERE entry=?), ?, ?, ?, ?, ?)");
  s.bind(1, id).bind(2, id).bind(3, kind).bind(4, name);
  s.bind(5, static_cast<std::int64_t>(value.has_value()))
      .bind(6, static_cast<std::int64_t>(secret_name(name)));
  if (blob)
    s.bind(7, *blob);
  else
    s.bind(7, std::optional<std::int64_t>());
  s.run();
  t.commit();
}

namespace {
constexpr const char* kEntryColumns =
    "SELECT e.id, e.time, e.uid, e.client, e.plugin, e.action, e.body, e.status, "
    "e.duration_ms, e.outcome, e.undoes, "
    "(SELECT max(u.id) FROM entries u WHERE u.undoes=e.id AND u.outcome='done'), "
    "(SELECT count(*) FROM images i WHERE i.entry=e.id) FROM entries e ";

Entry read_entry(const Statement& s) {
  Entry e;
  e.id = s.integer(0);
  e.time = s.integer(1);
  if (!s.null(2)) e.uid = static_cast<uid_t>(s.integer(2));
  e.client = s.text(3);
  e.plugin = s.text(4);
  e.action = s.text(5);
  e.body = nlohmann::json::parse(s.text(6), nullptr, false);
  if (e.body.is_discarded()) e.body = nullptr;
  if (!s.null(7)) e.status = static_cast<int>(s.integer(7));
  e.duration_ms = s.maybe(8);
  e.outcome = s.text(9);
  e.undoes = s.maybe(10);
  e.undone_by = s.maybe(11);
  e.images = static_cast<int>(s.integer(12));
  return e;
}
}  // namespace

std::vector<Entry> Journal::list(const Filter& f) {
  Statement s(db_, (std::string(kEntryColumns) +
                    "WHERE (?1 = '' OR e.plugin = ?1) AND (?2 IS NULL OR e.uid = ?2) "
                    "AND (?3 IS NULL OR e.time >= ?3) AND (?4 IS NULL OR e.time <= ?4) "
                    "ORDER BY e.id DESC LIMIT ?5 OFFSET ?6")
                       .c_str());
  s.bind(1, f.plugin).bind(2, f.uid).bind(3, f.since).bind(4, f.until);
  s.bind(5, static_cast<std::int64_t>(f.limit)).bind(6, static_cast<std::int64_t>(f.offset));
  std::vector<Entry> out;
  while (s.step()) out.push_back(read_entry(s));
  return out;
}

std::optional<Entry> Journal::entry(std::int64_t id) {
  Statement s(db_, (std::string(kEntryColumns) + "WHERE e.id = ?").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return read_entry(s);
}

std::vector<Image> Journal::images(std::int64_t id) {
  Statement s(db_,
              "SELECT i.kind, i.target, i.existed, i.secret, b.content, i.mode, i.uid, i.gid, "
              "a.content, i.after_existed, i.after_blob IS NOT NULL OR i.after_existed = 0, "
              "i.after_state "
              "FROM images i LEFT JOIN blobs b ON b.hash = i.before_blob "
              "LEFT JOIN blobs a ON a.hash = i.after_blob WHERE i.entry = ? ORDER BY i.seq");
  s.bind(1, id);
  std::vector<Image> out;
  while (s.step()) {
    Image image;
    image.kind = s.text(0);
    image.target = s.text(1);
    image.existed = s.integer(2) != 0;
    image.secret = s.integer(3) != 0;
    image.before = s.text(4);
    image.mode = static_cast<mode_t>(s.integer(5));
    image.uid = static_cast<uid_t>(s.integer(6));
    image.gid = static_cast<gid_t>(s.integer(7));
    image.after_existed = s.integer(9) != 0;
    if (s.integer(10) != 0) image.after = s.text(8);
    if (!s.null(11)) image.after_state = s.text(11);
    out.push_back(std::move(image));
  }
  return out;
}

int Journal::prune(const Limits& limits, std::int64_t now) {
  Transaction t(db_);
  // Candidates: past the count or the age, oldest first.
  std::vector<std::int64_t> old;
  {
    Statement s(db_,
                "SELECT id FROM entries WHERE time < ?1 OR id NOT IN "
                "(SELECT id FROM entries ORDER BY id DESC LIMIT ?2) ORDER BY id");
    s.bind(1, now - static_cast<std::int64_t>(limits.max_days) * 86400)
        .bind(2, static_cast<std::int64_t>(limits.max_entries));
    while (s.step()) old.push_back(s.integer(0));
  }
  int removed = 0;
  for (std::int64_t id : old) {
    // Kept while it is the last entry of a file that still holds what it left.
    bool needed = false;
    Statement s(db_,
                "SELECT i.target, i.after_state FROM images i WHERE i.entry = ?1 AND "
                "i.kind = 'file' AND NOT EXISTS (SELECT 1 FROM images j WHERE j.kind = 'file' "
                "AND j.target = i.target AND j.entry > ?1)");
    s.bind(1, id);
    while (!needed && s.step()) {
      try {
        needed = state_of(s.text(0)) == s.text(1);
      } catch (const Error&) {
      }
    }
    if (needed) continue;
    Statement(db_, "DELETE FROM entries WHERE id = ?").bind(1, id).run();
    ++removed;
  }
  Statement(db_,
            "DELETE FROM blobs WHERE hash NOT IN (SELECT before_blob FROM images WHERE "
            "before_blob IS NOT NULL UNION SELECT after_blob FROM images WHERE after_blob IS "
            "NOT NULL)")
      .run();
  t.commit();
  return removed;
}

Limits read_limits(const std::string& app_yaml) {
  Limits limits;
  try {
    YAML::Node root = YAML::LoadFile(app_yaml);
    if (YAML::Node j = root["journal"]) {
      if (j["max_entries"]) limits.max_entries = std::max(1, j["max_entries"].as<int>());
      if (j["max_days"]) limits.max_days = std::max(1, j["max_days"].as<int>());
    }
  } catch (const YAML::Exception&) {
    // A missing or unreadable file keeps the defaults.
  }
  return limits;
}

}  // namespace kestrum::journal
