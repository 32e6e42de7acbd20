// kestrum-journal: what the feature scripts call (through kestrum-journal.sh)
// to put a before-image under the change that runs them.
//
//   kestrum-journal keep ENTRY PATH...           files about to change or go
//   kestrum-journal keep-key ENTRY KIND NAME [VALUE]  a key's value (none: unset)
//   kestrum-journal script-start ENTRY PID NAME  a script begins changing things
//   kestrum-journal script-done ENTRY PID        ... and ended
//
// The journal is in $KESTRUM_STATE_DIR (default <sysroot>/var/lib/kestrum).
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "journal.h"

namespace {

std::int64_t number(const std::string& text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
    throw kestrum::journal::Error("not an entry or process number: " + text);
  return value;
}

int usage() {
  std::fputs("usage: kestrum-journal keep ENTRY PATH...\n"
             "       kestrum-journal keep-key ENTRY KIND NAME [VALUE]\n"
             "       kestrum-journal script-start ENTRY PID NAME\n"
             "       kestrum-journal script-done ENTRY PID\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return usage();
  ::umask(077);
  try {
    const std::string& verb = args[0];
    const std::int64_t entry = number(args[1]);
    kestrum::journal::Journal journal(kestrum::journal::state_dir());
    if (verb == "keep" && args.size() >= 3) {
      for (std::size_t i = 2; i < args.size(); ++i) journal.keep_file(entry, args[i]);
    } else if (verb == "keep-key" && (args.size() == 4 || args.size() == 5)) {
      std::optional<std::string> value;
      if (args.size() == 5) value = args[4];
      journal.keep_key(entry, args[2], args[3], value);
    } else if (verb == "script-start" && args.size() == 4) {
      journal.script_started(entry, static_cast<pid_t>(number(args[2])), args[3]);
    } else if (verb == "script-done" && args.size() == 3) {
      journal.script_done(entry, static_cast<pid_t>(number(args[2])));
    } else {
      return usage();
    }
  } catch (const kestrum::journal::Error& e) {
    std::fprintf(stderr, "kestrum-journal: %s\n", e.what());
    return 1;
  }
  return 0;
}
