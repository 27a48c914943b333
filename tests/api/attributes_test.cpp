// Environment, connection and statement attributes, the ODBC 2 options, SQLSetScrollOptions and
// cursor names, through the driver's exported entry points on handles that are not connected.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <string>
#include <utility>

#include "../lang_guard.h"
#include "api_fixture.h"

namespace {

// Every test starts with an environment declared ODBC 3 and a connection that never connects. It
// also gets one statement, allocated before the test body runs. That statement is the connection's
// first, so its default cursor name carries number 0.
class Attributes : public api_fixture {
 protected:
  Attributes() : api_fixture({.odbc3 = true, .statement = true}) {}

  // An 8-byte statement attribute; checks the answer's size on the way.
  SQLLEN stmt_attr(SQLINTEGER attribute, SQLHANDLE h = nullptr) {
    // A null `h` means the fixture's own statement. Tests pass another handle to look at
    // statements allocated later, which may have taken different defaults.
    const SQLHANDLE s = h != nullptr ? h : stmt;
    // guarded_number expects SQL_SUCCESS, a reported length of exactly 8 and no byte written past
    // the eighth. So every attribute read through here is also checked to answer in SQLLEN width,
    // never 4.
    return guarded_number<SQLLEN>(
        [&](SQLPOINTER value, SQLINTEGER* len) {
          // The buffer length is 0. For numeric attributes the tests rely on the driver ignoring
          // it and writing its fixed width.
          return SQLGetStmtAttr(s, attribute, value, 0, len);
        },
        attribute);
  }
  // The same check for connection attributes that answer in a 4-byte SQLINTEGER. A driver that
  // wrote 8 bytes here would fail untouched_from(4).
  SQLINTEGER conn_attr_int32(SQLINTEGER attribute) {
    return guarded_number<SQLINTEGER>(
        [&](SQLPOINTER value, SQLINTEGER* len) {
          return SQLGetConnectAttr(dbc, attribute, value, 0, len);
        },
        attribute);
  }
};

// --- environment ----------------------------------------------------------------------------

TEST_F(Attributes, EnvironmentVersionRoundTripsAndOtherAttributesAreNotSettable) {
  // This is a fresh environment rather than the fixture's, because the fixture's has already been
  // set to ODBC 3. The version an environment has before any call is part of what is checked.
  SQLHANDLE env2 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2), SQL_SUCCESS);
  guarded_buffer b;
  SQLINTEGER len = -1;
  ASSERT_EQ(SQLGetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, b.data(), 0, &len), SQL_SUCCESS);
  EXPECT_EQ(b.as<SQLINTEGER>(), SQL_OV_ODBC2);  // until the application says otherwise
  // The version is 32 bits wide, so bytes 4 to 31 must still hold kGuard.
  EXPECT_EQ(len, 4);
  EXPECT_TRUE(b.untouched_from(4));
  // SQL_OV_ODBC3_80 is accepted too, and it reads back unchanged.
  ASSERT_EQ(SQLSetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, as_value(SQL_OV_ODBC3_80), 0), SQL_SUCCESS);
  // A null length pointer is tolerated; only the value is written.
  ASSERT_EQ(SQLGetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, b.data(), 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(b.as<SQLINTEGER>(), SQL_OV_ODBC3_80);
  // No value pointer: nothing to store, and no failure either.
  EXPECT_EQ(SQLGetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_SUCCESS);

  // Both attributes answer 1 without ever having been set.
  for (SQLINTEGER attribute : {SQL_ATTR_OUTPUT_NTS, 1065}) {
    guarded_buffer v;
    EXPECT_EQ(SQLGetEnvAttr(env2, attribute, v.data(), 0, nullptr), SQL_SUCCESS) << attribute;
    EXPECT_EQ(v.as<SQLINTEGER>(), 1) << attribute;
  }
  // None of the four can be set, not even the two that are readable. Each gives SQL_ERROR with
  // HYC00, not HY092, and the message carries the driver's usual bracketed prefix.
  for (SQLINTEGER attribute : {SQL_ATTR_OUTPUT_NTS, 1065, SQL_ATTR_CONNECTION_POOLING, 4242}) {
    EXPECT_EQ(SQLSetEnvAttr(env2, attribute, as_value(1), 0), SQL_ERROR) << attribute;
    // first_diag reads record 1. Each failing call replaces the handle's records, so the state
    // checked is the one this attribute produced.
    diag_text d = first_diag(SQL_HANDLE_ENV, env2);
    EXPECT_EQ(d.sqlstate, "HYC00") << attribute;
    EXPECT_EQ(d.message, "[Tarnwell][Postgres Driver][Postgres]Optional feature not implemented");
  }
  // An unknown attribute on get is also HYC00 on the environment. Connection and statement handles
  // answer unknown attributes with HY092 instead.
  EXPECT_EQ(SQLGetEnvAttr(env2, 4242, b.data(), 0, nullptr), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_ENV, env2).sqlstate, "HYC00");
  // The version survives refused calls.
  ASSERT_EQ(SQLGetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, b.data(), 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(b.as<SQLINTEGER>(), SQL_OV_ODBC3_80);
  // env2 must be freed by hand, because the fixture's TearDown frees only `env`.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env2), SQL_SUCCESS);
}

// Driver managers call the environment's attribute functions on their own (at every connect),
// so those calls must not wipe what an application's failed call left on the environment.
TEST_F(Attributes, EnvironmentAttributeCallsKeepTheEnvironmentsDiagnostics) {
  // With a null output handle pointer, SQLAllocHandle fails with HY009 and leaves that record on
  // `env` itself.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, nullptr), SQL_ERROR);
  ASSERT_EQ(first_diag(SQL_HANDLE_ENV, env).sqlstate, "HY009");
  // Normally a successful call clears a handle's records. Here the set and the get below must both
  // leave the HY009 in place.
  ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, as_value(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  SQLINTEGER version = 0;
  ASSERT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(first_diag(SQL_HANDLE_ENV, env).sqlstate, "HY009");
  // Record 2 must not exist, so the attribute calls added no records either.
  EXPECT_FALSE(SQL_SUCCEEDED(first_diag(SQL_HANDLE_ENV, env, 2).rc));
}

TEST_F(Attributes, HandlesOfTheWrongKindAreInvalid) {
  SQLINTEGER v = 0;
  // Each call is given a handle of another kind, or null, and must answer SQL_INVALID_HANDLE.
  EXPECT_EQ(SQLSetEnvAttr(dbc, SQL_ATTR_ODBC_VERSION, as_value(3), 0), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetEnvAttr(nullptr, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLSetConnectAttr(stmt, SQL_ATTR_ACCESS_MODE, as_value(1), 0), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetConnectAttrW(env, SQL_ATTR_ACCESS_MODE, &v, 0, nullptr), SQL_INVALID_HANDLE);
  // The ODBC 2 option functions check the handle kind in the same way.
  EXPECT_EQ(SQLSetConnectOption(stmt, SQL_ACCESS_MODE, 1), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLSetStmtAttr(dbc, SQL_ATTR_MAX_ROWS, as_value(1), 0), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetStmtOption(dbc, SQL_MAX_ROWS, &v), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLSetScrollOptions(env, SQL_CONCUR_READ_ONLY, 0, 1), SQL_INVALID_HANDLE);
  // A wrong handle outranks the null buffer and length: the answer is SQL_INVALID_HANDLE, not
  // HY009.
  EXPECT_EQ(SQLGetCursorName(dbc, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
}

// --- connection -----------------------------------------------------------------------------

TEST_F(Attributes, ConnectionAttributesRoundTripWithTheirAnswerWidths) {
  // Quiet mode takes a pointer. Any address serves, and it must come back in all 8 bytes, which is
  // why its row says 8 although it is connection-only.
  int quiet_target = 0;
  struct case_ {
    SQLINTEGER attribute;
    SQLLEN value;
    int width;             // bytes of the answer
    bool statement_default;  // copied into statements allocated afterwards
  } cases[] = {
      {SQL_ATTR_QUERY_TIMEOUT, 30, 8, true},
      {SQL_ATTR_MAX_ROWS, 1000, 8, true},
      {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, 8, true},
      {SQL_ATTR_MAX_LENGTH, 4096, 8, true},
      {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, 8, true},
      {SQL_ATTR_ROW_BIND_TYPE, 48, 8, true},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, 8, true},
      {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, 8, true},
      {SQL_ATTR_KEYSET_SIZE, 10, 8, true},
      {SQL_ROWSET_SIZE, 5, 8, true},
      {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, 8, true},
      {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, 8, true},
      {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, 8, true},
      {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, 8, true},
      {SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, 8, true},
      {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, 4, false},
      {SQL_ATTR_LOGIN_TIMEOUT, 15, 4, false},
      {SQL_ATTR_CONNECTION_TIMEOUT, 20, 4, false},
      {SQL_ATTR_METADATA_ID, SQL_TRUE, 4, false},
      {SQL_ATTR_PACKET_SIZE, 8192, 4, false},
      {SQL_ATTR_QUIET_MODE, reinterpret_cast<SQLLEN>(&quiet_target), 8, false},
  };
  // Each row is set, then read back in narrow and wide form, and the reported width and the guard
  // bytes are checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    ASSERT_EQ(SQLSetConnectAttr(dbc, c.attribute, as_value(c.value), 0), SQL_SUCCESS);
    guarded_buffer b;
    SQLINTEGER len = -1;
    ASSERT_EQ(SQLGetConnectAttr(dbc, c.attribute, b.data(), 0, &len), SQL_SUCCESS);
    EXPECT_EQ(len, c.width);
    // The width picks how the answer is read: SQLLEN for the statement-level values and quiet
    // mode, SQLINTEGER for the rest.
    EXPECT_EQ(c.width == 8 ? b.as<SQLLEN>() : b.as<SQLINTEGER>(), c.value);
    EXPECT_TRUE(b.untouched_from(static_cast<std::size_t>(c.width)));
    // The wide form answers numbers the same way.
    guarded_buffer w;
    ASSERT_EQ(SQLGetConnectAttrW(dbc, c.attribute, w.data(), 0, &len), SQL_SUCCESS);
    // The whole 32-byte arrays are compared. So the wide getter must write the same value and
    // leave exactly the same guard bytes.
    EXPECT_EQ(w.bytes, b.bytes);
  }
  // This statement is allocated after all the sets, so it should start with every statement-level
  // value taken from the connection.
  SQLHANDLE later = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &later), SQL_SUCCESS);
  for (const auto& c : cases)
    if (c.statement_default) {
      EXPECT_EQ(stmt_attr(c.attribute, later), c.value) << c.attribute;
      // The fixture's statement was allocated before the sets and keeps its own defaults. Each
      // value in the table must therefore differ from a fresh statement's default, or this check
      // fails.
      EXPECT_NE(stmt_attr(c.attribute, stmt), c.value) << c.attribute;  // allocated before
    }
}

TEST_F(Attributes, PacketSizeOutsideItsRangeIsAWarningAndLeavesTheSize) {
  // Cases run in order on one connection. 100 is too small, so the size stays 0 (never set). 8192
  // is taken. 20'000'000 is too large, so the size stays 8192. 512 is taken. Every call returns
  // SQL_SUCCESS; only a diagnostic record tells a refused size apart.
  struct case_ {
    SQLLEN value;
    bool changed;
    SQLINTEGER after;
  } cases[] = {{100, false, 0}, {8192, true, 8192}, {20'000'000, false, 8192}, {512, true, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, as_value(c.value), 0), SQL_SUCCESS);
    diag_text d = first_diag(SQL_HANDLE_DBC, dbc);
    if (c.changed) {
      // An accepted size leaves no record at all. SQLGetDiagRec then returns SQL_NO_DATA, which
      // shows the earlier 01S02 was cleared by this call.
      EXPECT_EQ(d.rc, SQL_NO_DATA);
    } else {
      EXPECT_EQ(d.sqlstate, "01S02");
      EXPECT_EQ(d.message, "[Tarnwell][Postgres Driver][Postgres]Option value changed");
    }
    EXPECT_EQ(conn_attr_int32(SQL_ATTR_PACKET_SIZE), c.after);
  }
}

// A connection that is not connected counts as dead. It answers SQL_CD_TRUE as a 4-byte
// SQLUINTEGER.
TEST_F(Attributes, ConnectionDeadIsTrueInFourBytesWhileNotConnected) {
  guarded_buffer b;
  SQLINTEGER len = -1;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, b.data(), 0, &len), SQL_SUCCESS);
  EXPECT_EQ(b.as<SQLUINTEGER>(), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
  EXPECT_EQ(len, 4);
  EXPECT_TRUE(b.untouched_from(4));
}

TEST_F(Attributes, UnknownAndUnsupportedConnectionAttributes) {
  // Refused when set.
  struct set_case {
    SQLINTEGER attribute;
    SQLLEN value;
  } refused[] = {{SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, 1}, {120, 0}, {SQL_ATTR_AUTO_IPD, 1},
                 {SQL_ATTR_CONNECTION_DEAD, 0}, {4242, 0}};
  // Connection dead can be read but not set. Setting it, the asynchronous-function switch or an
  // unknown number all give HY092.
  for (const auto& c : refused) {
    EXPECT_EQ(SQLSetConnectAttr(dbc, c.attribute, as_value(c.value), 0), SQL_ERROR) << c.attribute;
    EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "HY092") << c.attribute;
  }
  // Accepted and ignored when set, but with nothing kept to answer.
  for (SQLINTEGER attribute : {SQL_ATTR_TRACE, SQL_ATTR_TRACEFILE, SQL_ATTR_TRANSLATE_LIB,
                               SQL_ATTR_TRANSLATE_OPTION, SQL_ATTR_ANSI_APP}) {
    SCOPED_TRACE(attribute);
    // These attributes are accepted without anything being stored. The matching get then has no
    // type to answer with and fails with HY000, the internal error text naming type 0.
    EXPECT_EQ(SQLSetConnectAttr(dbc, attribute, as_value(0), 0), SQL_SUCCESS);
    guarded_buffer b;
    EXPECT_EQ(SQLGetConnectAttr(dbc, attribute, b.data(), 0, nullptr), SQL_ERROR);
    diag_text d = first_diag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.sqlstate, "HY000");
    EXPECT_EQ(d.message,
              "[Tarnwell][Postgres Driver][Postgres]General error: unexpected internal error in "
              "SQLGetConnectAttr, unknown type 0");
    // untouched_from(0) means not a single byte of the buffer was written.
    EXPECT_TRUE(b.untouched_from(0));
  }
  // The application's wide-character type reads back as it was set.
  ASSERT_EQ(SQLSetConnectAttr(dbc, 1061, as_value(2), 0), SQL_SUCCESS);
  EXPECT_EQ(conn_attr_int32(1061), 2);
  // The value is set back to 1 before the remaining checks.
  ASSERT_EQ(SQLSetConnectAttr(dbc, 1061, as_value(1), 0), SQL_SUCCESS);
  // On get, an unknown attribute gives HY092, and so does reset-connection, which can only be set.
  for (SQLINTEGER attribute : {4242, SQL_ATTR_RESET_CONNECTION}) {
    guarded_buffer b;
    EXPECT_EQ(SQLGetConnectAttr(dbc, attribute, b.data(), 0, nullptr), SQL_ERROR) << attribute;
    EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "HY092") << attribute;
  }
  // The asynchronous connection functions are answered as switched off.
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE), SQL_ASYNC_DBC_ENABLE_OFF);
  guarded_buffer event;
  SQLINTEGER len = -1;
  // Attribute 120 is read, not refused. The answer is a zero SQLLEN in 8 bytes.
  ASSERT_EQ(SQLGetConnectAttr(dbc, 120, event.data(), 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(event.as<SQLLEN>(), 0);
}

// Reset-connection puts access mode and max rows back to their defaults, while the login timeout
// and autocommit keep the values set before.
TEST_F(Attributes, ResetConnectionRestoresDefaultsButNotAutocommit) {
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, as_value(SQL_MODE_READ_ONLY), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_MAX_ROWS, as_value(50), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, as_value(9), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, as_value(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_RESET_CONNECTION,
                              as_value(SQL_RESET_CONNECTION_YES), 0),
            SQL_SUCCESS);
  // Read-write is the default access mode; SQL_MODE_READ_ONLY had been set just above.
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_WRITE);
  guarded_buffer b;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_MAX_ROWS, b.data(), 0, nullptr), SQL_SUCCESS);
  // Max rows answers in 8 bytes, so it is read raw here. It comes back as 0, no limit.
  EXPECT_EQ(b.as<SQLLEN>(), 0);
  // The login timeout is not among the attributes a reset restores; the 9 set above survives.
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_LOGIN_TIMEOUT), 9);
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
}

TEST_F(Attributes, AutocommitAndIsolationBeforeConnectingAreKeptForTheConnect) {
  // These are the defaults the connect will apply if nothing is set.
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_TXN_ISOLATION), SQL_TXN_READ_COMMITTED);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, as_value(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
  // The level is checked by the connect that applies it, not now.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, as_value(3), 0), SQL_SUCCESS);
  // 3 is not one of the single isolation levels, as the ODBC 2 check below shows. It is stored as
  // given all the same.
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_TXN_ISOLATION), 3);
  ASSERT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_TXN_ISOLATION, as_value(SQL_TXN_SERIALIZABLE), 0),
            SQL_SUCCESS);
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_TXN_ISOLATION), SQL_TXN_SERIALIZABLE);
  // The deferred check posts no warning either: the handle has no record at all.
  EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).rc, SQL_NO_DATA);

  // The ODBC 2 option checks the level at once.
  EXPECT_EQ(SQLSetConnectOption(dbc, SQL_TXN_ISOLATION, 3), SQL_ERROR);
  // The ODBC 2 setter checks at once and answers with the ODBC 2 state S1009. The stored level is
  // left at SQL_TXN_SERIALIZABLE.
  EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "S1009");
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_TXN_ISOLATION), SQL_TXN_SERIALIZABLE);
  ASSERT_EQ(SQLSetConnectOption(dbc, SQL_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS);
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_TXN_ISOLATION), SQL_TXN_READ_COMMITTED);
}

// Before a connect, the catalog is kept as the database to connect to. Reading it follows the
// usual rules for truncating strings.
TEST_F(Attributes, CurrentCatalogBeforeConnectingNamesTheDatabaseToConnectTo) {
  SQLCHAR name[] = "inventory";
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, SQL_NTS), SQL_SUCCESS);
  // Buffer lengths count bytes including the terminator. 64 and 10 both hold "inventory" (9 + 1).
  // With 9, eight characters and a NUL fit, and the call returns SQL_SUCCESS_WITH_INFO. With 4,
  // three characters fit. The reported length is always the full 9.
  struct case_ {
    SQLINTEGER buffer_length;
    SQLRETURN rc;
    const char* text;
  } cases[] = {{64, SQL_SUCCESS, "inventory"},
               {10, SQL_SUCCESS, "inventory"},
               {9, SQL_SUCCESS_WITH_INFO, "inventor"},
               {4, SQL_SUCCESS_WITH_INFO, "inv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer_length);
    guarded_buffer b;
    SQLINTEGER len = -1;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, b.data(), c.buffer_length, &len),
              c.rc);
    EXPECT_EQ(len, 9);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.bytes.data()), c.text);
    // The guard starts right after the terminator, so the driver writes exactly strlen + 1 bytes.
    EXPECT_TRUE(b.untouched_from(std::strlen(c.text) + 1));
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "01004");
    }
  }
  // The wide forms count bytes: 7 units given as 14 bytes, and 14 bytes reported.
  SQLWCHAR wide[] = {'p', 'a', 'y', 'r', 'o', 'l', 'l', 'x', 0};
  // The eighth unit, 'x', lies past the 14 bytes given and is not taken. The stored name is
  // "payroll".
  ASSERT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, wide, 7 * 2), SQL_SUCCESS);
  guarded_buffer b;
  SQLINTEGER len = -1;
  // 8 bytes hold 4 UTF-16 units: three characters and the terminator. The call therefore truncates
  // and warns.
  ASSERT_EQ(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, b.data(), 8, &len),
            SQL_SUCCESS_WITH_INFO);
  // The length is that of the full name, in bytes: 7 units × 2 = 14.
  EXPECT_EQ(len, 14);
  EXPECT_EQ(to_u16(reinterpret_cast<const SQLWCHAR*>(b.bytes.data()), 4),
            std::u16string(u"pay\0", 4));
  EXPECT_TRUE(b.untouched_from(8));
  // The narrow read gives the same name, so the stored catalog does not depend on which form set
  // it.
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, b.data(), 32, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.bytes.data()), "payroll");

  // A null value pointer is refused with HY009 even when SQL_NTS is given.
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "HY009");
}

TEST_F(Attributes, Odbc2ConnectionOptions) {
  struct case_ {
    SQLUSMALLINT option;
    SQLULEN value;
  } cases[] = {{SQL_ACCESS_MODE, SQL_MODE_READ_ONLY}, {SQL_LOGIN_TIMEOUT, 7},
               {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF},  {SQL_PACKET_SIZE, 4096},
               {SQL_QUERY_TIMEOUT, 17},               {SQL_ROWSET_SIZE, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // ODBC 2 options take an SQLULEN, but for connections they are stored and answered as 32-bit
    // values.
    ASSERT_EQ(SQLSetConnectOption(dbc, c.option, c.value), SQL_SUCCESS);
    guarded_buffer b;
    ASSERT_EQ(SQLGetConnectOption(dbc, c.option, b.data()), SQL_SUCCESS);
    EXPECT_EQ(b.as<SQLUINTEGER>(), c.value);
    EXPECT_TRUE(b.untouched_from(4));  // ODBC 2 answers are 32 bits wide
    guarded_buffer w;
    ASSERT_EQ(SQLGetConnectOptionW(dbc, c.option, w.data()), SQL_SUCCESS);
    // The wide getter must produce the same bytes and the same untouched guard.
    EXPECT_EQ(w.bytes, b.bytes);
  }
  // The options share the attributes' storage.
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_LOGIN_TIMEOUT), 7);

  // The ODBC 2 setter follows the same range rule: success with 01S02, and the size stays at the
  // 4096 the table set.
  EXPECT_EQ(SQLSetConnectOption(dbc, SQL_PACKET_SIZE, 100), SQL_SUCCESS);
  EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "01S02");
  EXPECT_EQ(conn_attr_int32(SQL_ATTR_PACKET_SIZE), 4096);

  // The ODBC 2 setter takes fewer options than the ODBC 3 attributes. Trace and translate options,
  // attributes that exist only in ODBC 3 and unknown numbers are all refused with S1092.
  for (SQLUSMALLINT option : {SQL_OPT_TRACE, SQL_TRANSLATE_OPTION, SQL_ATTR_CONNECTION_TIMEOUT,
                              SQL_ATTR_ANSI_APP, SQL_ATTR_RESET_CONNECTION, 4242}) {
    // The wide setter is the one used here, and it must refuse the same options.
    EXPECT_EQ(SQLSetConnectOptionW(dbc, option, 1), SQL_ERROR) << option;
    EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "S1092") << option;
  }
  for (SQLUSMALLINT option : {SQL_ATTR_CONNECTION_TIMEOUT, SQL_ATTR_CONNECTION_DEAD, 4242}) {
    guarded_buffer b;
    // On get, connection dead is refused here as well, although SQLGetConnectAttr answers it.
    EXPECT_EQ(SQLGetConnectOption(dbc, option, b.data()), SQL_ERROR) << option;
    EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "S1092") << option;
    EXPECT_TRUE(b.untouched_from(0));
  }
  // Not connected: no database to name yet.
  guarded_buffer q;
  // The ODBC 2 qualifier option answers an empty string: only the NUL byte is written.
  ASSERT_EQ(SQLGetConnectOption(dbc, SQL_CURRENT_QUALIFIER, q.data()), SQL_SUCCESS);
  EXPECT_EQ(q.bytes[0], 0);
  EXPECT_TRUE(q.untouched_from(1));
}

// --- statement ------------------------------------------------------------------------------

TEST_F(Attributes, StatementAttributes) {
  // `target` only supplies addresses; the test compares the stored pointer values and nothing
  // more.
  int target = 0;
  const auto ptr = reinterpret_cast<SQLLEN>(&target);
  // The rows run in order on one statement, so each `after` depends on earlier rows. A dynamic
  // cursor comes back as static. The refused 999 leaves that static in place. SQL_CONCUR_LOCK
  // becomes SQL_CONCUR_VALUES. Sensitive then comes back as unspecified, because concurrency by
  // values is updatable.
  struct case_ {
    SQLINTEGER attribute;
    SQLLEN value;
    // `rc` also picks the diagnostic check below: info means 01S02, error means HY024, and success
    // means no record at all.
    SQLRETURN rc;
    // This is what both the narrow and the wide getter must answer after the call, whatever the
    // call returned.
    SQLLEN after;
  } cases[] = {
      {SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS, 30},
      {SQL_ATTR_MAX_ROWS, 100, SQL_SUCCESS, 100},
      {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_SUCCESS, SQL_NOSCAN_ON},
      {SQL_ATTR_MAX_LENGTH, 255, SQL_SUCCESS, 255},
      {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_SUCCESS, SQL_ASYNC_ENABLE_ON},
      {SQL_ATTR_KEYSET_SIZE, 10, SQL_SUCCESS, 10},
      {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS, SQL_RD_OFF},
      {SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE, SQL_SUCCESS, SQL_TRUE},
      {SQL_ATTR_FETCH_BOOKMARK_PTR, ptr, SQL_SUCCESS, ptr},
      {SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS, SQL_TRUE},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, SQL_CURSOR_FORWARD_ONLY},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, SQL_CURSOR_STATIC},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC},
      {SQL_ATTR_CURSOR_TYPE, 999, SQL_ERROR, SQL_CURSOR_STATIC},
      {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, SQL_CONCUR_VALUES},
      {SQL_ATTR_CONCURRENCY, 999, SQL_ERROR, SQL_CONCUR_VALUES},
      {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, SQL_SUCCESS_WITH_INFO, SQL_SC_UNIQUE},
      {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_SUCCESS, SQL_UB_VARIABLE},
      {SQL_ATTR_USE_BOOKMARKS, 7, SQL_ERROR, SQL_UB_VARIABLE},  // no such value: unchanged
      {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS, SQL_SCROLLABLE},
      // an updatable cursor's sensitivity is unspecified: it sees its own changes only
      {SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, SQL_SUCCESS_WITH_INFO, SQL_UNSPECIFIED},
      {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED, SQL_SUCCESS, SQL_UNSPECIFIED},
      // an insensitive cursor is read-only
      {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_SUCCESS, SQL_INSENSITIVE},
      {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, SQL_CONCUR_READ_ONLY},
      // a rowset has at least one row
      {SQL_ROWSET_SIZE, 5, SQL_SUCCESS, 5},
      {SQL_ROWSET_SIZE, 0, SQL_ERROR, 5},
      {SQL_ATTR_ROW_ARRAY_SIZE, 20, SQL_SUCCESS, 20},
      {SQL_ATTR_ROW_ARRAY_SIZE, 0, SQL_ERROR, 20},
      {SQL_ATTR_ROW_BIND_TYPE, 48, SQL_SUCCESS, 48},
      {SQL_ATTR_ROW_BIND_OFFSET_PTR, ptr, SQL_SUCCESS, ptr},
      {SQL_ATTR_ROW_OPERATION_PTR, ptr + 8, SQL_SUCCESS, ptr + 8},
      {SQL_ATTR_ROW_STATUS_PTR, ptr + 16, SQL_SUCCESS, ptr + 16},
      {SQL_ATTR_ROWS_FETCHED_PTR, ptr + 24, SQL_SUCCESS, ptr + 24},
      {SQL_ATTR_PARAM_BIND_OFFSET_PTR, ptr + 32, SQL_SUCCESS, ptr + 32},
      {SQL_ATTR_PARAM_BIND_TYPE, 24, SQL_SUCCESS, 24},
      {SQL_ATTR_PARAM_OPERATION_PTR, ptr + 40, SQL_SUCCESS, ptr + 40},
      {SQL_ATTR_PARAMSET_SIZE, 3, SQL_SUCCESS, 3},
      {SQL_ATTR_PARAM_STATUS_PTR, ptr + 48, SQL_SUCCESS, ptr + 48},
      {SQL_ATTR_PARAMS_PROCESSED_PTR, ptr + 56, SQL_SUCCESS, ptr + 56},
      {SQL_ATTR_ROW_NUMBER, 5, SQL_SUCCESS, 0},
  };
  // The last row sets row number to 5, which succeeds, yet it reads back 0 on a statement with no
  // cursor.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.attribute << " = " << c.value);
    EXPECT_EQ(SQLSetStmtAttr(stmt, c.attribute, as_value(c.value), 0), c.rc);
    diag_text d = first_diag(SQL_HANDLE_STMT, stmt);
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(d.sqlstate, "01S02");
      EXPECT_EQ(d.message, "[Tarnwell][Postgres Driver][Postgres](Option value changed)");
    } else if (c.rc == SQL_ERROR) {
      EXPECT_EQ(d.sqlstate, "HY024");  // a value the attribute never takes
    } else {
      EXPECT_EQ(d.rc, SQL_NO_DATA);
    }
    // stmt_attr also checks that the answer is 8 bytes wide.
    EXPECT_EQ(stmt_attr(c.attribute), c.after);
    guarded_buffer w;
    ASSERT_EQ(SQLGetStmtAttrW(stmt, c.attribute, w.data(), 0, nullptr), SQL_SUCCESS);
    // The wide getter is called with a null length pointer and must still write the value.
    EXPECT_EQ(w.as<SQLLEN>(), c.after);
  }
  // Attribute 10022 is answered, not refused, with 0, although the test never set it.
  EXPECT_EQ(stmt_attr(10022), 0);
}

// The implementation descriptors cannot be replaced, giving HY017. SQL_GET_BOOKMARK and an unknown
// number give HY092.
TEST_F(Attributes, StatementAttributesThatAreRefused) {
  struct case_ {
    SQLINTEGER attribute;
    const char* state;
  } cases[] = {{SQL_ATTR_IMP_ROW_DESC, "HY017"},
               {SQL_ATTR_IMP_PARAM_DESC, "HY017"},
               {SQL_GET_BOOKMARK, "HY092"},
               {4242, "HY092"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SQLSetStmtAttrW(stmt, c.attribute, as_value(1), 0), SQL_ERROR) << c.attribute;
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, c.state) << c.attribute;
  }
  // Reading SQL_GET_BOOKMARK is refused too, with nothing written to the buffer.
  for (SQLINTEGER attribute : {SQL_GET_BOOKMARK, 4242}) {
    guarded_buffer b;
    EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, b.data(), 0, nullptr), SQL_ERROR) << attribute;
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "HY092") << attribute;
    EXPECT_TRUE(b.untouched_from(0));
  }
}

// Row array size is kept on the current ARD and paramset size on the current APD, so each value
// follows whichever descriptor is bound.
TEST_F(Attributes, RowAndParameterAttributesLiveOnTheCurrentApplicationDescriptors) {
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_value(10), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, as_value(4), 0), SQL_SUCCESS);
  SQLHANDLE desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
  EXPECT_EQ(stmt_attr(SQL_ATTR_ROW_ARRAY_SIZE), 1);  // the explicit descriptor's own size
  EXPECT_EQ(stmt_attr(SQL_ATTR_PARAMSET_SIZE), 4);
  // With `desc` bound as the ARD, this stores 7 in `desc` itself, not in the implicit ARD.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_value(7), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, desc, 0), SQL_SUCCESS);
  EXPECT_EQ(stmt_attr(SQL_ATTR_PARAMSET_SIZE), 7);  // one descriptor serves both
  // Null rebinds the implicit descriptors, which kept 10 and 4 all along.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(stmt_attr(SQL_ATTR_ROW_ARRAY_SIZE), 10);
  EXPECT_EQ(stmt_attr(SQL_ATTR_PARAMSET_SIZE), 4);
}

TEST_F(Attributes, ExplicitDescriptorBoundAsArdAndApdThenFreedLeavesTheImplicitOnes) {
  // Descriptor attributes answer the handle itself as an SQLLEN. The two implicit ones must be
  // distinct and non-null.
  const SQLLEN implicit_ard = stmt_attr(SQL_ATTR_APP_ROW_DESC);
  const SQLLEN implicit_apd = stmt_attr(SQL_ATTR_APP_PARAM_DESC);
  ASSERT_NE(implicit_ard, 0);
  ASSERT_NE(implicit_ard, implicit_apd);
  SQLHANDLE desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, desc, 0), SQL_SUCCESS);
  EXPECT_EQ(stmt_attr(SQL_ATTR_APP_ROW_DESC), reinterpret_cast<SQLLEN>(desc));
  EXPECT_EQ(stmt_attr(SQL_ATTR_APP_PARAM_DESC), reinterpret_cast<SQLLEN>(desc));
  // Freeing an explicit descriptor that is still bound puts the statement back on its implicit ARD
  // and APD.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  EXPECT_EQ(stmt_attr(SQL_ATTR_APP_ROW_DESC), implicit_ard);
  EXPECT_EQ(stmt_attr(SQL_ATTR_APP_PARAM_DESC), implicit_apd);
  // The statement's own implicit descriptor may be named again.
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, as_value(implicit_ard), 0), SQL_SUCCESS);
  EXPECT_EQ(stmt_attr(SQL_ATTR_APP_ROW_DESC), implicit_ard);
}

TEST_F(Attributes, DescriptorsThatCannotBeBound) {
  SQLHANDLE other_stmt = nullptr, other_dbc = nullptr, foreign = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other_stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other_dbc), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, other_dbc, &foreign), SQL_SUCCESS);
  // The answers of stmt_attr are turned back into handles, so they can be passed as attribute
  // values.
  const auto other_ard = as_value(stmt_attr(SQL_ATTR_APP_ROW_DESC, other_stmt));
  const auto own_ird = as_value(stmt_attr(SQL_ATTR_IMP_ROW_DESC));
  const auto own_apd = as_value(stmt_attr(SQL_ATTR_APP_PARAM_DESC));
  // This is ordinary memory passed where a handle is expected, and it must be refused with HY024.
  int not_a_handle[8] = {0x5A53};
  struct case_ {
    SQLINTEGER attribute;
    SQLPOINTER value;
    const char* state;
  } cases[] = {
      {SQL_ATTR_APP_ROW_DESC, other_ard, "HY017"},     // another statement's implicit ARD
      {SQL_ATTR_APP_ROW_DESC, own_ird, "HY017"},       // an implementation descriptor
      {SQL_ATTR_APP_ROW_DESC, own_apd, "HY017"},       // its own APD is no ARD
      {SQL_ATTR_APP_PARAM_DESC, foreign, "HY024"},     // of another connection
      {SQL_ATTR_APP_ROW_DESC, dbc, "HY024"},           // not a descriptor at all
      {SQL_ATTR_APP_PARAM_DESC, not_a_handle, "HY024"},  // not a handle of the driver
  };
  // The ARD is recorded before the refusals. None of the six failing calls may change it or the
  // APD.
  const SQLLEN ard = stmt_attr(SQL_ATTR_APP_ROW_DESC);
  for (const auto& c : cases) {
    EXPECT_EQ(SQLSetStmtAttr(stmt, c.attribute, c.value, 0), SQL_ERROR) << c.state;
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, c.state);
  }
  EXPECT_EQ(stmt_attr(SQL_ATTR_APP_ROW_DESC), ard);
  EXPECT_EQ(stmt_attr(SQL_ATTR_APP_PARAM_DESC), reinterpret_cast<SQLLEN>(own_apd));
}

TEST_F(Attributes, Odbc2CursorTypeOptionMakesTheCursorScrollable) {
  // Concurrency by locks becomes optimistic concurrency by values; an updatable cursor's
  // sensitivity is unspecified (it sees its own changes only).
  struct case_ {
    SQLULEN concurrency;
    SQLULEN cursor_type;
    SQLLEN concurrency_after;
    SQLLEN scrollable;
    SQLLEN sensitivity;
  } cases[] = {
      {SQL_CONCUR_READ_ONLY, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, SQL_SCROLLABLE, SQL_INSENSITIVE},
      {SQL_CONCUR_READ_ONLY, SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, SQL_SCROLLABLE, SQL_INSENSITIVE},
      {SQL_CONCUR_LOCK, SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, SQL_SCROLLABLE, SQL_UNSPECIFIED},
      {SQL_CONCUR_READ_ONLY, SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, SQL_SCROLLABLE, SQL_INSENSITIVE},
      {SQL_CONCUR_VALUES, SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, SQL_SCROLLABLE, SQL_UNSPECIFIED},
      {SQL_CONCUR_READ_ONLY, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, SQL_NONSCROLLABLE, SQL_INSENSITIVE},
  };
  // Each case sets the cursor type through the ODBC 2 option. That option also sets the scrollable
  // flag: every type but forward-only is scrollable. For example, SQL_CONCUR_LOCK with a static
  // cursor comes back as values, scrollable and unspecified.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.concurrency << "/" << c.cursor_type);
    // Start from a scrollable cursor so that forward-only has something to undo.
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CONCURRENCY, c.concurrency), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, c.cursor_type), SQL_SUCCESS);
    EXPECT_EQ(stmt_attr(SQL_ATTR_CURSOR_TYPE), static_cast<SQLLEN>(c.cursor_type));
    EXPECT_EQ(stmt_attr(SQL_ATTR_CONCURRENCY), c.concurrency_after);
    EXPECT_EQ(stmt_attr(SQL_ATTR_CURSOR_SCROLLABLE), c.scrollable);
    EXPECT_EQ(stmt_attr(SQL_ATTR_CURSOR_SENSITIVITY), c.sensitivity);
  }
  // Back to read-only: the cursor is insensitive again, whatever its type.
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, as_value(SQL_CONCUR_READ_ONLY), 0),
            SQL_SUCCESS);
  ASSERT_EQ(stmt_attr(SQL_ATTR_CURSOR_SENSITIVITY), SQL_INSENSITIVE);
  // A new cursor type set after read-only concurrency does not bring back an unspecified
  // sensitivity.
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN), SQL_SUCCESS);
  EXPECT_EQ(stmt_attr(SQL_ATTR_CURSOR_SENSITIVITY), SQL_INSENSITIVE);
}

TEST_F(Attributes, Odbc2StatementOptions) {
  struct case_ {
    SQLUSMALLINT option;
    SQLULEN value;
    SQLLEN after;
  } cases[] = {{SQL_MAX_ROWS, 25, 25},
               {SQL_BIND_TYPE, 32, 32},
               {SQL_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, SQL_SC_NON_UNIQUE},
               {SQL_USE_BOOKMARKS, SQL_UB_ON, SQL_UB_ON},
               {SQL_ROWSET_SIZE, 12, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(SQLSetStmtOption(stmt, c.option, c.value), SQL_SUCCESS);
    guarded_buffer b;
    ASSERT_EQ(SQLGetStmtOption(stmt, c.option, b.data()), SQL_SUCCESS);
    EXPECT_EQ(b.as<SQLLEN>(), c.after);
    // For statements the ODBC 2 getter writes 8 bytes, unlike the connection options, which answer
    // in 4.
    EXPECT_TRUE(b.untouched_from(8));
    // The option numbers double as the attribute numbers, so each option can be read back through
    // SQLGetStmtAttr.
    EXPECT_EQ(stmt_attr(c.option), c.after);
  }
  // Values an option never takes are refused and change nothing.
  for (const auto& [option, value] : {std::pair<SQLUSMALLINT, SQLULEN>{SQL_ROWSET_SIZE, 0},
                                      {SQL_CURSOR_TYPE, 999}, {SQL_CONCURRENCY, 0}}) {
    SCOPED_TRACE(option);
    const SQLLEN before = stmt_attr(option);
    EXPECT_EQ(SQLSetStmtOption(stmt, option, value), SQL_ERROR);
    // Refused values give the ODBC 2 state S1009 rather than HY024.
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "S1009");
    EXPECT_EQ(stmt_attr(option), before);
  }
  guarded_buffer b;
  // Row number reads 0 while the statement has no cursor.
  EXPECT_EQ(SQLGetStmtOption(stmt, SQL_ROW_NUMBER, b.data()), SQL_SUCCESS);
  EXPECT_EQ(b.as<SQLLEN>(), 0);
  // Reading the bookmark fails with HY011, while setting the same option succeeds.
  EXPECT_EQ(SQLGetStmtOption(stmt, SQL_GET_BOOKMARK, b.data()), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "HY011");
  EXPECT_EQ(SQLSetStmtOption(stmt, SQL_GET_BOOKMARK, 1), SQL_SUCCESS);
  // Option 15, paramset size and unknown numbers are refused in both directions with S1092.
  for (SQLUSMALLINT option : {15, SQL_ATTR_PARAMSET_SIZE, 4242}) {
    EXPECT_EQ(SQLSetStmtOption(stmt, option, 1), SQL_ERROR) << option;
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "S1092") << option;
    EXPECT_EQ(SQLGetStmtOption(stmt, option, b.data()), SQL_ERROR) << option;
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "S1092") << option;
  }
}

TEST_F(Attributes, SetScrollOptions) {
  // Concurrency 0 and 5 are refused with S1108. Keyset 5 with rowset 10 is refused with S1107,
  // since the keyset is smaller than the rowset. SQL_SCROLL_STATIC with rowset 0 is refused as
  // well. Keyset 20 with rowset 10 gives a keyset-driven cursor with rowset 10.
  struct case_ {
    SQLUSMALLINT concurrency;
    SQLLEN keyset;
    SQLUSMALLINT rowset;
    const char* state;  // null: success
    // These are the expected cursor type, scrollable flag, sensitivity and rowset size on success;
    // failing rows leave them 0 and unused.
    SQLLEN cursor_type, scrollable, sensitivity, rowset_size;
  } cases[] = {
      {0, 0, 1, "S1108", 0, 0, 0, 0},
      {5, 0, 1, "S1108", 0, 0, 0, 0},
      {SQL_CONCUR_READ_ONLY, 5, 10, "S1107", 0, 0, 0, 0},
      {SQL_CONCUR_LOCK, 20, 10, nullptr, SQL_SCROLL_KEYSET_DRIVEN, SQL_NONSCROLLABLE,
       SQL_UNSPECIFIED, 10},
      {SQL_CONCUR_READ_ONLY, 10, 10, nullptr, SQL_SCROLL_KEYSET_DRIVEN, SQL_NONSCROLLABLE,
       SQL_INSENSITIVE, 10},
      {SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 0, "S1107", 0, 0, 0, 0},  // a rowset of no rows
      {SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 1, nullptr, SQL_SCROLL_STATIC, SQL_NONSCROLLABLE,
       SQL_INSENSITIVE, 1},
      {SQL_CONCUR_ROWVER, SQL_SCROLL_FORWARD_ONLY, 4, nullptr, SQL_CURSOR_FORWARD_ONLY,
       SQL_NONSCROLLABLE, SQL_UNSPECIFIED, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.concurrency << "/" << c.keyset << "/" << c.rowset);
    SQLHANDLE s = nullptr;
    // Each case gets a fresh statement, so none sees another case's settings.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
    // Rowset 3 marks the state before the call, which a refused call must leave as it was.
    ASSERT_EQ(SQLSetStmtOption(s, SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
    if (c.state != nullptr) {
      EXPECT_EQ(SQLSetScrollOptions(s, c.concurrency, c.keyset, c.rowset), SQL_ERROR);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).sqlstate, c.state);
      EXPECT_EQ(stmt_attr(SQL_ROWSET_SIZE, s), 3);  // nothing changed
    } else {
      EXPECT_EQ(SQLSetScrollOptions(s, c.concurrency, c.keyset, c.rowset), SQL_SUCCESS);
      // locks and row versions are taken as optimistic concurrency by values
      EXPECT_EQ(stmt_attr(SQL_ATTR_CONCURRENCY, s),
                c.concurrency == SQL_CONCUR_READ_ONLY ? SQL_CONCUR_READ_ONLY : SQL_CONCUR_VALUES);
      EXPECT_EQ(stmt_attr(SQL_ATTR_CURSOR_TYPE, s), c.cursor_type);
      EXPECT_EQ(stmt_attr(SQL_ATTR_CURSOR_SCROLLABLE, s), c.scrollable);
      EXPECT_EQ(stmt_attr(SQL_ATTR_CURSOR_SENSITIVITY, s), c.sensitivity);
      EXPECT_EQ(stmt_attr(SQL_ROWSET_SIZE, s), c.rowset_size);
    }
    // The statement is freed so the next case starts from a fresh one again.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  }
}

// --- cursor names ---------------------------------------------------------------------------

std::string cursor_name(SQLHANDLE s) {
  // 64 bytes is room for every name these tests set, so no read through here truncates.
  SQLCHAR name[64] = {0};
  SQLSMALLINT len = -1;
  EXPECT_EQ(SQLGetCursorName(s, name, sizeof name, &len), SQL_SUCCESS);
  std::string text(reinterpret_cast<char*>(name));
  // The reported length must equal the bytes returned, which also shows nothing was cut.
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(text.size()));
  return text;
}

TEST_F(Attributes, DefaultCursorNamesFollowTheStatementNumbers) {
  SQLHANDLE second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
  // `second` was allocated after the fixture's statement, so it is number 1.
  EXPECT_EQ(cursor_name(second), "SQL_CUR00000001");
  EXPECT_EQ(cursor_name(stmt), "SQL_CUR00000000");
  EXPECT_EQ(cursor_name(stmt), "SQL_CUR00000000");
  EXPECT_EQ(cursor_name(second), "SQL_CUR00000001");
  // Statement numbers count per connection, in hexadecimal.
  for (int i = 2; i < 27; ++i)
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
  // The loop allocates 25 more statements, numbered 2 to 26, and the last one lands in `second`.
  // 26 is 0x1A, written as eight hexadecimal digits.
  EXPECT_EQ(cursor_name(second), "SQL_CUR0000001A");
}

TEST_F(Attributes, CursorNameIsCutToTheBufferWithItsFullLength) {
  SQLCHAR given[] = "orders_cursor-and-more";
  // The length 13 takes "orders_cursor" from the longer string.
  ASSERT_EQ(SQLSetCursorName(stmt, given, 13), SQL_SUCCESS);
  EXPECT_EQ(cursor_name(stmt), "orders_cursor");
  // With 14 bytes the name fits with its NUL. 13 keeps 12 characters, and 1 keeps only the NUL. 0
  // writes nothing, yet still reports 13 and the truncation.
  struct case_ {
    SQLSMALLINT buffer_length;
    SQLRETURN rc;
    const char* text;  // null: nothing written
  } cases[] = {{14, SQL_SUCCESS, "orders_cursor"},
               {13, SQL_SUCCESS_WITH_INFO, "orders_curso"},
               {4, SQL_SUCCESS_WITH_INFO, "ord"},
               {1, SQL_SUCCESS_WITH_INFO, ""},
               {0, SQL_SUCCESS_WITH_INFO, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer_length);
    guarded_buffer b;
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLGetCursorName(stmt, static_cast<SQLCHAR*>(b.data()), c.buffer_length, &len),
              c.rc);
    EXPECT_EQ(len, 13);
    // This is how many bytes the driver may write: the text plus its terminator, or none at all.
    const std::size_t written = c.text != nullptr ? std::strlen(c.text) + 1 : 0;
    if (c.text != nullptr) {
      EXPECT_STREQ(reinterpret_cast<const char*>(b.bytes.data()), c.text);
    }
    EXPECT_TRUE(b.untouched_from(written));
    diag_text d = first_diag(SQL_HANDLE_STMT, stmt);
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(d.sqlstate, "01004");
      EXPECT_EQ(d.message, "[Tarnwell][Postgres Driver][Postgres]String data, right truncation");
    } else {
      // A call that fits leaves no record, so earlier truncation warnings must be gone.
      EXPECT_EQ(d.rc, SQL_NO_DATA);
    }
  }
  // A negative buffer length is refused; nothing is written.
  guarded_buffer refused;
  SQLSMALLINT len = -1;
  // A buffer length of -1 is refused with HY090. The length stays -1, so not even the length is
  // written.
  EXPECT_EQ(SQLGetCursorName(stmt, static_cast<SQLCHAR*>(refused.data()), -1, &len), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "HY090");
  EXPECT_TRUE(refused.untouched_from(0));
  EXPECT_EQ(len, -1);
  // Only the length wanted.
  EXPECT_EQ(SQLGetCursorName(stmt, nullptr, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 13);
  SQLSMALLINT wlen = -1;
  EXPECT_EQ(SQLGetCursorNameW(stmt, nullptr, 0, &wlen), SQL_SUCCESS);
  // The wide form counts characters; for this ASCII name that is also 13.
  EXPECT_EQ(wlen, 13);
}

TEST_F(Attributes, WideCursorNamesCountCharacters) {
  // 0xFC is the ü in "Zürich", one UTF-16 unit, so the name has six characters.
  SQLWCHAR given[] = {'Z', 0xFC, 'r', 'i', 'c', 'h', 0};
  ASSERT_EQ(SQLSetCursorNameW(stmt, given, SQL_NTS), SQL_SUCCESS);
  SQLWCHAR full[16];
  // 0xABAB fills the 16-bit units that must not be written.
  std::fill(std::begin(full), std::end(full), SQLWCHAR(0xABAB));
  SQLSMALLINT len = -1;
  // The wide buffer length counts characters, not bytes: 16 units.
  ASSERT_EQ(SQLGetCursorNameW(stmt, full, 16, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(to_u16(full, 7), std::u16string(u"Z\u00FCrich\0", 7));
  // The terminator sits at index 6, and index 7 must still hold the guard.
  EXPECT_EQ(full[7], 0xABAB);

  SQLWCHAR cut[8];
  std::fill(std::begin(cut), std::end(cut), SQLWCHAR(0xABAB));
  // 3 characters hold "Zü" and the terminator. The call truncates, and cut[3] stays untouched.
  ASSERT_EQ(SQLGetCursorNameW(stmt, cut, 3, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(to_u16(cut, 3), std::u16string(u"Z\u00FC\0", 3));
  EXPECT_EQ(cut[3], 0xABAB);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "01004");

  // The narrow form gives the same name in the client character set (here LANG's), counted
  // in bytes.
  const std::pair<const char*, std::string> narrow_forms[] = {
      {"de_DE.ISO-8859-1", "Z\xFCrich"}, {"de_DE.UTF-8", "Z\xC3\xBCrich"}};
  for (const auto& [lang, expected] : narrow_forms) {
    lang_guard guard(lang);
    SQLCHAR narrow[16] = {0};
    ASSERT_EQ(SQLGetCursorName(stmt, narrow, sizeof narrow, &len), SQL_SUCCESS);
    // The byte counts differ: the ISO-8859-1 form is 6 bytes and the UTF-8 form 7, since ü takes
    // two bytes in UTF-8.
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(expected.size())) << lang;
    EXPECT_EQ(reinterpret_cast<char*>(narrow), expected) << lang;
  }

  // A name of a given length in characters.
  ASSERT_EQ(SQLSetCursorNameW(stmt, given, 2), SQL_SUCCESS);
  ASSERT_EQ(SQLGetCursorNameW(stmt, full, 16, &len), SQL_SUCCESS);
  // Length 2 takes "Zü"; the rest of `given` is ignored.
  EXPECT_EQ(len, 2);
}

TEST_F(Attributes, NullCursorNameFails) {
  EXPECT_EQ(SQLSetCursorName(stmt, nullptr, SQL_NTS), SQL_ERROR);
  // A null name is refused with HY009 even when SQL_NTS is given.
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "HY009");
  // The statement keeps its (default) name.
  EXPECT_EQ(cursor_name(stmt), "SQL_CUR00000000");
}

}  // namespace
