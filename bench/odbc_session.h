// A driver-manager environment and connection for the ODBC side of the benchmarks.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <functional>
#include <string>

#include "bench.h"

// open must come before connect. The destructor frees the connection handle before the
// environment, child before parent. It does not disconnect, so callers call SQLDisconnect in their
// teardown.
struct odbc_session {
  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
  bool open() {
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return false;
    // The ODBC version must be set on the environment before a connection handle can be allocated
    // from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS;
  }
  bool connect(const std::string& cs) {
    // With no window handle and SQL_DRIVER_NOPROMPT, a missing or wrong attribute makes the call
    // fail instead of prompting.
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.c_str())),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      // A SQLSTATE is five characters, and the sixth byte holds the terminator.
      SQLCHAR state[6], text[512];
      SQLINTEGER native;
      SQLSMALLINT len;
      if (SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &len)))
        std::fprintf(stderr, "connect failed: [%s] %s\n", state, text);
      return false;
    }
    return true;
  }
  ~odbc_session() {
    if (dbc != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

inline std::string tls_string(const bench_target& t) {
  // The password goes in braces so that a semicolon inside it does not end the attribute.
  return "DRIVER={" + t.driver + "};SERVER=" + t.host + ";PORT=" + t.port + ";DATABASE=" + t.database +
         ";UID=" + t.user + ";PWD={" + t.password + "};Encrypt=1;CertificateRoot=" + t.ca + ";";
}

inline void print_diag(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6], text[512];
  SQLINTEGER native;
  SQLSMALLINT len;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len)))
    std::fprintf(stderr, "%s failed: [%s] %s\n", what, state, text);
  else
    std::fprintf(stderr, "%s failed\n", what);
}

// A connected session that runs `run` on a fresh statement handle for each measured run.
bench_side with_statement(const bench_target& t, std::function<bool(SQLHSTMT)> run);

// A statement handle freed at the end of the scope.
struct statement {
  SQLHSTMT h = SQL_NULL_HANDLE;
  explicit statement(SQLHDBC dbc) {
    // On failure h is reset to null, so callers can test it and the destructor skips the free.
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h) != SQL_SUCCESS) h = SQL_NULL_HANDLE;
  }
  ~statement() {
    if (h != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  // Always returns false, so callers can write `return st.failed(...)` after printing the
  // diagnostic.
  bool failed(const char* what) const {
    print_diag(SQL_HANDLE_STMT, h, what);
    return false;
  }
};
