// Sets (or unsets) LANG for the life of a test and puts the previous value back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class lang_guard {
 public:
  // nullptr: LANG unset.
  explicit lang_guard(const char* value) {
    if (const char* old = std::getenv("LANG")) saved_ = old;
    set(value);
  }
  lang_guard(const lang_guard&) = delete;
  lang_guard& operator=(const lang_guard&) = delete;
  ~lang_guard() { set(saved_ ? saved_->c_str() : nullptr); }

 private:
  static void set(const char* value) {
    if (value != nullptr)
      setenv("LANG", value, 1);
    else
      unsetenv("LANG");
  }
  std::optional<std::string> saved_;
};
