// The catalog benchmark through the driver: one SQLColumns call per run.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

#include "catalog.h"
#include "odbc_session.h"

namespace {

// 129 leaves room for 128 name bytes plus the NUL; remarks and defaults get 256.
constexpr SQLLEN name_size = 129, long_text = 256;

// The answer's 18 columns, bound the way a schema browser binds them.
struct column_row {
  char cat[name_size], schem[name_size], table[name_size], column[name_size], type_name[name_size];
  SQLSMALLINT data_type, decimal_digits, radix, nullable, sql_data_type, datetime_sub;
  SQLINTEGER column_size, buffer_length, octet_length, position;
  char remarks[long_text], def[long_text], is_nullable[8];
  // One length indicator per bound column; column c uses ind[c - 1].
  SQLLEN ind[18];
};

// `c` is incremented before each bind, so the binds number columns 1 to 18 in the order they
// appear in the && chain. That order must match SQLColumns' result columns. The chain stops at the
// first failed bind.
bool bind_row(const statement& st, column_row& r) {
  SQLUSMALLINT c = 0;
  auto text = [&](char* buffer, SQLLEN size) {
    ++c;
    return SQL_SUCCEEDED(SQLBindCol(st.h, c, SQL_C_CHAR, buffer, size, &r.ind[c - 1]));
  };
  auto small = [&](SQLSMALLINT* v) {
    ++c;
    return SQL_SUCCEEDED(SQLBindCol(st.h, c, SQL_C_SSHORT, v, 0, &r.ind[c - 1]));
  };
  auto integer = [&](SQLINTEGER* v) {
    ++c;
    return SQL_SUCCEEDED(SQLBindCol(st.h, c, SQL_C_SLONG, v, 0, &r.ind[c - 1]));
  };
  return text(r.cat, name_size) && text(r.schem, name_size) && text(r.table, name_size) &&
         text(r.column, name_size) && small(&r.data_type) && text(r.type_name, name_size) &&
         integer(&r.column_size) && integer(&r.buffer_length) && small(&r.decimal_digits) &&
         small(&r.radix) && small(&r.nullable) && text(r.remarks, long_text) && text(r.def, long_text) &&
         small(&r.sql_data_type) && small(&r.datetime_sub) && integer(&r.octet_length) &&
         integer(&r.position) && text(r.is_nullable, sizeof r.is_nullable);
}

// Lists every column of the schema on a new statement; the catalog, table and column patterns are
// left null. With a null `out`, the rows are fetched but not recorded.
bool list_columns(SQLHDBC dbc, columns_result* out) {
  statement st(dbc);
  if (st.h == SQL_NULL_HANDLE) return false;
  std::string schema = catalog_schema;
  if (!SQL_SUCCEEDED(SQLColumns(st.h, nullptr, 0, reinterpret_cast<SQLCHAR*>(schema.data()), SQL_NTS,
                                nullptr, 0, nullptr, 0)))
    return st.failed("SQLColumns");
  column_row r{};
  if (!bind_row(st, r)) return st.failed("SQLBindCol");
  SQLRETURN rc;
  // Only SQL_SUCCESS continues the loop. Any other code, including SQL_SUCCESS_WITH_INFO from a
  // truncated value, ends the loop and is reported as a failure unless it is SQL_NO_DATA.
  while ((rc = SQLFetch(st.h)) == SQL_SUCCESS) {
    if (out != nullptr)
      out->add(r.table, r.column, r.position, r.nullable == SQL_NULLABLE,
               r.ind[12] == SQL_NULL_DATA ? "" : r.def, r.ind[11] == SQL_NULL_DATA ? "" : r.remarks);
  }
  return rc == SQL_NO_DATA || st.failed("SQLFetch");
}

}  // namespace

// The set-up connects, records the session's backend pid in the shared `query` and then makes one
// unrecorded listing. After that, the session's last query is the catalog query that the libpq
// side's set-up reads back. Each run resets `out` and makes one recorded listing.
bench_side odbc_columns(const bench_target& t, std::shared_ptr<captured_query> query,
                        std::shared_ptr<columns_result> out) {
  auto session = std::make_shared<odbc_session>();
  std::string cs = tls_string(t);
  return {[session, cs, query] {
            if (!session->open() || !session->connect(cs)) return false;
            statement st(session->dbc);
            SQLCHAR pid[32];
            SQLLEN ind = 0;
            if (!SQL_SUCCEEDED(SQLExecDirect(st.h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                                                       "SELECT pg_catalog.pg_backend_pid()")),
                                             SQL_NTS)) ||
                SQLFetch(st.h) != SQL_SUCCESS ||
                !SQL_SUCCEEDED(SQLGetData(st.h, 1, SQL_C_CHAR, pid, sizeof pid, &ind)))
              return st.failed("reading the backend");
            // The pid is copied into the shared query; the libpq side looks up this backend in the
            // activity view.
            query->backend_pid = reinterpret_cast<char*>(pid);
            return list_columns(session->dbc, nullptr);
          },
          [session, out] {
            *out = columns_result{};
            return list_columns(session->dbc, out.get());
          },
          [session] { SQLDisconnect(session->dbc); }};
}
