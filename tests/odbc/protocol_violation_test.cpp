// A server (or whoever is on the path of an unencrypted connection) that breaks the protocol:
// the driver ends the connection and answers nothing.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../peak_memory.h"
#include "loopback_peers.h"

namespace {

// A server that plays a startup without a password and then answers the first query with
// the bytes given, recording the type of every message the client sends.
class scripted_server {
 public:
  explicit scripted_server(std::string answer) : answer_(std::move(answer)) {
    worker_ = std::thread([this] { serve(); });
  }
  ~scripted_server() {
    stop_.store(true);
    worker_.join();
  }
  scripted_server(const scripted_server&) = delete;
  scripted_server& operator=(const scripted_server&) = delete;

  int port() const { return listener_.port(); }
  static void put(std::string& out, char type, const std::string& body) {
    out += type;
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(body.size() + 4));
    out.append(reinterpret_cast<const char*>(&length), 4);
    out += body;
  }
  static std::string int32(std::uint32_t v) {
    v = htonl(v);
    return std::string(reinterpret_cast<const char*>(&v), 4);
  }
  std::vector<char> received() {
    std::lock_guard lock(mutex_);
    return types_;
  }

 private:
  // Reads n bytes within a bounded wait; false when the client went away or time ran out.
  bool read(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    for (int waited = 0; got < n && waited < 100 && !stop_.load();) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        ++waited;
        continue;
      }
      const ssize_t r = ::recv(fd, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return got == n;
  }
  void serve() {
    const int fd = listener_.accept_one(stop_);
    if (fd < 0) return;
    char header[4];
    std::uint32_t length = 0;
    // the startup message: its length, then the rest
    if (read(fd, header, 4)) {
      std::memcpy(&length, header, 4);
      std::string rest(ntohl(length) - 4, '\0');
      if (read(fd, rest.data(), rest.size())) {
        std::string reply;
        put(reply, 'R', int32(0));
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"server_version", "15.4"}, {"client_encoding", "UTF8"}, {"standard_conforming_strings", "on"},
                 {"DateStyle", "ISO, MDY"}, {"integer_datetimes", "on"}})
          put(reply, 'S', name + '\0' + value + '\0');
        put(reply, 'K', int32(4242) + int32(99));
        put(reply, 'Z', "I");
        static_cast<void>(::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL));
        bool asked = false;
        // every message the client sends from now on
        while (read(fd, header, 1)) {
          char len[4];
          if (!read(fd, len, 4)) break;
          std::memcpy(&length, len, 4);
          std::string body(ntohl(length) - 4, '\0');
          if (!read(fd, body.data(), body.size())) break;
          {
            std::lock_guard lock(mutex_);
            types_.push_back(header[0]);
          }
          if (header[0] == 'Q' && !asked) {
            asked = true;
            static_cast<void>(::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL));
          }
        }
      }
    }
    ::close(fd);
  }

  std::string answer_;
  loopback_listener listener_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<char> types_;
  std::thread worker_;
};

class ProtocolViolation : public odbc_test {};

TEST_F(ProtocolViolation, APasswordRequestAfterLoginEndsTheConnectionUnanswered) {
  std::string request;
  scripted_server::put(request, 'R', scripted_server::int32(3));  // AuthenticationCleartextPassword
  scripted_server server(request);
  const std::string cs = "DRIVER={" + fixture_env::driver() + "};SERVER=127.0.0.1;PORT=" + std::to_string(server.port()) +
                         ";DATABASE=x;UID=someone;PWD=secret;";
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(cs))) << dbc_diags();
  SQLHSTMT stmt = new_stmt();
  EXPECT_EQ(exec(stmt, "SELECT 1"), SQL_ERROR);
  const auto records = all_diags(SQL_HANDLE_STMT, stmt);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().sqlstate, "08S01") << diags(stmt);
  SQLUINTEGER dead = SQL_CD_FALSE;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  connected = false;
  // The query went out; no password message ('p') ever followed it.
  const std::vector<char> sent = server.received();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), 'Q');
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 'p'), 0);
}


// A row whose header declares a value of a gigabyte, and nothing after it: the driver waits
// for the bytes (until the query timeout and the grace after its cancel here) without
// committing the memory first.
TEST_F(ProtocolViolation, AHugeLengthWordAloneCommitsNoMemory) {
  // one column "v" of type text (OID 25): field count, name, table OID, column number, type
  // OID, type length -1, type modifier -1, text format
  const std::string i16_1("\0\1", 2), i16_0("\0\0", 2), i16_minus1("\xff\xff", 2);
  std::string answer;
  scripted_server::put(answer, 'T', i16_1 + std::string("v\0", 2) + scripted_server::int32(0) + i16_0 +
                                        scripted_server::int32(25) + i16_minus1 +
                                        scripted_server::int32(0xffffffff) + i16_0);
  answer += 'D';
  answer += scripted_server::int32(0x3ffffff0);  // a DataRow of a gigabyte, of which no byte comes
  scripted_server server(answer);
  const std::string cs = "DRIVER={" + fixture_env::driver() + "};SERVER=127.0.0.1;PORT=" + std::to_string(server.port()) +
                         ";DATABASE=x;UID=someone;ConnectionTimeout=2;";
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(cs))) << dbc_diags();
  const long before = peak_kib();
  SQLHSTMT stmt = new_stmt();
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
  EXPECT_EQ(exec(stmt, "SELECT v FROM t"), SQL_ERROR);
  EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "HYT00") << diags(stmt);
  const long after = peak_kib();
  EXPECT_LT(after - before, 64 * 1024) << "peak grew from " << before << " KiB to " << after << " KiB";
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

}  // namespace
