// The one error type of kestrumctl: a message and the exit status it ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrum::ctl {

/// Exit statuses, the same for every verb (scripts test them).
enum class Exit : int {
  done = 0,
  refused = 1,      // the device (or the hub on its behalf) refused the request
  usage = 2,        // bad command line, file or JSON
  hub_down = 69,    // no hub answers on the configured port
  access = 77,      // the token cannot be read, or the hub does not accept it
};

struct Failure : std::runtime_error {
  Failure(Exit exit, const std::string& message) : std::runtime_error(message), exit(exit) {}
  Exit exit;
};

}  // namespace kestrum::ctl
