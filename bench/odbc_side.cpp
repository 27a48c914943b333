#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <memory>

#include "bench.h"

namespace {

struct odbc_session {
  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
  bool open() {
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return false;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS;
  }
  bool connect(const std::string& cs) {
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.c_str())),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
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

std::string tls_string(const bench_target& t) {
  return "DRIVER={" + t.driver + "};SERVER=" + t.host + ";PORT=" + t.port + ";DATABASE=" + t.database +
         ";UID=" + t.user + ";PWD={" + t.password + "};Encrypt=1;CertificateRoot=" + t.ca + ";";
}

}  // namespace

bench_side odbc_connect_disconnect(const bench_target& t, int count) {
  auto session = std::make_shared<odbc_session>();
  std::string cs = tls_string(t);
  return {[session] { return session->open(); },
          [session, cs, count] {
            for (int i = 0; i < count; ++i) {
              if (!session->connect(cs)) return false;
              SQLDisconnect(session->dbc);
            }
            return true;
          },
          {}};
}

bench_side odbc_select_one(const bench_target& t, int count) {
  auto session = std::make_shared<odbc_session>();
  std::string cs = tls_string(t);
  return {[session, cs] { return session->open() && session->connect(cs); },
          [session, count] {
            SQLHSTMT stmt = SQL_NULL_HANDLE;
            if (SQLAllocHandle(SQL_HANDLE_STMT, session->dbc, &stmt) != SQL_SUCCESS) return false;
            bool ok = true;
            SQLCHAR sql[] = "SELECT 1";
            for (int i = 0; i < count && ok; ++i) {
              ok = SQL_SUCCEEDED(SQLExecDirect(stmt, sql, SQL_NTS));
              SQLINTEGER value = 0;
              SQLLEN ind = 0;
              ok = ok && SQL_SUCCEEDED(SQLFetch(stmt)) &&
                   SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &ind)) && value == 1;
              SQLCloseCursor(stmt);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return ok;
          },
          [session] { SQLDisconnect(session->dbc); }};
}
