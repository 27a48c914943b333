/*
 * Builds the libpq halves of the benchmarks. Each function returns a bench_side of set-up,
 * measured run and teardown callables, and most of them share one connection through
 * with_connection. The fetch sides turn the server's text values into the same C types the ODBC
 * side binds, using convert_row and the two text converters. Each run first resets its
 * fetch_result, so after the benchmark it holds only the last run's rows.
 */
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench.h"
#include "libpq_common.h"

std::string conninfo(const bench_target& t) {
  // The password sits in single quotes so that a value containing spaces stays one keyword value
  // in libpq's connection-string syntax.
  return "host=" + t.host + " port=" + t.port + " dbname=" + t.database + " user=" + t.user +
         " password='" + t.password + "' sslmode=verify-full sslrootcert=" + t.ca;
}

// --- text to C values, as an application on libpq would convert them -------------------------

// "123.45", "-0.50": sign, scale = digits after the point, magnitude as a 16-byte little-endian
// integer (values here fit in 64 bits; the upper half is zero).
void text_to_numeric(const char* s, SQL_NUMERIC_STRUCT& out) {
  // Zeroing the whole struct first keeps val's upper eight bytes at zero, because only the lower
  // eight are written below; sign 1 means positive and 0 negative, as ODBC defines it.
  out = SQL_NUMERIC_STRUCT{};
  out.sign = 1;
  if (*s == '-') {
    out.sign = 0;
    ++s;
  } else if (*s == '+') {
    ++s;
  }
  std::uint64_t m = 0;
  int digits = 0, scale = 0;
  bool fraction = false;
  for (; *s != '\0'; ++s) {
    if (*s == '.') {
      fraction = true;
      continue;
    }
    m = m * 10 + static_cast<unsigned>(*s - '0');
    // Leading zeros before the point are not counted as digits. For "-0.50": sign 0, then m goes
    // 0, 5, 50 with digits 2 and scale 2, so precision 2, scale 2 and val[0] 50. For "123.45": m
    // 12345, digits 5, scale 2.
    if (m != 0 || fraction) ++digits;
    if (fraction) ++scale;
  }
  // Precision never drops below 1, so "0" gives precision 1 and scale 0.
  out.precision = static_cast<SQLCHAR>(digits > scale ? digits : (scale > 0 ? scale : 1));
  out.scale = static_cast<SQLSCHAR>(scale);
  for (int i = 0; i < 8; ++i) out.val[i] = static_cast<SQLCHAR>(m >> (8 * i));
}

namespace {

// Reads exactly n characters as decimal digits, most significant first, without checking them.
int digits_at(const char* s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

// "YYYY-MM-DD HH:MM:SS[.ffffff]"
void text_to_timestamp(const char* s, SQL_TIMESTAMP_STRUCT& out) {
  // The fields sit at fixed offsets (year 0, month 5, day 8, hour 11, minute 14, second 17), so
  // the separators between them are skipped, not parsed.
  out.year = static_cast<SQLSMALLINT>(digits_at(s, 4));
  out.month = static_cast<SQLUSMALLINT>(digits_at(s + 5, 2));
  out.day = static_cast<SQLUSMALLINT>(digits_at(s + 8, 2));
  out.hour = static_cast<SQLUSMALLINT>(digits_at(s + 11, 2));
  out.minute = static_cast<SQLUSMALLINT>(digits_at(s + 14, 2));
  out.second = static_cast<SQLUSMALLINT>(digits_at(s + 17, 2));
  out.fraction = 0;
  // The fraction is kept in nanoseconds: at most nine digits are read and the rest padded with
  // zeros, so ".001" reads f = 1 with n = 3, then six multiplications by 10 give 1000000.
  if (s[19] == '.') {
    SQLUINTEGER f = 0;
    int n = 0;
    for (const char* p = s + 20; *p >= '0' && *p <= '9' && n < 9; ++p, ++n) f = f * 10 + static_cast<SQLUINTEGER>(*p - '0');
    for (; n < 9; ++n) f *= 10;
    out.fraction = f;
  }
}

namespace {

// Converts row `row` of `r` and adds it to `out`.
void convert_row(const PGresult* r, int row, fetch_result& out) {
  // Columns are taken by position: int4, int8, text, numeric, timestamp.
  SQLINTEGER i4 = static_cast<SQLINTEGER>(std::atoi(PQgetvalue(r, row, 0)));
  SQLBIGINT i8 = std::strtoll(PQgetvalue(r, row, 1), nullptr, 10);
  char text[fetch_text_size];
  std::size_t len = static_cast<std::size_t>(PQgetlength(r, row, 2));
  // The text is cut to fetch_text_size - 1 bytes so that the terminator always fits.
  if (len >= sizeof text) len = sizeof text - 1;
  std::memcpy(text, PQgetvalue(r, row, 2), len);
  text[len] = '\0';
  SQL_NUMERIC_STRUCT num;
  text_to_numeric(PQgetvalue(r, row, 3), num);
  SQL_TIMESTAMP_STRUCT ts;
  text_to_timestamp(PQgetvalue(r, row, 4), ts);
  out.add(i4, i8, text, num, ts);
}

}  // namespace

bench_side with_connection(const bench_target& t, std::function<bool(PGconn*)> run) {
  // The holder is shared by the three lambdas, so the connection outlives this call and the
  // set-up, run and teardown all reach the same PGconn.
  auto holder = std::make_shared<pq_holder>();
  std::string ci = conninfo(t);
  return {[holder, ci] {
            holder->conn = PQconnectdb(ci.c_str());
            bool ok = PQstatus(holder->conn) == CONNECTION_OK;
            if (!ok) std::fprintf(stderr, "libpq connect failed: %s\n", PQerrorMessage(holder->conn));
            return ok;
          },
          [holder, run] { return run(holder->conn); },
          [holder] {
            // Nulling conn keeps the holder's destructor from finishing the same connection a
            // second time.
            PQfinish(holder->conn);
            holder->conn = nullptr;
          }};
}

// There is no set-up and no teardown: each of the `count` iterations in the measured run pays a
// full connect, with TLS and authentication, and then a close.
bench_side libpq_connect_disconnect(const bench_target& t, int count) {
  std::string ci = conninfo(t);
  return {{},
          [ci, count] {
            for (int i = 0; i < count; ++i) {
              PGconn* c = PQconnectdb(ci.c_str());
              bool ok = PQstatus(c) == CONNECTION_OK;
              if (!ok) std::fprintf(stderr, "libpq connect failed: %s\n", PQerrorMessage(c));
              // PQfinish runs on the failure path too, so the PGconn is freed before the run
              // returns false.
              PQfinish(c);
              if (!ok) return false;
            }
            return true;
          },
          {}};
}

bench_side libpq_select_one(const bench_target& t, int count) {
  return with_connection(t, [count](PGconn* conn) {
    for (int i = 0; i < count; ++i) {
      // Each iteration is one round trip. It counts only if there is exactly one row and its value
      // reads as 1.
      PGresult* r = PQexec(conn, "SELECT 1");
      bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                std::atoi(PQgetvalue(r, 0, 0)) == 1;
      PQclear(r);
      if (!ok) return false;
    }
    return true;
  });
}

bench_side libpq_fetch_exec(const bench_target& t, long rows, std::shared_ptr<fetch_result> out) {
  std::string sql = fetch_query(rows);
  return with_connection(t, [sql, out](PGconn* conn) {
    *out = fetch_result{};
    PGresult* r = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "PQexec: %s", PQerrorMessage(conn));
    // On failure no rows are converted, but the result is still cleared below.
    const int n = ok ? PQntuples(r) : 0;
    for (int row = 0; row < n; ++row) convert_row(r, row, *out);
    PQclear(r);
    return ok;
  });
}

bench_side libpq_fetch_single_row(const bench_target& t, long rows, std::shared_ptr<fetch_result> out) {
  std::string sql = fetch_query(rows);
  return with_connection(t, [sql, out](PGconn* conn) {
    *out = fetch_result{};
    // Each PGRES_SINGLE_TUPLE result holds exactly one row, so the row index is always 0.
    return for_each_single_row(conn, sql, [&](const PGresult* r) { convert_row(r, 0, *out); });
  });
}
