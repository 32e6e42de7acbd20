/*
 * Checks the text of run log records, the rotation and appending of the gzip file sink, and the
 * path rules of root_dir() and join_root(). The sink tests bypass the logger and write through
 * raw_sink(), so that byte counts are exact, then look at the folder with backups() and unpack
 * files with gunzip(). The logger test follows the process-wide logger from its plain stage
 * through setup() and close(), so it needs a process in which setup() has not been called yet.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <cctype>
#include <sstream>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include "gzip_rotating_sink.h"
#include "root_dir.h"
#include "run_log.h"

namespace fs = std::filesystem;
using namespace kestrum::runlog;

namespace {

struct TempDir {
  fs::path dir;
  TempDir() {
    // mkdtemp() replaces the X's in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/runlog-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(dir); }
};

// gzread() gives 0 at the end and -1 on an error, so a missing or damaged file yields empty or
// short text and the comparison in the calling test fails.
std::string gunzip(const fs::path& file) {
  gzFile in = gzopen(file.c_str(), "rb");
  std::string out;
  char buf[65536];
  int n;
  while (in && (n = gzread(in, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  if (in) gzclose(in);
  return out;
}

std::vector<fs::path> backups(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "app.log") out.push_back(e.path());
  // directory_iterator promises no order, so sorting is what makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(RunLog, TimeIsRfc3339WithTrimmedFraction) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  using namespace std::chrono;
  system_clock::time_point base{seconds(1781593521)};  // 2026-06-16T07:05:21Z
  struct Case {
    nanoseconds frac;
    const char* want;
  } cases[] = {
      {nanoseconds(0), "2026-06-16T07:05:21Z"},
      {nanoseconds(500000000), "2026-06-16T07:05:21.5Z"},
      {nanoseconds(123456789), "2026-06-16T07:05:21.123456789Z"},
      {nanoseconds(1000), "2026-06-16T07:05:21.000001Z"},
  };
  // Adding nanoseconds gives a nanosecond duration, which does not convert implicitly to a system
  // clock with coarser ticks; hence the explicit cast.
  for (const auto& c : cases)
    EXPECT_EQ(rfc3339(system_clock::time_point(duration_cast<system_clock::duration>(base.time_since_epoch() + c.frac))),
              c.want);

  ::setenv("TZ", "XYZ-05:30", 1);  // five and a half hours east of UTC
  ::tzset();
  // 07:05:21 plus 5:30 is 12:35:21 on the same day.
  EXPECT_EQ(rfc3339(base), "2026-06-16T12:35:21+05:30");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

TEST(RunLog, RecordIsOneJsonLine) {
  std::string line = record(std::chrono::system_clock::now(), "kill agent done \n");
  ASSERT_EQ(line.back(), '\n');
  // The message's own newline was dropped, so the one counted is the record's; the space before it
  // stays.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  auto rec = nlohmann::json::parse(line);
  EXPECT_EQ(rec["level"], "INFO");
  EXPECT_EQ(rec["msg"], "kill agent done ");
  // A parsed object would not show the order of the keys, so the raw text is checked.
  EXPECT_TRUE(line.starts_with("{\"time\":"));
  // Child output that is not UTF-8 still gives a record.
  EXPECT_NO_THROW(nlohmann::json::parse(record(std::chrono::system_clock::now(), "bad \xff byte")));
}

// The sink with records written as they are, so sizes are the test's own.
std::shared_ptr<GzipRotatingFileSink> raw_sink(const fs::path& path) {
  auto sink = std::make_shared<GzipRotatingFileSink>(path.string());
  // The empty last argument is the line ending, so a write adds exactly the bytes of its text.
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, ""));
  return sink;
}

void write(GzipRotatingFileSink& sink, const std::string& text) {
  // log_msg only refers to the text, which outlives this call.
  sink.log(spdlog::details::log_msg("", spdlog::level::info, text));
}

TEST(GzipRotatingFileSink, RotatesAtOneMegabyteIntoFiveGzipBackups) {
  TempDir tmp;
  fs::path path = tmp.dir / "log" / "app.log";
  auto file = raw_sink(path);
  std::string chunk(1000, 'x');
  chunk.back() = '\n';

  // 1048 chunks fit in 1 MB; the 1049th starts a new file.
  std::string first_file;
  for (int i = 0; i < 1049; ++i) {
    // The index replaces as many x's as it has digits, so each line stays 1000 bytes long, yet a
    // lost or reordered line shows up when the backup is compared. 1048 lines take 1,048,000 of
    // 1,048,576 bytes, and the 576 left are too few for another.
    std::string line = std::to_string(i) + chunk.substr(std::to_string(i).size());
    write(*file, line);
    if (i < 1048) first_file += line;
  }
  auto b = backups(tmp.dir / "log");
  ASSERT_EQ(b.size(), 1u);
  // app-YYYY-MM-DDTHH-MM-SS.mmm.log.gz
  std::string name = b[0].filename().string();
  std::string shape = name;
  for (char& c : shape) c = std::isdigit(static_cast<unsigned char>(c)) ? '9' : c;
  EXPECT_EQ(shape, "app-9999-99-99T99-99-99.999.log.gz");
  EXPECT_EQ(gunzip(b[0]), first_file);
  // Only the line that caused the rotation is in the new file.
  EXPECT_EQ(fs::file_size(path), chunk.size());

  // Six more rotations: only the five newest backups stay.
  for (int i = 0; i < 6 * 1048; ++i) write(*file, chunk);
  // Each rotation leaves one chunk in app.log, so every further 1048 writes cause the next one.
  // With the first rotation that makes seven backups, of which the two oldest are gone.
  auto after = backups(tmp.dir / "log");
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(std::count(after.begin(), after.end(), b[0]), 0) << "the oldest backup was removed";
  for (auto& p : after) EXPECT_EQ(gunzip(p).size(), 1048u * chunk.size()) << p;
}

TEST(GzipRotatingFileSink, AppendsToAnExistingFile) {
  TempDir tmp;
  fs::path path = tmp.dir / "app.log";
  // The file starts 10 bytes below the limit: "short\n" takes 6 and fits, while the 22 bytes of
  // the next text do not fit in the remaining 4. This holds only if the sink counts what was there
  // before it opened the file.
  std::ofstream(path) << std::string(1024 * 1024 - 10, 'y');
  auto file = raw_sink(path);
  write(*file, "short\n");
  EXPECT_TRUE(backups(tmp.dir).empty());
  write(*file, "this one does not fit\n");
  EXPECT_EQ(backups(tmp.dir).size(), 1u);
}

TEST(RunLog, PlainBeforeSetupThenRecordsToStdoutAndFile) {
  TempDir tmp;
  testing::internal::CaptureStderr();
  log("early\n");
  const std::string early = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(early.ends_with(" early\n")) << early;
  // The stamp depends on the clock, so its length is compared and not its value.
  EXPECT_EQ(early.size(), std::string("2026/12/16 06:05:21 early\n").size()) << early;

  const fs::path path = tmp.dir / "log" / "run.log";
  ASSERT_EQ(setup(path.string()), "");
  testing::internal::CaptureStdout();
  logf("child said {}\n\n", "x");
  const std::string out = testing::internal::GetCapturedStdout();
  // Closing flushes the file, so the read below sees the whole record.
  close();
  std::ifstream in(path);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, out);
  const auto rec = nlohmann::json::parse(out);
  EXPECT_EQ(rec["msg"], "child said x\n") << "one trailing line break dropped";
  EXPECT_EQ(rec["level"], "INFO");

  // A file that cannot be opened: the reason, and records on standard output only.
  std::ofstream(tmp.dir / "blocker") << "";
  // No file can be created below a regular file, whatever the user's rights, so this fails for
  // root too.
  EXPECT_NE(setup((tmp.dir / "blocker" / "x.log").string()), "");
  close();
}

TEST(RootDir, FromProgramPath) {
  TempDir tmp;
  fs::create_directories(tmp.dir / "bin");
  std::ofstream(tmp.dir / "bin" / "prog") << "";
  fs::permissions(tmp.dir / "bin" / "prog", fs::perms::owner_all);
  // Copied into a string, because setenv() may invalidate the pointer that getenv() returned.
  std::string old_path = ::getenv("PATH");
  ::setenv("PATH", ("/nonexistent:" + (tmp.dir / "bin").string()).c_str(), 1);
  EXPECT_EQ(root_dir("prog"), (tmp.dir / "bin").string());
  EXPECT_EQ(root_dir("no-such-prog"), "");
  ::setenv("PATH", old_path.c_str(), 1);

  // "." and "x/.." drop out, leaving /opt/k/kestrumdeamon, whose last component is then removed.
  EXPECT_EQ(root_dir("/opt/k/./x/../kestrumdeamon"), "/opt/k");
  EXPECT_EQ(root_dir("./kestrumdeamon"), fs::current_path().string());

  struct Case {
    const char* rel;
    const char* want;
  } joins[] = {{"./config/app.yaml", "/r/config/app.yaml"},
               {"/log/a.log", "/r/log/a.log"},
               {"hub/kestrum-hub", "/r/hub/kestrum-hub"},
               {"", "/r"}};
  for (const auto& j : joins) EXPECT_EQ(join_root("/r", j.rel), j.want) << j.rel;
}
