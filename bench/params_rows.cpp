// The rows of the parameter benchmarks, on the client and as the server computes them.
#include <string>
#include <vector>

#include "params.h"

namespace {

// Row n's four values as SQL expressions of n, the same formulas as make_source_row.
const char* const row_expressions =
    "n::int4, 'row ' || n || CASE WHEN n % 7 = 0 THEN ' o''clock' ELSE '' END, "
    "(((n::int8 * 7919) % 10000000 - 5000000) / 100.0)::numeric(12,2), "
    "timestamp '2024-01-01' + n * interval '1 second' + (n % 1000) * interval '1 millisecond'";

// Yields the row count, a space and the md5 of every row printed as id|name|amount|at,
// comma-joined in id order. With no rows string_agg gives NULL, so coalesce makes the answer "0
// -".
std::string fingerprint_of(const std::string& source) {
  return "SELECT count(*) || ' ' || coalesce(md5(string_agg(format('%s|%s|%s|%s', id, name, amount, at), "
         "',' ORDER BY id)), '-') FROM " +
         source;
}

}  // namespace

source_row make_source_row(long n) {
  source_row r;
  r.id = static_cast<SQLINTEGER>(n);
  r.name = "row " + std::to_string(n);
  if (n % 7 == 0) r.name += " o'clock";
  // Traced for n = 14: 14 * 7919 = 110866, and minus 5000000 that is -4889134 cents, which the
  // server formula prints as -48891.34. For positive n the cents stay in [-5000000, 4999999].
  r.cents = (static_cast<std::int64_t>(n) * 7919) % 10000000 - 5000000;
  // Within January 2024: n stays below 31 days of seconds.
  const long seconds = n;
  r.at.year = 2024;
  r.at.month = 1;
  // n = 90061 gives day 2 at 01:01:01, and below it 61 ms stored as 61000000. The day is right
  // only while n < 31 * 86400.
  r.at.day = static_cast<SQLUSMALLINT>(1 + seconds / 86400);
  r.at.hour = static_cast<SQLUSMALLINT>(seconds / 3600 % 24);
  r.at.minute = static_cast<SQLUSMALLINT>(seconds / 60 % 60);
  r.at.second = static_cast<SQLUSMALLINT>(seconds % 60);
  r.at.fraction = static_cast<SQLUINTEGER>(n % 1000) * 1000000;  // nanoseconds
  return r;
}

SQL_NUMERIC_STRUCT numeric_of_cents(std::int64_t cents) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 12;
  n.scale = 2;
  // ODBC numeric sign is 1 for positive or zero and 0 for negative. val holds the magnitude low
  // byte first, and its upper eight bytes stay zero from the value-initialization, so -4889134 at
  // scale 2 reads as -48891.34.
  n.sign = cents < 0 ? 0 : 1;
  const auto m = static_cast<std::uint64_t>(cents < 0 ? -cents : cents);
  for (int i = 0; i < 8; ++i) n.val[i] = static_cast<SQLCHAR>(m >> (8 * i));
  return n;
}

std::vector<source_row> make_source_rows(long count) {
  std::vector<source_row> rows;
  rows.reserve(static_cast<std::size_t>(count));
  // The bound keeps n under 31 days of seconds, so a count above 2678399 yields fewer rows than
  // asked. Ids start at 1, like generate_series(1, count) on the server.
  for (long n = 1; n <= count && n < 31L * 86400; ++n) rows.push_back(make_source_row(n));
  return rows;
}

std::string create_params_table() {
  return std::string("DROP TABLE IF EXISTS ") + params_table + "; CREATE TABLE " + params_table +
         " (id int4, name text, amount numeric(12,2), at timestamp)";
}

std::string params_table_fingerprint_query() { return fingerprint_of(params_table); }

std::string expected_fingerprint_query(long count) {
  return fingerprint_of(std::string("(SELECT ") + row_expressions + " FROM generate_series(1, " +
                        std::to_string(count) + ") n) AS s (id, name, amount, at)");
}

std::string fill_params_table(long count) {
  return std::string("INSERT INTO ") + params_table + " SELECT " + row_expressions +
         " FROM generate_series(1, " + std::to_string(count) + ") n; ALTER TABLE " + params_table +
         " ADD PRIMARY KEY (id); ANALYZE " + params_table;
}

fetch_result expected_lookup(long count, long rows) {
  fetch_result expected;
  for (long k = 0; k < count; ++k) {
    const source_row r = make_source_row(lookup_id(k, rows));
    expected.add(r.id, 0, r.name.c_str(), numeric_of_cents(r.cents), r.at);
  }
  return expected;
}
