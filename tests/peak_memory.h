// The process's peak resident set, for tests and programs that bound memory.
#pragma once

#include <fstream>
#include <string>

// VmHWM from /proc/self/status, in KiB; -1 when it cannot be read.
inline long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
