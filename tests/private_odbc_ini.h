// A private directory for the installer library's files: ODBCSYSINI and ODBCINI point into it
// for the life of the process, so that data sources are read from the odbc.ini written there.
// The library caches what it has read, so the file is written before anything asks for a
// profile string (from a global's constructor, or before the first connection).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class private_odbc_ini {
 public:
  explicit private_odbc_ini(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  }
  private_odbc_ini(const private_odbc_ini&) = delete;
  private_odbc_ini& operator=(const private_odbc_ini&) = delete;
  ~private_odbc_ini() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void write(const std::string& contents) const { std::ofstream(dir / "odbc.ini") << contents; }

  std::filesystem::path dir;
};
