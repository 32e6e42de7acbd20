#include "undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <set>

#include "platform.h"
#include "pro_exec.h"

namespace kestrum::journal {

namespace {

bool starts_with(const std::string& text, std::string_view head) {
  return text.compare(0, head.size(), head) == 0;
}

// Writes all of `data` to `fd`.
bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string shown(const std::vector<std::string>& command) {
  std::string out;
  for (const auto& word : command) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Run by undo from the agent's folder, as the user a desktop setting belongs to.
constexpr const char* kRestoreKeyScript = "./scripts/journal_restore_key.sh";

bool is_file(const Image& image) { return image.kind == "file" || image.kind == "large file"; }

// Outputs of the follow-up commands: compiled settings databases, the boot menu.
bool is_derived(const std::string& p) {
  if (p == "/boot/grub/grub.cfg") return true;
  if (starts_with(p, "/etc/dconf/db/")) {
    std::string name = p.substr(std::string_view("/etc/dconf/db/").size());
    return name.find('/') == std::string::npos && name.find('.') == std::string::npos;
  }
  return false;
}

// An active swap file is switched off before it goes.
void swap_off(const std::string& path) {
  std::ifstream swaps(platform::system_path("/proc/swaps"));
  for (std::string line; std::getline(swaps, line);) {
    std::string name = line.substr(0, line.find_first_of(" \t"));
    if (name != path && name != device_path(path)) continue;
    pro_exec::Spawn spawn;
    spawn.path = "swapoff";
    spawn.args = {path};
    try {
      pro_exec::run_to_end(spawn);
    } catch (const std::exception&) {
    }
    return;
  }
}

void put_back(const Image& image, UndoResult& result) {
  const std::string name = device_path(image.target);
  try {
    if (!image.existed) {
      if (image.kind == "large file" || image.after_existed) swap_off(image.target);
      if (::unlink(image.target.c_str()) != 0 && errno != ENOENT)
        throw Error("cannot remove " + name + ": " + std::strerror(errno));
    } else if (image.kind == "large file") {
      throw Error(name + " is not restored: it was too large to keep");
    } else {
      restore_file(image.target, image.before, image.mode, image.uid, image.gid);
    }
    result.restored.push_back(name);
  } catch (const Error& e) {
    result.failures.push_back(e.what());
  }
}

}  // namespace

std::string device_path(const std::string& path) {
  std::string root = platform::system_path("/");
  root.pop_back();  // system_path("/") ends in the "/" it was given
  if (!root.empty() && starts_with(path, root) && path.size() > root.size() &&
      path[root.size()] == '/')
    return path.substr(root.size());
  return path;
}

std::vector<std::vector<std::string>> followups_for(const std::string& p, bool& restart) {
  std::vector<std::vector<std::string>> out;
  if (p == "/etc/default/grub" || starts_with(p, "/etc/default/grub.d/")) {
    out.push_back({"update-grub"});
    restart = true;
  }
  if (starts_with(p, "/etc/initramfs-tools/") || starts_with(p, "/etc/plymouth/") ||
      starts_with(p, "/usr/share/plymouth/")) {
    out.push_back({"update-initramfs", "-u"});
    restart = true;
  }
  if (starts_with(p, "/etc/dconf/")) out.push_back({"dconf", "update"});
  if (starts_with(p, "/etc/usbguard/")) out.push_back({"systemctl", "restart", "usbguard"});
  if (starts_with(p, "/etc/systemd/") || p == "/etc/fstab") out.push_back({"systemctl", "daemon-reload"});
  if (p == "/etc/fstab" || starts_with(p, "/etc/overlayroot") || starts_with(p, "/etc/gdm3/") ||
      starts_with(p, "/etc/default/extlinux") || starts_with(p, "/boot/"))
    restart = true;
  return out;
}

void restore_file(const std::string& given, const std::string& content, mode_t mode, uid_t uid,
                  gid_t gid) {
  // Through a symbolic link to its target, as the write helper wrote it.
  std::string path = given;
  struct stat st {};
  if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(given.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  const std::string folder = path.substr(0, path.rfind('/'));
  std::string tmp = path + ".kestrum-undo.XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw Error("cannot write in " + folder + ": " + std::strerror(errno));
  bool ok = write_all(fd, content) && ::fchmod(fd, mode & 07777) == 0 &&
            (::fchown(fd, uid, gid) == 0 || (errno == EPERM && ::geteuid() != 0)) &&
            ::fchmod(fd, mode & 07777) == 0 && ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    if (ok) saved = errno;
    ::unlink(tmp.c_str());
    throw Error("cannot restore " + device_path(path) + ": " + std::strerror(saved));
  }
  // The rename itself survives a power loss once the folder is synced.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

UndoResult undo(Journal& journal, std::int64_t id, std::int64_t undo_id, bool force) {
  std::optional<Entry> entry = journal.entry(id);
  if (!entry) throw Refused("no entry " + std::to_string(id), {});
  if (entry->outcome == kRunning || entry->outcome == kAccepted)
    throw Refused("entry " + std::to_string(id) + " is still running", {});
  std::vector<Image> images = journal.images(id);
  if (images.empty()) throw Refused("entry " + std::to_string(id) + " changed no file", {});

  // A file that no longer holds what the entry left was changed since: putting
  // the old content back would silently throw that later change away.
  std::vector<std::string> changed;
  for (const auto& image : images) {
    if (!is_file(image)) continue;
    std::string now;
    try {
      now = Journal::state_of(image.target);
    } catch (const Error&) {
      now = "?";
    }
    if (!image.after_state || now != *image.after_state) changed.push_back(device_path(image.target));
  }
  if (!changed.empty() && !force) {
    std::string list;
    for (const auto& path : changed) list += (list.empty() ? "" : ", ") + path;
    throw Refused("changed since entry " + std::to_string(id) + ": " + list +
                      " (force to restore anyway)",
                  changed);
  }

  UndoResult result;
  std::vector<std::vector<std::string>> commands;
  std::set<std::string> seen;
  // What the follow-up commands regenerate is put back after they ran, so it
  // ends byte for byte as it was, and the commands still had their effect.
  std::vector<const Image*> derived;
  for (const auto& image : images) {
    if (is_file(image)) {
      journal.keep_file(undo_id, image.target);
      if (is_derived(device_path(image.target))) {
        derived.push_back(&image);
        continue;
      }
      put_back(image, result);
      for (auto& command : followups_for(device_path(image.target), result.restart_needed))
        if (seen.insert(shown(command)).second) commands.push_back(std::move(command));
    } else if (image.kind == "uboot") {
      // fw_setenv NAME VALUE sets, fw_setenv NAME alone removes.
      std::vector<std::string> command = {"fw_setenv", image.target};
      if (image.existed) command.push_back(image.before);
      pro_exec::Spawn spawn;
      spawn.path = command[0];
      spawn.args.assign(command.begin() + 1, command.end());
      pro_exec::Outcome out;
      try {
        out = pro_exec::run_to_end(spawn);
      } catch (const std::exception& e) {
        result.failures.push_back("fw_setenv " + image.target + ": " + e.what());
        continue;
      }
      if (out.ok()) {
        result.restored.push_back("U-Boot " + image.target);
        result.restart_needed = true;
      } else {
        result.failures.push_back("fw_setenv " + image.target + ": " + out.describe());
      }
    } else if (image.kind == "gsettings") {
      // "USER SCHEMA KEY": set back as that user, on that user's session bus.
      std::istringstream words(image.target);
      std::string user, schema, key;
      words >> user >> schema >> key;
      pro_exec::Spawn spawn;
      spawn.path = "sudo";
      spawn.args = {"-u", user, kRestoreKeyScript, "gsettings", schema, key};
      if (image.existed) spawn.args.push_back(image.before);
      pro_exec::Outcome out;
      try {
        out = pro_exec::run_to_end(spawn);
      } catch (const std::exception& e) {
        result.failures.push_back("gsettings " + schema + " " + key + ": " + e.what());
        continue;
      }
      if (out.ok())
        result.restored.push_back("gsettings " + schema + " " + key);
      else
        result.failures.push_back("gsettings " + schema + " " + key + ": " + out.describe());
    } else {
      result.failures.push_back(image.kind + " key " + image.target + " is not restored by undo");
    }
  }
  for (const auto& command : commands) {
    pro_exec::Outcome out;
    try {
      pro_exec::Spawn spawn;
      spawn.path = command[0];
      spawn.args.assign(command.begin() + 1, command.end());
      spawn.merge_stderr = true;
      out = pro_exec::run_to_end(spawn);
    } catch (const std::exception& e) {
      result.failures.push_back(shown(command) + ": " + e.what());
      continue;
    }
    result.followups.push_back(shown(command));
    if (!out.ok()) result.failures.push_back(shown(command) + ": " + out.describe());
  }
  for (const Image* image : derived) put_back(*image, result);
  return result;
}

}  // namespace kestrum::journal
