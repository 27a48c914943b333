// The parameter benchmarks through the driver: a bulk insert with parameter arrays and a
// prepared lookup executed again and again.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "odbc_session.h"
#include "params.h"

namespace {

// Each name slot holds up to 31 characters plus the terminator.
constexpr int name_size = 32;

SQLPOINTER as_pointer(SQLULEN v) { return reinterpret_cast<SQLPOINTER>(v); }

// A connected session, in manual-commit mode when asked.
bench_side connected(const bench_target& t, bool manual_commit,
                     std::function<bool(odbc_session&)> run) {
  auto session = std::make_shared<odbc_session>();
  std::string cs = tls_string(t);
  return {[session, cs, manual_commit] {
            if (!session->open() || !session->connect(cs)) return false;
            // Autocommit is turned off only for manual mode; otherwise the connection keeps the
            // driver's default.
            return !manual_commit ||
                   SQL_SUCCEEDED(SQLSetConnectAttr(session->dbc, SQL_ATTR_AUTOCOMMIT,
                                                   as_pointer(SQL_AUTOCOMMIT_OFF), 0));
          },
          [session, run] { return run(*session); },
          [session] { SQLDisconnect(session->dbc); }};
}

// Column-wise parameter arrays for the four columns, and the array's status.
struct insert_arrays {
  explicit insert_arrays(std::size_t n)
      : id(n), name(n * name_size), name_ind(n), amount(n), at(n), status(n) {}
  std::vector<SQLINTEGER> id;
  std::vector<char> name;
  std::vector<SQLLEN> name_ind;
  std::vector<SQL_NUMERIC_STRUCT> amount;
  std::vector<SQL_TIMESTAMP_STRUCT> at;
  std::vector<SQLUSMALLINT> status;
  // bind hands the driver the addresses of these vectors and of `processed`, which are written
  // during SQLExecute, so the object must stay in place and unresized after bind.
  SQLULEN processed = 0;

  void fill(std::size_t i, const source_row& r) {
    id[i] = r.id;
    // Names longer than 31 characters are cut to fit their slot.
    const std::size_t len = std::min<std::size_t>(r.name.size(), name_size - 1);
    std::memcpy(&name[i * name_size], r.name.data(), len);
    name[i * name_size + len] = '\0';
    name_ind[i] = SQL_NTS;
    amount[i] = numeric_of_cents(r.cents);
    at[i] = r.at;
  }

  bool bind(SQLHSTMT s) {
    // The parameter set size starts at the full capacity; odbc_insert lowers it for a short final
    // array.
    const auto size = static_cast<SQLULEN>(id.size());
    return SQL_SUCCEEDED(
               SQLSetStmtAttr(s, SQL_ATTR_PARAM_BIND_TYPE, as_pointer(SQL_PARAM_BIND_BY_COLUMN), 0)) &&
           SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, as_pointer(size), 0)) &&
           SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0)) &&
           SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0)) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, id.data(), 0,
                                          nullptr)) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, name_size - 1, 0,
                                          name.data(), name_size, name_ind.data())) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 12, 2,
                                          amount.data(), sizeof(SQL_NUMERIC_STRUCT), nullptr)) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23,
                                          3, at.data(), sizeof(SQL_TIMESTAMP_STRUCT), nullptr));
  }

  // Every row of an array of `n` was processed and succeeded.
  bool all_succeeded(std::size_t n) const {
    // Only the first n status entries belong to this execute. SQL_PARAM_SUCCESS_WITH_INFO counts
    // as a failure here.
    return processed == n &&
           std::all_of(status.begin(), status.begin() + static_cast<std::ptrdiff_t>(n),
                       [](SQLUSMALLINT s) { return s == SQL_PARAM_SUCCESS; });
  }
};

}  // namespace

bench_side odbc_insert(const bench_target& t, source_rows rows, int array_size, odbc_commit mode) {
  const bool manual = mode == odbc_commit::manual;
  return connected(t, manual, [rows, array_size, manual](odbc_session& session) {
    statement st(session.dbc);
    if (st.h == SQL_NULL_HANDLE) return false;
    std::string sql = std::string("INSERT INTO ") + params_table + " VALUES (?, ?, ?, ?)";
    if (!SQL_SUCCEEDED(SQLPrepare(st.h, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
      return st.failed("SQLPrepare");
    const auto capacity = static_cast<std::size_t>(array_size);
    insert_arrays a(capacity);
    if (!a.bind(st.h)) return st.failed("binding the parameters");
    // set_size follows the current parameter set size, so only a shorter last chunk changes it: 10
    // rows with arrays of 4 go out as 4, 4 and 2.
    std::size_t set_size = capacity;
    for (std::size_t first = 0; first < rows->size(); first += capacity) {
      const std::size_t n = std::min(capacity, rows->size() - first);
      if (n != set_size) {
        set_size = n;
        SQLSetStmtAttr(st.h, SQL_ATTR_PARAMSET_SIZE, as_pointer(n), 0);
      }
      // Only the first n slots are refilled; later slots keep old rows but are outside the
      // parameter set.
      for (std::size_t i = 0; i < n; ++i) a.fill(i, (*rows)[first + i]);
      // Anything other than SQL_SUCCESS fails the run, as does any row that was not processed or
      // did not succeed.
      if (SQLExecute(st.h) != SQL_SUCCESS || !a.all_succeeded(n)) return st.failed("SQLExecute");
      // In manual mode each array is committed on its own before the next is filled.
      if (manual && SQLEndTran(SQL_HANDLE_DBC, session.dbc, SQL_COMMIT) != SQL_SUCCESS) {
        print_diag(SQL_HANDLE_DBC, session.dbc, "SQLEndTran");
        return false;
      }
    }
    return true;
  });
}

bench_side odbc_lookup(const bench_target& t, long count, long rows, std::shared_ptr<fetch_result> out) {
  // Autocommit stays on, since the lookup only reads.
  return connected(t, false, [count, rows, out](odbc_session& session) {
    *out = fetch_result{};
    statement st(session.dbc);
    if (st.h == SQL_NULL_HANDLE) return false;
    std::string sql = std::string("SELECT id, name, amount, at FROM ") + params_table + " WHERE id = ?";
    if (!SQL_SUCCEEDED(SQLPrepare(st.h, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
      return st.failed("SQLPrepare");
    SQLINTEGER key = 0, id = 0;
    char name[fetch_text_size] = {};
    SQL_NUMERIC_STRUCT amount{};
    SQL_TIMESTAMP_STRUCT at{};
    SQLLEN ind[4] = {};
    // The key and the output buffers are bound by address once: the loop only changes `key`, each
    // execute reads it, and each fetch writes the row into id, name, amount and at.
    if (!SQL_SUCCEEDED(SQLBindParameter(st.h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0,
                                        nullptr)) ||
        !SQL_SUCCEEDED(SQLBindCol(st.h, 1, SQL_C_SLONG, &id, 0, &ind[0])) ||
        !SQL_SUCCEEDED(SQLBindCol(st.h, 2, SQL_C_CHAR, name, sizeof name, &ind[1])) ||
        !SQL_SUCCEEDED(SQLBindCol(st.h, 3, SQL_C_NUMERIC, &amount, sizeof amount, &ind[2])) ||
        !SQL_SUCCEEDED(SQLBindCol(st.h, 4, SQL_C_TYPE_TIMESTAMP, &at, sizeof at, &ind[3])))
      return st.failed("binding");
    for (long k = 0; k < count; ++k) {
      key = lookup_id(k, rows);
      if (SQLExecute(st.h) != SQL_SUCCESS) return st.failed("SQLExecute");
      // Only the first row of each lookup is fetched.
      if (SQLFetch(st.h) != SQL_SUCCESS) return st.failed("SQLFetch");
      out->add(id, 0, name, amount, at);  // no int8 column here
      // The cursor must be closed before the prepared statement can run again.
      if (SQLCloseCursor(st.h) != SQL_SUCCESS) return st.failed("SQLCloseCursor");
    }
    return true;
  });
}
