// The connect entry points and driver_test where no server is needed: handle checks, the
// refusals without a server, the port check, and how driver_test bounds its message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_fixture.h"

// Declared with C linkage; every call below passes a raw byte record, a message buffer and its
// size, and each of them is a failure that returns 1.
extern "C" int driver_test(const void* record, char* message, int message_size);

namespace {

// Built with no options, so the tests work on an allocated connection handle that is never
// connected.
class Connect : public api_fixture {
 protected:
  Connect() : api_fixture({}) {}

  // Narrow SQLDriverConnect with a 64-byte output buffer that is thrown away; callers look only at
  // the return code and the diagnostics on dbc.
  SQLRETURN driver_connect(const std::string& in, SQLUSMALLINT completion) {
    SQLCHAR out[64];
    SQLSMALLINT len = 0;
    // The const_cast is needed because the API takes a non-const SQLCHAR pointer; SQL_NTS lets the
    // terminator mark the end.
    return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())),
                            SQL_NTS, out, sizeof out, &len, completion);
  }
  SQLRETURN driver_connect_w(const std::string& in, SQLUSMALLINT completion) {
    // Each byte is widened to one SQLWCHAR, which matches the text only for ASCII input such as
    // the strings these tests pass; the pushed 0 makes SQL_NTS usable.
    std::vector<SQLWCHAR> w(in.begin(), in.end());
    w.push_back(0);
    SQLWCHAR out[64];
    SQLSMALLINT len = 0;
    // The 64 here counts characters, while the narrow helper's sizeof counts bytes; both describe
    // a 64-element buffer.
    return SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, out, 64, &len, completion);
  }
};

TEST_F(Connect, OnlyConnectionHandlesAreAccepted) {
  SQLCHAR name[] = "x";
  // A null handle and an environment handle in the connection slot are both refused as invalid
  // handles, for the narrow and the wide entry points alike.
  EXPECT_EQ(SQLConnect(SQL_NULL_HDBC, name, SQL_NTS, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLConnect(env, name, SQL_NTS, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLDriverConnect(env, nullptr, name, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_INVALID_HANDLE);
  SQLWCHAR wname[] = {'x', 0};
  EXPECT_EQ(SQLConnectW(SQL_NULL_HDBC, wname, SQL_NTS, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLDriverConnectW(SQL_NULL_HDBC, nullptr, wname, SQL_NTS, nullptr, 0, nullptr,
                              SQL_DRIVER_NOPROMPT),
            SQL_INVALID_HANDLE);
}

TEST_F(Connect, NoServerNamed) {
  // Each case pairs the call width and completion mode with the one record expected: no prompt
  // gives HY000, while COMPLETE and PROMPT give IM008. The native codes differ by case and are
  // compared exactly.
  const struct {
    bool wide;
    SQLUSMALLINT completion;
    const char* sqlstate;
    SQLINTEGER native;
    const char* text;
  } cases[] = {
      {false, SQL_DRIVER_NOPROMPT, "HY000", 73, "server name not specified"},
      {true, SQL_DRIVER_NOPROMPT, "HY000", 64, "server name not specified"},
      {false, SQL_DRIVER_COMPLETE, "IM008", 88, "GUI interface not suported"},
      {true, SQL_DRIVER_PROMPT, "IM008", 78, "GUI interface not suported"},
  };
  for (const auto& c : cases) {
    // SERVER= is present but empty, and the test expects it to count as no server, so every case
    // fails although the other keys are set.
    const std::string in = "DRIVER={x};DATABASE=d;UID=u;PWD=p;SERVER=";
    EXPECT_EQ(c.wide ? driver_connect_w(in, c.completion) : driver_connect(in, c.completion),
              SQL_ERROR);
    const diag_text d = first_diag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.sqlstate, c.sqlstate);
    EXPECT_EQ(d.native, c.native);
    EXPECT_NE(d.message.find(c.text), std::string::npos) << d.message;
    // Record 2 must not exist: each refusal posts exactly one record on dbc.
    EXPECT_FALSE(SQL_SUCCEEDED(first_diag(SQL_HANDLE_DBC, dbc, 2).rc)) << "one record only";
  }
}

TEST_F(Connect, SQLConnectWithoutServerInTheDataSource) {
  SQLCHAR name[] = "corrimar-no-such-data-source";
  SQLCHAR user[] = "u";
  // The data source name is expected to be absent from any configuration, so SQLConnect has no
  // server to use and reports the same text as the connection string case, with native 0.
  EXPECT_EQ(SQLConnect(dbc, name, SQL_NTS, user, SQL_NTS, nullptr, 0), SQL_ERROR);
  const diag_text d = first_diag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.sqlstate, "HY000");
  EXPECT_EQ(d.native, 0);
  EXPECT_NE(d.message.find("server name not specified"), std::string::npos) << d.message;
}

TEST_F(Connect, PortOutsideTheTcpRangeIsRefusedBeforeConnecting) {
  // 65536 is one past the largest TCP port, 65535; the message must quote the rejected number.
  EXPECT_EQ(driver_connect("SERVER=127.0.0.1;PORT=65536;DATABASE=d", SQL_DRIVER_NOPROMPT), SQL_ERROR);
  const diag_text d = first_diag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.sqlstate, "HY000");
  EXPECT_NE(d.message.find("invalid port number '65536'"), std::string::npos) << d.message;
}

// The settings record of driver_test.
struct test_record {
  // The record is zero-filled, and strncpy copies at most 1023 bytes, so the byte 1023 places
  // after the offset stays 0 and the text is always terminated.
  unsigned char bytes[5144] = {};
  void text(std::size_t offset, const char* value) { std::strncpy(reinterpret_cast<char*>(bytes + offset), value, 1023); }
  // memcpy writes the int32 in native byte order and needs no alignment at the offset.
  void number(std::size_t offset, std::int32_t value) { std::memcpy(bytes + offset, &value, sizeof value); }
};

TEST(DriverTest, MessageIsBoundedByTheCallersSize) {
  test_record r;
  r.text(3072, "127.0.0.1");
  r.text(4096, "d");
  // 70000 is above the TCP range, so driver_test fails on the port check and quotes the number
  // inside its message.
  r.number(5120, 70000);
  char message[200];
  // Filling with '#' shows whether driver_test terminates: std::string(message) would run past the
  // text if no 0 were written.
  std::memset(message, '#', sizeof message);
  EXPECT_EQ(driver_test(r.bytes, message, sizeof message), 1);
  EXPECT_EQ(std::string(message), "Failed to connect: 'invalid port number '70000''");

  char small[10];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(driver_test(r.bytes, small, sizeof small), 1);
  // A 10-byte buffer holds nine characters and the terminator, and "Failed to" is exactly nine.
  EXPECT_EQ(std::string(small), "Failed to");
  // A null buffer with size 0 still gives the failure result of 1.
  EXPECT_EQ(driver_test(r.bytes, nullptr, 0), 1);
}

TEST(DriverTest, MissingDatabaseIsReportedFromTheDiagnostic) {
  test_record r;
  r.text(3072, "127.0.0.1");
  // Only offset 3072 is set; with offset 4096 left zero the failure text comes from the diagnostic
  // about the missing database name.
  char message[512] = {0};
  EXPECT_EQ(driver_test(r.bytes, message, sizeof message), 1);
  const std::string m = message;
  // rfind from position 0 succeeds only when the message begins with the prefix.
  EXPECT_EQ(m.rfind("Failed to connect: '", 0), 0u) << m;
  EXPECT_NE(m.find("database name not supplied"), std::string::npos) << m;
}

}  // namespace
