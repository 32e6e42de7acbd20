// The loader's typed errors; `what` carries the text the agent logs.
#pragma once

#include <stdexcept>
#include <string>

namespace rll::exception {

class rll_exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The name of the symbol that was asked for.
class symbol_not_found : public rll_exception {
 public:
  using rll_exception::rll_exception;
};

/// The path that was asked for.
class library_already_loaded : public rll_exception {
 public:
  using rll_exception::rll_exception;
};

/// The dynamic loader's error text, or "Unknown Error." when it gave none.
class library_loading_error : public rll_exception {
 public:
  explicit library_loading_error(const std::string& text)
      : rll_exception(text.empty() ? "Unknown Error." : text) {}
};

class library_not_loaded : public rll_exception {
 public:
  library_not_loaded()
      : rll_exception("A shared_library has not been loaded with content before use.") {}
};

}  // namespace rll::exception
