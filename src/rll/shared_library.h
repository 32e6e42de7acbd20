// One dynamically loaded library: load, look symbols up, unload. One lock for
// all instances serialises the dynamic loader calls, so the loader's error
// text read after a call belongs to that call.
#pragma once

#include <mutex>
#include <string>

#include "exceptions.h"
#include "loader_flags.h"

namespace rll {

class shared_library {
 public:
  shared_library() = default;
  shared_library(const shared_library&) = delete;
  shared_library& operator=(const shared_library&) = delete;
  virtual ~shared_library() { unload(); }

  /// Throws library_already_loaded or library_loading_error.
  void load(const std::string& path, int unix_flags);
  void load(const std::string& path, const loader_flags& flags) {
    load(path, flags.get_unix_flags());
  }
  void load(const std::string& path) { load(path, loader_flags()); }
  void unload();
  bool is_loaded() const { return handle_ != nullptr; }

  /// Throws library_not_loaded or symbol_not_found.
  void* get_symbol(const std::string& name);
  /// Null when nothing is loaded or the symbol is missing; never throws.
  void* get_symbol_fast(const std::string& name) noexcept;

  const std::string& get_path() const { return path_; }
  void* get_platform_handle() const { return handle_; }
  static const char* get_platform_suffix() { return ".so"; }

 private:
  static std::mutex _mutex;
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace rll
