// The logging state of this process: the lock that serialises every record and
// option parse, the settings record in use, the rolling file and the parsed
// configuration document.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>

#include "log_settings.h"
#include "roll_file.h"

namespace kestrum::logging {

struct Facility {
  std::mutex lock;
  NrvLogConf local = default_conf(-1);
  /// The settings in use: the process's segment once attached, else `local`.
  NrvLogConf* conf = &local;
  RollFile roll;
  nlohmann::json document;
  bool initialised = false;
  TimeText record_time{"\t[%Y/%m/%d %H:%M:%S]"};
};

/// The process's one facility; never destroyed, so detached threads may log
/// until the very end of the process.
Facility& facility();

}  // namespace kestrum::logging
