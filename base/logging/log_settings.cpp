#include "log_settings.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace kestrum::logging {

key_t segment_key(int pid) {
  return static_cast<key_t>(static_cast<uint32_t>(0x20150707) - static_cast<uint32_t>(pid));
}

void set_text(char (&field)[kTextField], std::string_view text) {
  const std::size_t n = std::min(text.size(), kTextField - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, kTextField - n);
}

void reset_defaults(NrvLogConf& conf, int pid) {
  conf.pid = pid;
  conf.reserved = 0;
  conf.limit = 102400;
  conf.files = 100;
  set_text(conf.path, "./logs");
  conf.static_level = 5;
  conf.static_info = 1;
  conf.static_gray = 0;
  conf.dynamic_level = 5;
  conf.dynamic_info = 0;
  conf.dynamic_gray = 0;
  set_text(conf.hide, "");
}

NrvLogConf default_conf(int pid) {
  NrvLogConf conf{};
  reset_defaults(conf, pid);
  return conf;
}

int32_t clamp_files(long files) {
  if (files < 0) return 2;
  if (files > 200) return 200;
  return static_cast<int32_t>(files);
}

namespace {

// The settings choose the folders the process writes and prunes (as root, for
// the agent), so the segment is its owner's alone: created 0600, and an
// existing one is used only when this user owns it, tightened to 0600.
constexpr int kSegmentMode = 0600;

bool owned_by_us(int id) {
  shmid_ds ds{};
  if (shmctl(id, IPC_STAT, &ds) != 0) return false;
  if (ds.shm_perm.uid != ::geteuid() || ds.shm_perm.cuid != ::geteuid()) return false;
  if ((ds.shm_perm.mode & 0777) != kSegmentMode) {
    ds.shm_perm.mode = kSegmentMode;
    if (shmctl(id, IPC_SET, &ds) != 0) return false;
  }
  return true;
}

}  // namespace

NrvLogConf* mountKeyMemory(key_t key, std::size_t size) {
  // Attachments live as long as the process; one per key.
  static std::mutex mutex;
  static auto* attached = new std::map<key_t, NrvLogConf*>();
  std::lock_guard<std::mutex> lock(mutex);
  if (auto found = attached->find(key); found != attached->end()) return found->second;

  void* memory = nullptr;
  if (key != kNoKey) {
    int id = shmget(key, size, IPC_CREAT | IPC_EXCL | kSegmentMode);
    if (id >= 0) {
      memory = shmat(id, nullptr, 0);
      if (memory != reinterpret_cast<void*>(-1)) std::memset(memory, 0, size);
    } else {
      id = shmget(key, size, 0);
      if (id >= 0 && owned_by_us(id)) memory = shmat(id, nullptr, 0);
    }
  }
  if (memory == nullptr || memory == reinterpret_cast<void*>(-1)) {
    std::printf("<%s,%s,%d> key:%08X failed\n", __FILE__, "mountKeyMemory", __LINE__,
                static_cast<unsigned>(key));
    return nullptr;
  }
  auto* conf = static_cast<NrvLogConf*>(memory);
  (*attached)[key] = conf;
  return conf;
}

}  // namespace kestrum::logging
