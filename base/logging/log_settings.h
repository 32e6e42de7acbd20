// The settings record of one process's logging, which is also the layout of
// the System V shared memory segment through which another process can change
// those settings while the process runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrum::logging {

inline constexpr std::size_t kTextField = 256;

struct NrvLogConf {
  int32_t pid;
  int32_t reserved;
  char config_path[kTextField];
  char template_name[kTextField];
  int32_t limit;
  int32_t files;
  char path[kTextField];
  int32_t static_level;
  int32_t static_info;
  int32_t static_gray;
  int32_t dynamic_level;
  int32_t dynamic_info;
  int32_t dynamic_gray;
  char hide[kTextField];
};

static_assert(sizeof(NrvLogConf) == 1064);
static_assert(offsetof(NrvLogConf, limit) == 520);
static_assert(offsetof(NrvLogConf, path) == 528);
static_assert(offsetof(NrvLogConf, static_level) == 784);
static_assert(offsetof(NrvLogConf, hide) == 808);

inline constexpr key_t kNoKey = static_cast<key_t>(-1);

/// The segment key of a process: 0x20150707 minus its id.
key_t segment_key(int pid);

/// Sets every setting to its default; keeps the configuration path and template name.
void reset_defaults(NrvLogConf& conf, int pid);

/// A record holding only defaults, owned by `pid` (-1: the process-local record).
NrvLogConf default_conf(int pid);

/// Copies at most 255 characters of `text` into a fixed field, zero-terminated.
void set_text(char (&field)[kTextField], std::string_view text);

/// Attaches the segment for `key`, creating it zero-filled when new. Each key is
/// attached once per process. Prints a diagnostic and returns null on failure.
NrvLogConf* mountKeyMemory(key_t key, std::size_t size = sizeof(NrvLogConf));

/// Clamps a maximum number of files: below 0 becomes 2, above 200 becomes 200.
int32_t clamp_files(long files);

}  // namespace kestrum::logging
