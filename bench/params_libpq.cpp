// The parameter benchmarks through libpq, the baseline: the insert in pipeline mode and with one
// round trip per row, and the lookup through a prepared statement.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libpq_common.h"
#include "params.h"

namespace {

// Writes v as exactly `width` digits.
char* put_digits(char* p, unsigned v, int width) {
  // Fills from the right, so shorter values get leading zeros and digits beyond `width` are
  // dropped: v 7 with width 2 gives "07".
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

// One row's parameters as the texts libpq sends, written the way a careful application would
// (no printf): "42", the name as it is, "-123.45", "2024-01-01 00:00:01.001".
struct text_row {
  char id[16];
  char amount[32];
  char at[32];
  // values points into this object's own buffers, so a copy would still point at the source's;
  // each side keeps one text_row in place and refills it with set.
  const char* values[4] = {id, nullptr, amount, at};

  void set(const source_row& r) {
    *std::to_chars(id, id + sizeof id - 1, r.id).ptr = '\0';
    // The name is not copied: the pointer stays valid as long as the source row does.
    values[1] = r.name.c_str();
    char* p = amount;
    if (r.cents < 0) *p++ = '-';
    // Sign first, then the magnitude: cents -12345 gives "-", then 123, ".", "45", for "-123.45";
    // cents 5 gives "0.05".
    const auto m = static_cast<std::uint64_t>(r.cents < 0 ? -r.cents : r.cents);
    // Four bytes are reserved for the point, the two cent digits and the terminator.
    p = std::to_chars(p, amount + sizeof amount - 4, m / 100).ptr;
    *p++ = '.';
    p = put_digits(p, static_cast<unsigned>(m % 100), 2);
    *p = '\0';
    const SQL_TIMESTAMP_STRUCT& ts = r.at;
    p = put_digits(at, static_cast<unsigned>(ts.year), 4);
    *p++ = '-';
    p = put_digits(p, ts.month, 2);
    *p++ = '-';
    p = put_digits(p, ts.day, 2);
    *p++ = ' ';
    p = put_digits(p, ts.hour, 2);
    *p++ = ':';
    p = put_digits(p, ts.minute, 2);
    *p++ = ':';
    p = put_digits(p, ts.second, 2);
    *p++ = '.';
    // The fraction is in nanoseconds, so 1000000 becomes "001".
    p = put_digits(p, ts.fraction / 1000000, 3);  // milliseconds: the rows have no finer part
    *p = '\0';
  }
};

std::string insert_sql() { return std::string("INSERT INTO ") + params_table + " VALUES ($1, $2, $3, $4)"; }

// Takes a result of the expected status and clears it; false (and a message) otherwise.
bool take(PGconn* conn, PGresult* r, ExecStatusType want, const char* what) {
  // A null result also counts as a failure; the clear still runs on every path.
  const bool ok = r != nullptr && PQresultStatus(r) == want;
  if (!ok) std::fprintf(stderr, "%s: %s", what, PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

// Reads the replies of `count` queued inserts and of the sync behind them.
bool read_pipeline(PGconn* conn, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!take(conn, PQgetResult(conn), PGRES_COMMAND_OK, "pipelined insert")) return false;
    // In pipeline mode a null after each query's result closes that query's results, so anything
    // else here is an unexpected extra result.
    if (PGresult* extra = PQgetResult(conn)) {  // nullptr ends each query's results
      PQclear(extra);
      return false;
    }
  }
  // The sync queued behind the inserts answers with its own PGRES_PIPELINE_SYNC result.
  return take(conn, PQgetResult(conn), PGRES_PIPELINE_SYNC, "pipeline sync");
}

}  // namespace

bench_side libpq_insert_pipeline(const bench_target& t, source_rows rows, int batch) {
  return with_connection(t, [rows, batch](PGconn* conn) {
    if (PQenterPipelineMode(conn) != 1) return false;
    const std::string sql = insert_sql();
    text_row p;
    std::size_t queued = 0;
    bool ok = true;
    for (std::size_t i = 0; i < rows->size() && ok; ++i) {
      p.set((*rows)[i]);
      // The parameters go as text with no types given, so the server infers them from the INSERT.
      ok = PQsendQueryParams(conn, sql.c_str(), 4, nullptr, p.values, nullptr, nullptr, 0) == 1;
      // A sync follows every `batch` rows and the last row: with 10 rows and batch 4, syncs follow
      // rows 4, 8 and 10, with 4, 4 and 2 queued.
      if (ok && (++queued == static_cast<std::size_t>(batch) || i + 1 == rows->size())) {
        ok = PQpipelineSync(conn) == 1 && read_pipeline(conn, queued);
        queued = 0;
      }
    }
    if (!ok) std::fprintf(stderr, "pipeline: %s", PQerrorMessage(conn));
    // Leaving pipeline mode is tried even after a failure, and the run counts only if both the
    // leave and the inserts succeeded.
    return PQexitPipelineMode(conn) == 1 && ok;
  });
}

bench_side libpq_insert_round_trips(const bench_target& t, source_rows rows, int batch) {
  return with_connection(t, [rows, batch](PGconn* conn) {
    const std::string sql = insert_sql();
    text_row p;
    // Each batch is its own transaction: 10 rows with batch 4 give transactions of 4, 4 and 2
    // inserts, each insert one round trip.
    for (std::size_t first = 0; first < rows->size(); first += static_cast<std::size_t>(batch)) {
      if (!take(conn, PQexec(conn, "BEGIN"), PGRES_COMMAND_OK, "BEGIN")) return false;
      const std::size_t end = std::min(rows->size(), first + static_cast<std::size_t>(batch));
      for (std::size_t i = first; i < end; ++i) {
        p.set((*rows)[i]);
        if (!take(conn, PQexecParams(conn, sql.c_str(), 4, nullptr, p.values, nullptr, nullptr, 0),
                  PGRES_COMMAND_OK, "PQexecParams"))
          return false;
      }
      if (!take(conn, PQexec(conn, "COMMIT"), PGRES_COMMAND_OK, "COMMIT")) return false;
    }
    return true;
  });
}

bench_side libpq_lookup(const bench_target& t, long count, long rows, std::shared_ptr<fetch_result> out) {
  return with_connection(t, [count, rows, out](PGconn* conn) {
    *out = fetch_result{};
    const std::string sql =
        std::string("SELECT id, name, amount, at FROM ") + params_table + " WHERE id = $1";
    // The statement is prepared at the start of every run and deallocated at its end, so the next
    // run can prepare the same name again.
    if (!take(conn, PQprepare(conn, "bench_lookup", sql.c_str(), 1, nullptr), PGRES_COMMAND_OK, "PQprepare"))
      return false;
    char key[16];
    const char* values[1] = {key};
    bool ok = true;
    for (long k = 0; k < count && ok; ++k) {
      *std::to_chars(key, key + sizeof key - 1, lookup_id(k, rows)).ptr = '\0';
      PGresult* r = PQexecPrepared(conn, "bench_lookup", 1, values, nullptr, nullptr, 0);
      ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
      if (ok) {
        const auto id = static_cast<SQLINTEGER>(std::atoi(PQgetvalue(r, 0, 0)));
        char name[fetch_text_size];
        std::size_t len = static_cast<std::size_t>(PQgetlength(r, 0, 1));
        if (len >= sizeof name) len = sizeof name - 1;
        std::memcpy(name, PQgetvalue(r, 0, 1), len);
        name[len] = '\0';
        SQL_NUMERIC_STRUCT amount;
        text_to_numeric(PQgetvalue(r, 0, 2), amount);
        SQL_TIMESTAMP_STRUCT at;
        text_to_timestamp(PQgetvalue(r, 0, 3), at);
        // Passing 0 for the int8 keeps the values given to add the same as in odbc_lookup.
        out->add(id, 0, name, amount, at);  // no int8 column here
      } else {
        std::fprintf(stderr, "PQexecPrepared: %s", PQerrorMessage(conn));
      }
      PQclear(r);
    }
    // The deallocation runs even after a failed lookup, and both results must succeed.
    return take(conn, PQexec(conn, "DEALLOCATE bench_lookup"), PGRES_COMMAND_OK, "DEALLOCATE") && ok;
  });
}

// --- the helper connection --------------------------------------------------------------------

struct pq_helper::impl {
  pq_holder h;
};

pq_helper::pq_helper(const bench_target& t) : p_(std::make_unique<impl>()) {
  // The constructor does not fail: callers test ok() before using the helper.
  p_->h.conn = PQconnectdb(conninfo(t).c_str());
  if (!ok()) std::fprintf(stderr, "libpq connect failed: %s\n", PQerrorMessage(p_->h.conn));
  // Server notices are thrown away so they do not reach stderr.
  PQsetNoticeProcessor(p_->h.conn, [](void*, const char*) {}, nullptr);  // "table does not exist, skipping"
}

pq_helper::~pq_helper() = default;

bool pq_helper::ok() const { return PQstatus(p_->h.conn) == CONNECTION_OK; }

bool pq_helper::exec(const std::string& sql) {
  return take(p_->h.conn, PQexec(p_->h.conn, sql.c_str()), PGRES_COMMAND_OK, "helper");
}

std::string pq_helper::value(const std::string& sql) {
  PGresult* r = PQexec(p_->h.conn, sql.c_str());
  std::string v;
  // An empty string comes back both on error and when the query returns no rows or no columns.
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0)
    v = PQgetvalue(r, 0, 0);
  else
    std::fprintf(stderr, "helper: %s", PQerrorMessage(p_->h.conn));
  PQclear(r);
  return v;
}
