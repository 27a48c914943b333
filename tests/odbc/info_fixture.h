// Test support for SQLGetInfo through the driver manager: the answers read as the application
// sees them, and statements run on the connection.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "odbc_fixture.h"

class info_test : public connected_test {
 protected:
  // A 16- or 32-bit answer; fails the test when the call fails or writes another width.
  template <class T>
  T number(SQLUSMALLINT type) {
    unsigned char buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfo(dbc, type, buffer, sizeof buffer, &length), SQL_SUCCESS) << "type " << type << ": " << dbc_diags();
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(sizeof(T))) << "type " << type;
    EXPECT_EQ(buffer[sizeof(T)], 0xAA) << "type " << type << " wrote past its width";
    T value{};
    std::memcpy(&value, buffer, sizeof value);
    return value;
  }
  SQLUINTEGER u32(SQLUSMALLINT type) { return number<SQLUINTEGER>(type); }
  SQLUSMALLINT u16(SQLUSMALLINT type) { return number<SQLUSMALLINT>(type); }

  // A text answer through SQLGetInfo with a large buffer.
  std::string text(SQLUSMALLINT type) {
    std::vector<char> buffer(4096, 'x');
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfo(dbc, type, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), &length), SQL_SUCCESS)
        << "type " << type << ": " << dbc_diags();
    const std::string out(buffer.data());
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(out.size())) << "type " << type;
    return out;
  }

  // Runs a text on a statement of its own; returns whether it succeeded (diagnostics in *why).
  bool runs(const std::string& statement, std::string* why = nullptr) {
    SQLHSTMT s = new_stmt();
    const SQLRETURN rc = exec(s, statement);
    if (why != nullptr) *why = diags(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return SQL_SUCCEEDED(rc);
  }
  // The first column of the first row of a query, as text ("<null>", "<error>", "<no row>").
  std::string scalar(const std::string& query) {
    SQLHSTMT s = new_stmt();
    std::string out = "<error>";
    if (SQL_SUCCEEDED(exec(s, query))) {
      out = "<no row>";
      char buffer[512] = {0};
      SQLLEN indicator = 0;
      if (SQL_SUCCEEDED(SQLFetch(s)) && SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator)))
        out = indicator == SQL_NULL_DATA ? "<null>" : buffer;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return out;
  }
  void set_autocommit(bool on) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(
        dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0)))
        << dbc_diags();
  }
};
