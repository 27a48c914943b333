// Log lines, hex dumps, per-process files and the memory ring.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "diag.h"
#include "handles.h"
#include "log.h"
#include "protocol_state.h"

namespace {

// Reads the whole file as raw bytes. A file that was never created reads as an empty string, and
// the tests below use that to assert that nothing was written.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The process id keeps separate runs of this test binary that share the temp directory out of each
// other's files. The stem keeps the tests apart within one run.
std::string temp_name(const std::string& stem) {
  return ::testing::TempDir() + "corrimar-" + stem + "-" + std::to_string(getpid()) + ".log";
}

// Members initialise in declaration order, so the environment exists before the connection is made
// from it. The connection already has its protocol state when the constructor sets the log mask
// and file.
struct logging_connection {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  logging_connection(int flags, const std::string& file) {
    conn->log_flags = flags;
    conn->log.file_name = file;
    // Removing the file first means every later read sees only what this test logged.
    std::remove(file.c_str());
  }
  ~logging_connection() { release_environment(env); }
};

// Each search restarts one character past the previous match, so overlapping matches count: "aaa"
// holds "aa" twice.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST(Log, LineAndHexDumpInTheFile) {
  std::string file = temp_name("dump");
  logging_connection c(LOG_ALL_LEVELS, file);
  log_msg(c.conn, "unit.cpp", 42, LOG_ENTRY, "SQLFreeStmt: statement_handle=%p, option=%d",
          static_cast<void*>(nullptr), 3);
  // Twenty bytes make one full 16-byte dump line and a second line of 4. The length is passed
  // explicitly so the literal's closing NUL is not dumped.
  const char data[] = "0123456789ABCDEF\x01\x02xy";  // 20 bytes
  log_pkt(c.conn, "unit.cpp", 43, LOG_PKTDUMP, data, 20, "Sending %d bytes", 20);
  std::string text = read_file(file);

  EXPECT_NE(text.find("TWSQLODBC:[TID="), std::string::npos);
  char handle_part[64];
  // The expected prefix is formatted with the same %p as the record, so it matches whatever
  // address the connection has in this run.
  std::snprintf(handle_part, sizeof handle_part, "[unit.cpp:42][%p(CONN)]\n\t\tENTRY:\t ",
                static_cast<void*>(c.conn));
  EXPECT_NE(text.find(handle_part), std::string::npos) << text;
  EXPECT_NE(text.find("SQLFreeStmt: statement_handle=(nil), option=3\n"), std::string::npos);
  // A dump line is ten spaces, three characters per byte, two spaces, then the bytes as text with
  // non-printable ones shown as dots. The short last line pads its 12 missing bytes with 12 × 3 =
  // 36 spaces so its text column lines up with the full line above.
  const std::string dump =
      "PKTDUMP:\t Sending 20 bytes\n"
      "\n          "
      "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46   0123456789ABCDEF\n          "
      "01 02 78 79 " + std::string(12 * 3, ' ') + "  ..xy\n"
      "\n";
  EXPECT_NE(text.find(dump), std::string::npos) << text;
}

TEST(Log, LevelsAreFilteredByTheHandleMask) {
  std::string file = temp_name("filter");
  logging_connection c(LOG_ERROR, file);
  log_msg(c.conn, "f.cpp", 1, LOG_ENTRY, "entry line");
  log_msg(c.conn, "f.cpp", 2, LOG_ERROR, "error line");
  log_msg(c.conn, "f.cpp", 3, LOG_CONTINUATION, "continuation line");
  log_pkt(c.conn, "f.cpp", 4, LOG_ERROR, "abc", 3, "dump line");
  std::string text = read_file(file);
  EXPECT_EQ(text.find("entry line"), std::string::npos);
  EXPECT_NE(text.find("ERROR:\t error line"), std::string::npos);
  EXPECT_EQ(text.find("continuation line"), std::string::npos);
  EXPECT_EQ(text.find("dump line"), std::string::npos);  // dumps need the PKTDUMP bit

  c.conn->log_flags = LOG_DETAIL;
  log_msg(c.conn, "f.cpp", 5, LOG_CONTINUATION, "continuation line");
  // Under a mask holding only DETAIL the continuation record is written, with a thread prefix and
  // a "+" where other records carry a level name.
  EXPECT_NE(read_file(file).find("\t\t[TID="), std::string::npos);
  EXPECT_NE(read_file(file).find("]+\t continuation line"), std::string::npos);

  // A statement keeps the mask it had when it was made.
  my_statement* stmt = new_statement(c.conn);
  c.conn->log_flags = 0;
  log_msg(stmt, "f.cpp", 6, LOG_DETAIL, "statement line");
  // The record is tagged "(STMT)" where connection records carry "(CONN)". It appears although the
  // connection's mask is now zero.
  EXPECT_NE(read_file(file).find("(STMT)]\n\t\tDETAIL:\t statement line"), std::string::npos);
  // Environments never log.
  c.env->log_flags = LOG_ALL_LEVELS;
  log_msg(c.env, "f.cpp", 7, LOG_ERROR, "environment line");
  EXPECT_EQ(read_file(file).find("environment line"), std::string::npos);
}

TEST(Log, PerProcessFileName) {
  std::string base = temp_name("process");
  logging_connection c(LOG_ALL_LEVELS | LOG_MODE_PER_PROCESS, base);
  char expected[512];
  // The per-process name is the base plus the process id and the thread id, each as uppercase hex
  // padded to eight digits. For example, process 4660 gives ".00001234".
  std::snprintf(expected, sizeof expected, "%s.%08X.%08lX", base.c_str(),
                static_cast<unsigned>(getpid()), static_cast<unsigned long>(pthread_self()));
  EXPECT_EQ(log_target_name(c.conn->log, c.conn->log_flags), expected);
  std::remove(expected);
  log_msg(c.conn, "p.cpp", 1, LOG_DETAIL, "per process");
  EXPECT_NE(read_file(expected).find("per process"), std::string::npos);
  // The base file is never created, so it reads as empty.
  EXPECT_EQ(read_file(base), "");
  std::remove(expected);
}

TEST(Log, StringDumpUpToTheTerminator) {
  std::string file = temp_name("string");
  logging_connection c(LOG_ALL_LEVELS, file);
  // SQL_NTS makes the length come from the terminator. That gives 8 bytes, so the line pads the
  // absent second half with 8 × 3 spaces.
  log_string(c.conn, "s.cpp", 1, LOG_DETAIL, "SELECT 1", SQL_NTS, "statement text");
  EXPECT_NE(read_file(file).find("53 45 4C 45 43 54 20 31 " + std::string(8 * 3, ' ') +
                                 "  SELECT 1\n"),
            std::string::npos);
}

TEST(Log, PasswordsAreMasked) {
  // Each character becomes one 'x' up to ten. From eleven on the result is ten x's and a "+", so
  // "secret-12345" (12 characters) gives "xxxxxxxxxx+" and the true length does not show.
  EXPECT_EQ(mask_password(""), "");
  EXPECT_EQ(mask_password("abc"), "xxx");
  EXPECT_EQ(mask_password("0123456789"), "xxxxxxxxxx");
  EXPECT_EQ(mask_password("secret-12345"), "xxxxxxxxxx+");
}

// The ring is process-wide and takes its destination from the first connection that writes
// into it, so everything about it is checked in one test.
TEST(Log, MemoryRingIsDumpedAfterAnErrorAndOnSignal) {
  std::string file = temp_name("ring");
  logging_connection c(LOG_ALL_LEVELS | LOG_MODE_MEMORY, file);
  log_msg(c.conn, "r.cpp", 1, LOG_DETAIL, "ring line one");
  log_pkt(c.conn, "r.cpp", 2, LOG_PKTDUMP, "abc", 3, "ring dump");
  EXPECT_EQ(read_file(file), "");  // nothing reaches the file before an error

  log_msg(c.conn, "r.cpp", 3, LOG_ERROR, "ring error");
  std::string text = read_file(file);
  // The 100-asterisk banner at offset 0 shows the dump is the first thing in the file.
  EXPECT_EQ(text.find(std::string(100, '*')), 0u);
  // "*   Start of log dump" is 21 characters. With 78 spaces and a closing "*" the line is 100
  // wide, like the border.
  EXPECT_NE(text.find("*   Start of log dump" + std::string(78, ' ') + "*\n"), std::string::npos);
  EXPECT_NE(text.find("*   End of log dump"), std::string::npos);
  auto one = text.find("ring line one"), dump = text.find("          61 62 63 "),
       error = text.find("ring error"), end = text.find("End of log dump");
  // Records come out in the order they were logged, with the triggering error last, before the
  // closing banner.
  EXPECT_TRUE(one < dump && dump < error && error < end) << text;
  EXPECT_EQ(count_of(text, "Start of log dump"), 1u);

  // An error record posted on a statement is an error logged, whether the driver or the server
  // found it: the ring is written out. Warnings and notices wait in the ring.
  std::remove(file.c_str());
  my_statement* stmt = new_statement(c.conn);
  post_server_notice(stmt, "NOTICE", "00000", "ring notice");
  post_c_error(stmt, "01S02", 0, "ring warning");
  EXPECT_EQ(read_file(file), "");
  // The server ERROR writes out everything held since the last dump, including the notice and the
  // warning posted before it.
  post_server_message(stmt, "ERROR", "42P01", "relation \"ring\" does not exist");
  text = read_file(file);
  EXPECT_NE(text.find("ring notice"), std::string::npos) << text;
  EXPECT_NE(text.find("relation \"ring\" does not exist"), std::string::npos) << text;
  // Removing the file before each trigger shows that the dump read next was written by that call
  // alone.
  std::remove(file.c_str());
  post_c_error(stmt, "HY090", 0, "ring length");
  EXPECT_NE(read_file(file).find("ring length"), std::string::npos);

  // The ring starts empty again: the next dump holds only what came after.
  std::remove(file.c_str());
  c.conn->log_flags = LOG_DETAIL | LOG_MODE_MEMORY;  // no ERROR bit: no automatic dump
  log_msg(c.conn, "r.cpp", 4, LOG_DETAIL, "before signal");
  EXPECT_EQ(read_file(file), "");
  // SIGUSR1 writes out the ring without any error. "before signal" reaches the file; "ring line
  // one" does not, because the earlier dumps emptied the ring; "after signal" stays in the ring.
  raise(SIGUSR1);
  log_msg(c.conn, "r.cpp", 5, LOG_DETAIL, "after signal");
  text = read_file(file);
  EXPECT_NE(text.find("before signal"), std::string::npos);
  EXPECT_EQ(text.find("ring line one"), std::string::npos);
  EXPECT_EQ(text.find("after signal"), std::string::npos);
  std::remove(file.c_str());
}

}  // namespace
