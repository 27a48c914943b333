/*
 * Formats trace lines for handles and sends each one either straight to a log file (or standard
 * error) or into a process-wide ring of lines in memory that is written out later. The public
 * entry points check the handle's sink and flags, serve any pending SIGUSR1 dump request, then
 * build a header with thread id, time, source position, handle and level, add the formatted text
 * and, for string and packet records, a hex dump. Log files stay open in a name-keyed map and are
 * reopened when the file on disk is replaced. The ring is allocated on its first line, remembers
 * the log target of the first sink that wrote to it, and is written out on an error line, on
 * SIGUSR1 or through dump_memory_log. One mutex guards the file map, another the ring, and a
 * sink's own lock keeps file writes from interleaving.
 */
#include "log.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "format.h"
#include "handle_header.h"
#include "trace.h"

namespace {

constexpr int line_room = 2048;
// The ring keeps at most ring_slots - 1 lines: the write that makes the next-write index meet the
// oldest index drops the oldest line.
constexpr std::size_t ring_slots = 100000;

// Log files stay open for the life of the process (or until the last environment goes away);
// every line is flushed, so the file holds the same bytes as if it were reopened per line.
struct open_files {
  std::mutex mutex;
  std::map<std::string, FILE*> files;
};

open_files& log_files() {
  static open_files f;
  return f;
}

FILE* file_for(const std::string& name) {
  auto& f = log_files();
  std::lock_guard lock(f.mutex);
  auto it = f.files.find(name);
  if (it != f.files.end()) {
    // A file that was removed or rotated away is opened again under its name.
    struct stat by_name {}, by_handle {};
    // The cached FILE is kept only if the name still resolves to the same device and inode as the
    // open descriptor; a failed stat (file deleted) or a different inode (file rotated) falls
    // through to a reopen.
    if (stat(name.c_str(), &by_name) == 0 && fstat(fileno(it->second), &by_handle) == 0 &&
        by_name.st_dev == by_handle.st_dev && by_name.st_ino == by_handle.st_ino)
      return it->second;
    std::fclose(it->second);
    f.files.erase(it);
  }
  // Append mode puts every write at the current end of file even if another process appends too.
  // On failure the name is left out of the map, so the next line tries to open it again.
  FILE* fp = std::fopen(name.c_str(), "a+");
  if (fp == nullptr) return nullptr;
  f.files.emplace(name, fp);
  return fp;
}

std::string per_process_name(const std::string& base) {
  char suffix[64];
  // Both ids are printed as fixed-width hex, e.g. process 0x1A2B gives a suffix starting
  // ".00001A2B.", so names from different processes and threads never collide.
  std::snprintf(suffix, sizeof suffix, ".%08X.%08lX", static_cast<unsigned>(getpid()),
                my_getpid());
  return base + suffix;
}

std::string target_name(const std::string& base, int flags) {
  // An empty base means standard error, and no per-process suffix is added to it.
  if (base.empty()) return {};
  return (flags & LOG_MODE_PER_PROCESS) != 0 ? per_process_name(base) : base;
}

bool wanted(int flags, int level) {
  // Continuation lines have no bit of their own and follow the DETAIL bit. For flags 0x0C
  // (DETAIL|ERROR), LOG_ERROR passes, LOG_ENTRY (0x01) does not, and continuations pass.
  if (level == LOG_CONTINUATION) return (flags & LOG_DETAIL) != 0;
  return (level & flags) != 0;
}

// The memory ring: process-wide, under one process-wide mutex.
struct memory_ring {
  std::mutex mutex;
  // The slots stay unallocated until the first line, so a process that never logs to memory never
  // pays for them; a non-empty vector also marks that the SIGUSR1 handler is installed.
  std::vector<std::string> slots;  // empty until first use
  std::size_t first = 0;           // next slot to write
  std::size_t last = 0;            // oldest slot
  // Set once, from the first sink that wrote to the ring, and never changed afterwards; every
  // later dump goes to that target whichever connection triggered it.
  bool have_target = false;
  std::string target_base;  // log file of the connection that first wrote here
  int target_flags = 0;
};

memory_ring& ring() {
  static memory_ring r;
  return r;
}

std::atomic<bool> dump_requested{false};

// The handler only sets a flag, because locking a mutex or writing a file is not allowed inside a
// signal handler; the dump itself happens at the next logged line that checks the flag.
void on_sigusr1(int) { dump_requested.store(true); }

void install_dump_handler() {
  struct sigaction action {};
  action.sa_handler = on_sigusr1;
  sigemptyset(&action.sa_mask);
  // SA_RESTART keeps system calls interrupted by the signal from failing with EINTR elsewhere in
  // the process.
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

// Adds one line; the caller holds the ring's mutex.
void ring_add(memory_ring& r, const log_sink* sink, int flags, std::string line) {
  if (r.slots.empty()) {
    r.slots.resize(ring_slots);
    r.first = r.last = 0;
    if (!r.have_target && sink != nullptr) {
      r.have_target = true;
      r.target_base = sink->file_name;
      r.target_flags = flags;
    }
    install_dump_handler();
  }
  r.slots[r.first] = std::move(line);
  r.first = (r.first + 1) % ring_slots;
  // Meeting the oldest index means the ring is full. Starting from 0/0, the write that wraps the
  // next-write index back to 0 lands on the oldest slot, so that slot is freed and the oldest
  // index moves on.
  if (r.first == r.last) {
    r.slots[r.last].clear();
    // shrink_to_fit releases the dropped line's memory instead of keeping its capacity in the
    // slot.
    r.slots[r.last].shrink_to_fit();
    r.last = (r.last + 1) % ring_slots;
  }
}

std::string banner(const char* title) {
  std::string stars(100, '*');
  std::string blank = "*" + std::string(98, ' ') + "*";
  std::string middle = std::string("*   ") + title;
  // The middle row is padded or cut to 99 characters and closed with '*', so it matches the
  // 100-character star rows; a title longer than 95 characters is truncated.
  middle.resize(99, ' ');
  middle += "*";
  return stars + "\n" + blank + "\n" + middle + "\n" + blank + "\n" + stars + "\n";
}

// Writes the ring out; the caller holds the ring's mutex.
void dump_locked(memory_ring& r) {
  std::string name = r.have_target ? target_name(r.target_base, r.target_flags) : std::string();
  FILE* out = name.empty() ? stderr : file_for(name);
  // If the target cannot be opened the ring is left untouched, so its lines can still go out with
  // a later dump.
  if (out == nullptr) return;
  std::string text = banner("Start of log dump");
  if (!r.slots.empty()) {
    // Walks from the oldest line to the newest, freeing each slot as it is copied, and then resets
    // both indexes so the ring starts empty; the slot vector stays allocated.
    for (std::size_t i = r.last; i != r.first; i = (i + 1) % ring_slots) {
      text += r.slots[i];
      text += '\n';
      r.slots[i].clear();
      r.slots[i].shrink_to_fit();
    }
  }
  r.first = r.last = 0;
  text += banner("End of log dump");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void dump_if_requested() {
  // exchange both reads and clears the flag, so one signal produces exactly one dump even when
  // several threads log at once.
  if (!dump_requested.exchange(false)) return;
  auto& r = ring();
  std::lock_guard lock(r.mutex);
  dump_locked(r);
}

struct line_context {
  const log_sink* sink = nullptr;
  int flags = 0;
};

// The sink of a handle that may log; environments (and handles without one) never do.
bool context_for(const handle_header* handle, line_context& ctx) {
  if (handle == nullptr || handle->type == MY_ENVIRONMENT_HANDLE || handle->sink == nullptr) return false;
  ctx.sink = handle->sink;
  ctx.flags = handle->log_flags;
  return true;
}

std::string header_text(const handle_header* handle, const char* file, int line, int level,
                        bool milliseconds, bool dump_style) {
  char head[line_room];
  struct timeval now {};
  gettimeofday(&now, nullptr);
  // Continuation lines carry only an indent and the level label; outside a dump they also carry
  // the thread id.
  if (level == LOG_CONTINUATION) {
    if (dump_style)
      std::snprintf(head, sizeof head, "\t\t%s ", level_label(level));
    else
      std::snprintf(head, sizeof head, "\t\t[TID=%lX]%s ", my_getpid(), level_label(level));
  } else if (milliseconds) {
    // The memory ring uses millisecond times (tv_usec 123456 prints ".123") and the file path uses
    // microseconds (".123456"). Output longer than line_room is cut by snprintf.
    std::snprintf(head, sizeof head, "TWSQLODBC:[TID=%lX][TIME=%ld.%03d][%s:%d][%p%s]\n\t\t%s ",
                  my_getpid(), static_cast<long>(now.tv_sec),
                  static_cast<int>(now.tv_usec / 1000), file != nullptr ? file : "", line,
                  static_cast<const void*>(handle), handle_label(handle), level_label(level));
  } else {
    std::snprintf(head, sizeof head, "TWSQLODBC:[TID=%lX][TIME=%ld.%06ld][%s:%d][%p%s]\n\t\t%s ",
                  my_getpid(), static_cast<long>(now.tv_sec), static_cast<long>(now.tv_usec),
                  file != nullptr ? file : "", line, static_cast<const void*>(handle),
                  handle_label(handle), level_label(level));
  }
  return head;
}

std::string format_line(const handle_header* handle, const char* file, int line, int level,
                        bool milliseconds, bool dump_style, const char* format, va_list args) {
  std::string head = header_text(handle, file, line, level, milliseconds, dump_style);
  char text[line_room];
  // The header is capped at line_room - 1 bytes so that the terminator always fits, and the
  // formatted message gets only the room that is left.
  std::size_t used = std::min(head.size(), static_cast<std::size_t>(line_room - 1));
  std::memcpy(text, head.data(), used);
  text[used] = '\0';
  my_vsprintf(text + used, line_room - static_cast<int>(used), format != nullptr ? format : "",
              args);
  return text;
}

// Bytes 0x20 to 0x7E are shown as themselves and every other byte as '.'.
char printable(unsigned char c) { return (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.'; }

// The rows of a hex dump: 16 "%02X " groups, two spaces and the 16 characters, the last row
// padded with three spaces per missing byte.
std::vector<std::string> dump_rows(const unsigned char* data, std::size_t size) {
  std::vector<std::string> rows;
  for (std::size_t start = 0; start < size; start += 16) {
    std::size_t n = std::min<std::size_t>(16, size - start);
    std::string row;
    char group[4];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(group, sizeof group, "%02X ", data[start + i]);
      row += group;
    }
    // The last row is padded with three spaces per missing byte so its character column lines up:
    // for 20 bytes the second row holds 4 groups followed by 36 spaces.
    if (n < 16) row.append((16 - n) * 3, ' ');
    row += "  ";
    for (std::size_t i = 0; i < n; ++i) row += printable(data[start + i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string file_dump(const unsigned char* data, std::size_t size) {
  const std::string indent(10, ' ');
  std::string out = "\n" + indent;
  auto rows = dump_rows(data, size);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += rows[r];
    // A full row is followed by a newline and the indent for the next row, and a partial last row
    // only by a newline. For 20 bytes: row one, newline and indent, row two, newline, then the
    // closing newline.
    bool full = (r + 1) * 16 <= size;
    out += full ? "\n" + indent : "\n";
  }
  out += "\n";
  return out;
}

void write_file_line(const line_context& ctx, const std::string& text) {
  std::unique_lock<std::mutex> sink_lock;
  // The lock is taken only when the sink has one, and it is held across choosing the file and
  // writing, so lines from handles sharing a sink come out whole and in order.
  if (ctx.sink->lock != nullptr) sink_lock = std::unique_lock<std::mutex>(*ctx.sink->lock);
  std::string name = target_name(ctx.sink->file_name, ctx.flags);
  FILE* out = name.empty() ? stderr : file_for(name);
  if (out == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void mem_add_lines(const line_context& ctx, std::vector<std::string> lines, bool dump_after) {
  auto& r = ring();
  std::lock_guard lock(r.mutex);
  // Every line of one record goes in under a single lock, so a message and its dump rows stay
  // contiguous in the ring.
  for (auto& l : lines) ring_add(r, ctx.sink, ctx.flags, std::move(l));
  if (dump_after) dump_locked(r);
}

long resolve_size(const void* data, long size) {
  if (data == nullptr) return 0;
  // SQL_NTS measures up to the terminator; any other negative size dumps nothing.
  if (size == SQL_NTS) return static_cast<long>(std::strlen(static_cast<const char*>(data)));
  return size < 0 ? 0 : size;
}

void log_with_dump(const handle_header* handle, const char* file, int line, int level,
                   const void* data, long size, const char* format, va_list args,
                   bool resolve_nts) {
  line_context ctx;
  // String and packet dumps depend only on the PKTDUMP bit of the handle's flags, whatever level
  // is passed.
  if (!context_for(handle, ctx) || (ctx.flags & LOG_PKTDUMP) == 0) return;
  dump_if_requested();
  if ((ctx.flags & LOG_MODE_MEMORY) != 0) {
    if (resolve_nts)
      my_log_mem_string(handle, file, line, level, data, size, format, args);
    else
      my_log_mem_pkt(handle, file, line, level, data, size, format, args);
    return;
  }
  // Without NTS resolution a negative size gives n <= 0, and the n > 0 check below then skips the
  // dump.
  long n = resolve_nts ? resolve_size(data, size) : (data != nullptr ? size : 0);
  std::string text = format_line(handle, file, line, level, false, true, format, args);
  text += "\n";
  if (n > 0) text += file_dump(static_cast<const unsigned char*>(data), static_cast<std::size_t>(n));
  write_file_line(ctx, text);
}

void mem_with_dump(const handle_header* handle, const char* file, int line, int level,
                   const void* data, long size, const char* format, va_list args,
                   bool resolve_nts) {
  line_context ctx;
  if (!context_for(handle, ctx) || (ctx.flags & LOG_PKTDUMP) == 0) return;
  long n = resolve_nts ? resolve_size(data, size) : (data != nullptr && size > 0 ? size : 0);
  std::vector<std::string> lines;
  lines.push_back(format_line(handle, file, line, level, true, true, format, args));
  // In the ring the dump is framed by an empty line before and after, and each row is indented by
  // ten spaces.
  if (n > 0) {
    const std::string indent(10, ' ');
    lines.emplace_back();
    for (auto& row : dump_rows(static_cast<const unsigned char*>(data),
                               static_cast<std::size_t>(n)))
      lines.push_back(indent + row);
    lines.emplace_back();
  }
  mem_add_lines(ctx, std::move(lines), false);
}

}  // namespace

const char* source_base_name(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  // For "driver/core/log.cpp" this returns "log.cpp"; a path with no '/' is returned whole.
  return slash != nullptr ? slash + 1 : path;
}

const char* handle_label(const void* handle) {
  if (handle == nullptr) return "";
  switch (static_cast<const handle_header*>(handle)->type) {
    case MY_ENVIRONMENT_HANDLE: return "(ENV)";
    case MY_CONNECTION_HANDLE: return "(CONN)";
    case MY_STATEMENT_HANDLE: return "(STMT)";
    case MY_DESCRIPTOR_HANDLE: return "(DESC)";
    default: return "";
  }
}

const char* level_label(int level) {
  switch (level) {
    case LOG_ENTRY: return "ENTRY:\t";
    case LOG_EXIT: return "EXIT:\t";
    case LOG_DETAIL: return "DETAIL:\t";
    case LOG_ERROR: return "ERROR:\t";
    case LOG_PKTDUMP: return "PKTDUMP:\t";
    case LOG_CONTINUATION: return "+\t";
    default: return "UNKNOWN MODE";
  }
}

std::string mask_password(std::string_view password) {
  // Up to ten characters are masked one for one ("secret" gives "xxxxxx"); anything longer prints
  // ten x's and a '+', so the true length is not shown.
  if (password.size() > 10) return "xxxxxxxxxx+";
  return std::string(password.size(), 'x');
}

std::string log_target_name(const log_sink& sink, int flags) { return target_name(sink.file_name, flags); }

void log_msg(const handle_header* handle, const char* source_file, int source_line, int level,
             const char* format, ...) {
  line_context ctx;
  if (!context_for(handle, ctx) || !wanted(ctx.flags, level)) return;
  dump_if_requested();
  va_list args;
  va_start(args, format);
  // The argument list is consumed exactly once, by whichever path is taken, before va_end.
  if ((ctx.flags & LOG_MODE_MEMORY) != 0) {
    my_log_mem_msg(handle, source_file, source_line, level, format, args);
  } else {
    std::string text =
        format_line(handle, source_file, source_line, level, false, false, format, args);
    text += "\n";
    write_file_line(ctx, text);
  }
  va_end(args);
}

void log_string(const handle_header* handle, const char* source_file, int source_line,
                int level, const void* data, long size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_with_dump(handle, source_file, source_line, level, data, size, format, args, true);
  va_end(args);
}

void log_pkt(const handle_header* handle, const char* source_file, int source_line, int level,
             const void* data, long size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_with_dump(handle, source_file, source_line, level, data, size, format, args, false);
  va_end(args);
}

void my_log_mem_msg(const handle_header* handle, const char* source_file, int source_line,
                    int level, const char* format, va_list args) {
  line_context ctx;
  if (!context_for(handle, ctx) || !wanted(ctx.flags, level)) return;
  std::vector<std::string> lines;
  lines.push_back(format_line(handle, source_file, source_line, level, true, false, format, args));
  // An error line also writes the whole ring out at once, so the lines leading up to the error
  // reach the log.
  mem_add_lines(ctx, std::move(lines), level == LOG_ERROR);
}

void my_log_mem_string(const handle_header* handle, const char* source_file, int source_line,
                       int level, const void* data, long size, const char* format,
                       va_list args) {
  mem_with_dump(handle, source_file, source_line, level, data, size, format, args, true);
}

void my_log_mem_pkt(const handle_header* handle, const char* source_file, int source_line,
                    int level, const void* data, long size, const char* format, va_list args) {
  mem_with_dump(handle, source_file, source_line, level, data, size, format, args, false);
}

void dump_memory_log() {
  // Clearing the flag first stops a pending signal request from producing a second dump at the
  // next line, which would contain only the two banners.
  dump_requested.store(false);
  auto& r = ring();
  std::lock_guard lock(r.mutex);
  dump_locked(r);
}

void close_log_files() {
  auto& f = log_files();
  std::lock_guard lock(f.mutex);
  for (auto& [name, fp] : f.files) std::fclose(fp);
  // After clearing, the next line written to any file opens that file again through file_for.
  f.files.clear();
}
