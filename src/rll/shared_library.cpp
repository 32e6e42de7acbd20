/*
 * Wraps dlopen, dlsym and dlclose behind one static mutex. A non-null handle_ marks the loaded
 * state, which load sets, both look-ups test and unload clears.
 */
#include "shared_library.h"

#include <dlfcn.h>

namespace rll {

std::mutex shared_library::_mutex;

void shared_library::load(const std::string& path, int unix_flags) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (handle_ != nullptr) throw exception::library_already_loaded(path);
  handle_ = ::dlopen(path.c_str(), unix_flags);
  if (handle_ == nullptr) {
    const char* error = ::dlerror();
    throw exception::library_loading_error(error != nullptr ? error : "");
  }
  // Reached only after dlopen succeeded, so a failed load records no path.
  path_ = path;
}

void shared_library::unload() {
  std::lock_guard<std::mutex> lock(_mutex);
  // A repeated unload, or one without a load, skips dlclose.
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

void* shared_library::get_symbol(const std::string& name) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (handle_ == nullptr) throw exception::library_not_loaded();
  ::dlerror();  // clear a stale error so the one read below is this look-up's
  void* symbol = ::dlsym(handle_, name.c_str());
  // A symbol's value may itself be null, so the error text decides, not the pointer.
  const char* error = ::dlerror();
  if (error != nullptr && *error != '\0') throw exception::symbol_not_found(name);
  return symbol;
}

void* shared_library::get_symbol_fast(const std::string& name) noexcept {
  std::lock_guard<std::mutex> lock(_mutex);
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name.c_str());
}

}  // namespace rll
