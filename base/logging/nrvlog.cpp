// The exported logging calls. Every output call and every option parse holds
// the facility's lock for its whole duration; the settings themselves are read
// without it because another process may change them at any time.
#include "kestrum/nrvlog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "facility.h"
#include "log_format.h"
#include "log_options.h"

namespace kestrum::logging {

Facility& facility() {
  // Created on first use and never deleted, so exit handlers and late destructors that still log
  // find it intact.
  static auto* instance = new Facility();
  return *instance;
}

namespace {

const NrvLogConf& settings() { return *facility().conf; }

// Takes the lock itself, so it must not be called with the lock held. The settings and the
// initialised flag stay as they are: a later NrvLog_Init returns at once.
void close_all() {
  Facility& f = facility();
  std::lock_guard<std::mutex> lock(f.lock);
  f.roll.RollFile_Close();
  f.document = nullptr;
}

// Formats in two passes: the first measures, the second fills. The measuring pass runs on a copy
// because vsnprintf uses up the va_list it is given. "hello %d" with 42 measures 8, and the
// terminator of the second pass lands on the string's own. A formatting error (n below 0) gives an
// empty message.
std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// Callers hold the lock.
void print_record(Facility& f, const std::string& m, int level, int colour, const CallSite& site) {
  const NrvLogConf& conf = *f.conf;
  std::string out;
  append_dynamic(out, m, level,
                 DynamicStyle{conf.dynamic_info != 0, conf.dynamic_gray != 0, colour}, site,
                 f.record_time.GetNowTimeString());
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Stdout is fully buffered when it is a pipe or a file; without the flush a record would appear
  // late, or be lost in a crash.
  std::fflush(stdout);
}

void write_record(Facility& f, const std::string& m, int level, const char* open_mark,
                  const char* close_mark, const CallSite& site) {
  const NrvLogConf& conf = *f.conf;
  std::string out;
  append_static(out, m, level,
                StaticStyle{conf.static_info != 0, conf.static_gray != 0, open_mark, close_mark},
                site, f.record_time.GetNowTimeString());
  // The roll gets the current settings with every record, which is how a change made by another
  // process reaches the log file.
  f.roll.write(conf, out);
}

// The caller holds the lock. The roll is refreshed after parsing so that it works from the new
// values.
void parse_own(std::vector<std::string> words) {
  Facility& f = facility();
  parse_options(std::move(words), f.conf, f.document);
  f.roll.RollFile_RefreshConfigure(*f.conf);
}

}  // namespace
}  // namespace kestrum::logging

using namespace kestrum::logging;

extern "C" {

void NrvLog_Init(void) {
  Facility& f = facility();
  {
    std::lock_guard<std::mutex> lock(f.lock);
    // A child made by fork inherits this flag and the mapping, so it returns here and goes on
    // using its parent's segment.
    if (f.initialised) return;
    f.initialised = true;
    const int pid = static_cast<int>(::getpid());
    // Without a segment the process keeps logging with its local defaults.
    if (NrvLogConf* shared = mountKeyMemory(segment_key(pid))) {
      // A new segment is zero-filled, so its pid 0 differs and the defaults are written. A segment
      // that already carries this pid keeps its settings.
      if (shared->pid != pid) reset_defaults(*shared, pid);
      f.conf = shared;
    } else {
      f.local.pid = pid;
    }
    f.roll.RollFile_RefreshConfigure(*f.conf);
  }
  // Reached by the first call alone, so close_all is registered once.
  std::atexit(close_all);
}

void NrvLog_Default(const char* options) {
  std::lock_guard<std::mutex> lock(facility().lock);
  // Null counts as an empty line, which still yields the leading word "NrvLog" in the place of a
  // program name.
  parse_own(split_option_line(options != nullptr ? options : ""));
}

void NrvLog_Arg(int argc, char** argv) {
  std::lock_guard<std::mutex> lock(facility().lock);
  parse_own(std::vector<std::string>(argv, argv + argc));
}

// Starts without a record, even in a process that has settings of its own, so a -p must come
// first. The roll is not refreshed, because the settings changed here are those of the process
// named by -p.
void NrvLog_Control(int argc, char** argv) {
  Facility& f = facility();
  std::lock_guard<std::mutex> lock(f.lock);
  parse_options(std::vector<std::string>(argv, argv + argc), nullptr, f.document);
}

void NrvLog_Uninit(void) { close_all(); }

// True when neither output wants the level. With both levels at 5, level 6 gives 1 and level 5
// gives 0. The hide list is not consulted, so a level hidden from the console still counts as
// wanted.
int NrvLog_AllNone(const char*, int level) {
  return settings().dynamic_level < level && settings().static_level < level;
}

int NrvLog_Static_Is_On(const char*, int level) { return settings().static_level >= level; }

int NrvLog_Dynamic_Is_On(const char*, int level) { return settings().dynamic_level >= level; }

int NrvLog_Dynamic_Is_Hiden(const char*, int level) { return NrvLog_Configure_Is_Hiden(level); }

// Tests neither the level nor the hide list; callers that want filtering ask the Is_On and
// Is_Hiden calls beforehand.
void NrvLog_VPrint(const char*, int level, int colour, const char* file, const char* func,
                   const char* line, const char*, const char* format, va_list args) {
  Facility& f = facility();
  std::lock_guard<std::mutex> lock(f.lock);
  print_record(f, vformat(format, args), level, colour, CallSite{file, func, line});
}

void NrvLog_VWrite(const char*, int level, const char* open_mark, const char* close_mark,
                   const char* file, const char* func, const char* line, const char*,
                   const char* format, va_list args) {
  Facility& f = facility();
  std::lock_guard<std::mutex> lock(f.lock);
  write_record(f, vformat(format, args), level, open_mark, close_mark, CallSite{file, func, line});
}

void NrvLog_VPrintAndWrite(const char*, int level, int colour, const char* open_mark,
                           const char* close_mark, const char* file, const char* func,
                           const char* line, const char*, const char* format, va_list args) {
  Facility& f = facility();
  std::lock_guard<std::mutex> lock(f.lock);
  // Formatted once for both outputs, since the va_list cannot be walked a second time. One lock
  // spans both, so file and console keep the same order of records.
  const std::string m = vformat(format, args);
  const CallSite site{file, func, line};
  write_record(f, m, level, open_mark, close_mark, site);
  print_record(f, m, level, colour, site);
}

void NrvLog_Print(const char* logger, int level, int colour, const char* file, const char* func,
                  const char* line, const char* level_name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The called function uses args up; afterwards nothing but va_end may be done with it.
  NrvLog_VPrint(logger, level, colour, file, func, line, level_name, format, args);
  va_end(args);
}

void NrvLog_Write(const char* logger, int level, const char* open_mark, const char* close_mark,
                  const char* file, const char* func, const char* line, const char* level_name,
                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  NrvLog_VWrite(logger, level, open_mark, close_mark, file, func, line, level_name, format, args);
  va_end(args);
}

void NrvLog_PrintAndWrite(const char* logger, int level, int colour, const char* open_mark,
                          const char* close_mark, const char* file, const char* func,
                          const char* line, const char* level_name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  NrvLog_VPrintAndWrite(logger, level, colour, open_mark, close_mark, file, func, line,
                        level_name, format, args);
  va_end(args);
}

}  // extern "C"

int NrvLog_Static_Is_Gray_Mode(const char*) { return settings().static_gray; }
int NrvLog_Static_Info_Is_On(const char*) { return settings().static_info; }
int NrvLog_Dynamic_Is_Gray_Mode(const char*) { return settings().dynamic_gray; }
int NrvLog_Dynamic_Info_Is_On(const char*) { return settings().dynamic_info; }
int NrvLog_Configure_GetPid() { return settings().pid; }
int NrvLog_Configure_GetStaticLevel() { return settings().static_level; }
int NrvLog_Configure_GetStaticGray() { return settings().static_gray; }
int NrvLog_Configure_GetStaticInfo() { return settings().static_info; }
int NrvLog_Configure_GetDynamicLevel() { return settings().dynamic_level; }
int NrvLog_Configure_GetDynamicGray() { return settings().dynamic_gray; }
int NrvLog_Configure_GetDynamicInfo() { return settings().dynamic_info; }
// Points into the live record, not at a copy: the text changes under the caller when options are
// parsed or another process writes the segment.
const char* NrvLog_Configure_GetPath() { return settings().path; }
int NrvLog_Configure_GetLimit() { return settings().limit; }
int NrvLog_Configure_GetFiles() { return settings().files; }
const char* NrvLog_Configure_Name() { return settings().template_name; }
int NrvLog_Configure_Hide_Enable() { return settings().hide[0] != '\0'; }
int NrvLog_Configure_Is_Hiden(int level) {
  // The list is text with one digit per level, so levels outside 0 to 9 cannot be named in it and
  // are never hidden. With "1,3,5", level 3 matches the character '3'; the commas match no level.
  if (level < 0 || level > 9 || settings().hide[0] == '\0') return 0;
  for (const char* c = settings().hide; *c != '\0'; ++c)
    if (*c == '0' + level) return 1;
  return 0;
}
