// Tracing to a log file, standard error or the process-wide memory ring.
#pragma once

#include <cstdarg>
#include <source_location>
#include <string>
#include <string_view>

#include <mutex>

struct handle_header;

// Where a connection's lines go: its log file (empty: standard error) and the lock its
// environment holds for writing. Its statements and descriptors write through the same sink;
// every handle that may log points at one.
struct log_sink {
  std::string file_name;  // at most 259 bytes
  std::mutex* lock = nullptr;
};

enum log_level : int {
  LOG_ENTRY = 0x01,
  LOG_EXIT = 0x02,
  LOG_DETAIL = 0x04,
  LOG_ERROR = 0x08,
  LOG_PKTDUMP = 0x10,
  LOG_CONTINUATION = 0x1000,
};

inline constexpr int LOG_MODE_PER_PROCESS = 0x20;
inline constexpr int LOG_MODE_MEMORY = 0x40;
inline constexpr int LOG_ALL_LEVELS = 0x1F;

// One line. `handle` is any handle record (null and environments never log).
void log_msg(const handle_header* handle, const char* source_file, int source_line, int level,
             const char* format, ...);
// A line followed by a hex dump of `size` bytes (-3: up to the terminator).
void log_string(const handle_header* handle, const char* source_file, int source_line,
                int level, const void* data, long size, const char* format, ...);
// A line followed by a hex dump of `size` bytes sent to or received from the server.
void log_pkt(const handle_header* handle, const char* source_file, int source_line, int level,
             const void* data, long size, const char* format, ...);

void my_log_mem_msg(const handle_header* handle, const char* source_file, int source_line,
                    int level, const char* format, va_list args);
void my_log_mem_string(const handle_header* handle, const char* source_file, int source_line,
                       int level, const void* data, long size, const char* format,
                       va_list args);
void my_log_mem_pkt(const handle_header* handle, const char* source_file, int source_line,
                    int level, const void* data, long size, const char* format, va_list args);

// The calling thread's identifier, as log lines print it.
unsigned long my_getpid();
// What log lines show in place of a password.
std::string mask_password(std::string_view password);
// Writes the memory ring out (also requested by SIGUSR1).
void dump_memory_log();
const char* handle_label(const void* handle);
const char* level_label(int level);
// The file that lines written through `sink` with these flags go to ("" for standard error).
std::string log_target_name(const log_sink& sink, int flags);
// Closes every log file kept open; called when the last environment goes away.
void close_log_files();

