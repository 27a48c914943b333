// Connection attributes that act on the server: autocommit, isolation level, current catalog
// and the attributes that depend on being connected, through the driver manager.
#include <algorithm>
#include <string>

#include "odbc_fixture.h"

namespace {

// The complete diagnostic text, prefixes included, expected when the catalog is set to another
// database.
constexpr const char* kNotImplemented =
    "[Tarnwell][Postgres Driver][Postgres]Optional feature not implemented: switching to another "
    "database requires a new connection";

// True when any diagnostic record on the handle, not only the first, carries the given SQLSTATE.
bool has_state(SQLSMALLINT type, SQLHANDLE h, const std::string& state) {
  auto diags = all_diags(type, h);
  return std::any_of(diags.begin(), diags.end(),
                     [&](const diag_entry& d) { return d.sqlstate == state; });
}

// Integer attributes travel in the SQLPOINTER argument itself, so the number is cast to a pointer
// rather than pointed to.
SQLPOINTER as_value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

class AttributesConnected : public odbc_test {
 protected:
  // An ASSERT inside a void helper returns only from the helper, so the calling test carries on
  // after a failed connect.
  void connect() {
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS)
        << dbc_diags();
  }
  void disconnect() {
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << dbc_diags();
    // Cleared only after the disconnect succeeds, keeping the flag in step with the connection.
    connected = false;
  }
  SQLINTEGER int_attr(SQLINTEGER attribute) {
    // Starts at -1 so that an unwritten value shows; a failed call is only an EXPECT failure, and
    // v is still returned.
    SQLINTEGER v = -1;
    EXPECT_EQ(SQLGetConnectAttr(dbc, attribute, &v, 0, nullptr), SQL_SUCCESS) << dbc_diags();
    return v;
  }
  SQLRETURN set_attr(SQLINTEGER attribute, SQLLEN value) {
    return SQLSetConnectAttr(dbc, attribute, as_value(value), 0);
  }
  // The driver refuses to disconnect while a transaction has done work; that refusal shows
  // whether "BEGIN" has been sent.
  void expect_transaction_block_open() {
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    // Searches all records for 25000, since the refusal's state need not be the first record.
    EXPECT_TRUE(has_state(SQL_HANDLE_DBC, dbc, "25000")) << dbc_diags();
  }
  // Runs a statement to its end on a statement handle of its own.
  void run(const char* sql) {
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // The const_cast only satisfies the SQLCHAR* parameter; if allocation fails, the ASSERT
    // returns before anything is freed.
    EXPECT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS), SQL_SUCCESS)
        << diag_summary(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  // A server setting read with SHOW; empty when the driver cannot run statements yet.
  std::string show(const char* setting) {
    SQLUSMALLINT supported = SQL_FALSE;
    // Asks the driver manager whether SQLExecDirect is available; when it is not, an empty string
    // comes back, which callers treat as a reason to skip.
    if (!SQL_SUCCEEDED(SQLGetFunctions(dbc, SQL_API_SQLEXECDIRECT, &supported)) ||
        supported != SQL_TRUE)
      return {};
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    std::string sql = std::string("SHOW ") + setting;
    EXPECT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS)
        << diag_summary(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag_summary(SQL_HANDLE_STMT, stmt);
    // SQLGetData writes a terminated string into these 64 zeroed bytes, and it is returned as a
    // std::string.
    SQLCHAR value[64] = {0};
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &len), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return reinterpret_cast<char*>(value);
  }
};

TEST_F(AttributesConnected, AutocommitOffOpensABlockWithTheFirstStatementAndOnEndsIt) {
  connect();
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << dbc_diags();
  EXPECT_EQ(int_attr(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
  // The same value again changes nothing.
  EXPECT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << dbc_diags();
  // This is the first statement run with autocommit off, so it is the one that opens the
  // transaction block.
  run("SELECT 1");
  expect_transaction_block_open();
  // Turning autocommit back on ends the open block, which is why the disconnect that follows is
  // accepted.
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS) << dbc_diags();
  EXPECT_EQ(int_attr(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
  disconnect();
}

TEST_F(AttributesConnected, AutocommitOffBeforeConnectingIsAppliedByTheConnect) {
  // Set before any connection exists; the driver holds the value and applies it when the connect
  // happens.
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << dbc_diags();
  EXPECT_EQ(int_attr(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
  connect();
  EXPECT_EQ(int_attr(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
  run("SELECT 1");
  expect_transaction_block_open();
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS) << dbc_diags();
  disconnect();
}

TEST_F(AttributesConnected, IsolationLevelIsCheckedWhenConnected) {
  connect();
  const SQLINTEGER before = int_attr(SQL_ATTR_TXN_ISOLATION);
  // A value the driver does not accept as an isolation level is refused with HY024, and the level
  // read before it stays in force.
  EXPECT_EQ(set_attr(SQL_ATTR_TXN_ISOLATION, 3), SQL_ERROR);
  EXPECT_TRUE(has_state(SQL_HANDLE_DBC, dbc, "HY024")) << dbc_diags();
  EXPECT_EQ(int_attr(SQL_ATTR_TXN_ISOLATION), before);
  // Each accepted level must read back exactly as it was set.
  for (SQLLEN level : {SQL_TXN_SERIALIZABLE, SQL_TXN_READ_COMMITTED}) {
    ASSERT_EQ(set_attr(SQL_ATTR_TXN_ISOLATION, level), SQL_SUCCESS) << dbc_diags();
    EXPECT_EQ(int_attr(SQL_ATTR_TXN_ISOLATION), level);
  }
  disconnect();
}

TEST_F(AttributesConnected, IsolationLevelReachesTheServer) {
  // Requested before connecting, applied by the connect.
  ASSERT_EQ(set_attr(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
  connect();
  // SHOW returns the server's own setting, so this checks that the request made before connecting
  // reached the server.
  const std::string first = show("transaction_isolation");
  // An empty answer means show() could not run statements, so the test skips instead of comparing.
  if (first.empty()) GTEST_SKIP() << "the driver does not run statements yet";
  EXPECT_EQ(first, "serializable");
  ASSERT_EQ(set_attr(SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS) << dbc_diags();
  EXPECT_EQ(show("transaction_isolation"), "read committed");
  EXPECT_EQ(int_attr(SQL_ATTR_TXN_ISOLATION), SQL_TXN_READ_COMMITTED);
  disconnect();
}

TEST_F(AttributesConnected, CurrentCatalogNamesTheConnectedDatabaseOnly) {
  connect();
  const std::string db = fixture_env::database();
  SQLCHAR name[128] = {0};
  SQLINTEGER len = -1;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &len),
            SQL_SUCCESS);
  EXPECT_EQ(reinterpret_cast<char*>(name), db);
  // The length is in bytes and excludes the terminator: for a database named test, 4.
  EXPECT_EQ(len, static_cast<SQLINTEGER>(db.size()));

  std::string same = db;
  // Naming the database already in use is accepted, because no switch is needed.
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, same.data(), SQL_NTS), SQL_SUCCESS)
      << dbc_diags();
  std::string other = db + "_elsewhere";
  // Any other name is refused with HYC00, since moving to another database needs a new connection.
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, other.data(), SQL_NTS), SQL_ERROR);
  auto diags = all_diags(SQL_HANDLE_DBC, dbc);
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].sqlstate, "HYC00");
  EXPECT_EQ(diags[0].message, kNotImplemented);
  disconnect();
}

// The wide answers of one name through the attribute and the information function: the
// buffer holds SQLWCHAR units, or UTF-8 bytes when the connection declares UTF-8 in wide
// buffers (ConvWToUtf), and both functions count the length in bytes of what the buffer holds.
TEST_F(AttributesConnected, WideStringAnswersCountTheBytesTheBufferHolds) {
  const std::string db = fixture_env::database();
  // Each pass connects, checks both functions and disconnects, so the second pass reconnects on
  // the same handle with ConvWToUtf set.
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "ConvWToUtf" : "SQLWCHAR units");
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(),
                                                       utf8 ? "ConvWToUtf=yes;" : "")),
              SQL_SUCCESS)
        << dbc_diags();
    std::string expected;
    // Builds the expected bytes: in UTF-8 mode the name's bytes as they are, otherwise each char
    // as one SQLWCHAR copied in its memory layout; a name of 4 characters then gives 4 times
    // sizeof(SQLWCHAR) bytes.
    for (const char c : db) {
      if (utf8) {
        expected.push_back(c);
      } else {
        const SQLWCHAR unit = static_cast<SQLWCHAR>(c);
        expected.append(reinterpret_cast<const char*>(&unit), sizeof unit);
      }
    }
    // A char buffer lets the comparison go byte by byte; sizeof attribute passes its 256 bytes as
    // the length.
    char attribute[256] = {0};
    SQLINTEGER attribute_len = -1;
    ASSERT_EQ(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, attribute, sizeof attribute,
                                 &attribute_len),
              SQL_SUCCESS)
        << dbc_diags();
    EXPECT_EQ(attribute_len, static_cast<SQLINTEGER>(expected.size()));
    // Only the expected number of bytes is compared, since a wide answer's terminator can span
    // more than one byte.
    EXPECT_EQ(std::string(attribute, expected.size()), expected);

    char info[256] = {0};
    SQLSMALLINT info_len = -1;
    // SQLGetInfoW reports its length in a SQLSMALLINT, which is checked against the same byte
    // count.
    ASSERT_EQ(SQLGetInfoW(dbc, SQL_DATABASE_NAME, info, sizeof info, &info_len), SQL_SUCCESS)
        << dbc_diags();
    EXPECT_EQ(info_len, static_cast<SQLSMALLINT>(expected.size()));
    EXPECT_EQ(std::string(info, expected.size()), expected);
    disconnect();
  }
}

TEST_F(AttributesConnected, AttributesThatDependOnTheConnection) {
  connect();
  SQLUINTEGER dead = 99;
  SQLINTEGER len = -1;
  // The buffer length is 0 because the attribute is fixed-size; len still reports the 4 bytes of a
  // SQLUINTEGER.
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_FALSE));
  EXPECT_EQ(len, 4);
  // The packet size can no longer be changed once connected, so the request is refused with HY011.
  EXPECT_EQ(set_attr(SQL_ATTR_PACKET_SIZE, 8192), SQL_ERROR);
  EXPECT_TRUE(has_state(SQL_HANDLE_DBC, dbc, "HY011")) << dbc_diags();
  disconnect();
}

}  // namespace
