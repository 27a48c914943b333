/*
 * Fetches the same 20-column query through the ODBC driver and through libpq, turns every value
 * into the C type held by wide_row, and folds each row into a wide_result. The row count and
 * checksum of that result let the two sides be compared. On the driver side every column is bound
 * once with SQLBindCol, and SQLFetch refills that one wide_row for each row. On the libpq side
 * each single-row result is parsed by hand from its text form. The checksum depends on the order
 * of values, so both sides must see rows in the same order and produce bit-identical values.
 */
#include "wide.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libpq_common.h"
#include "odbc_session.h"

std::string wide_query(long rows) {
  return "SELECT n::int4, n::int8 * 1000003, (n % 30000)::int2, (n / 100.0)::numeric(12,2), "
         "n * 1.5::float8, (n / 3.0)::float4, md5(n::text), ('name ' || n)::varchar(40), "
         "date '2024-01-01' + n % 3650, timestamp '2024-01-01' + n * interval '1 second', "
         "n % 3 = 0, md5(n::text)::uuid, (CASE WHEN n % 10 = 0 THEN NULL ELSE -n END)::int4, "
         "n::int8 * n, ((n % 100000) / 7.0)::numeric(10,3), time '00:00' + n * interval '1 second', "
         "n / 7.0::float8, repeat('x', n % 30), (n % 7 - 3)::int2, (n % 1000)::text::varchar(10) "
         "FROM generate_series(1, " +
         std::to_string(rows) + ") n";
}

void wide_result::add(const wide_row& r) {
  std::uint64_t h = checksum;
  // Each value is xored in and then multiplied by 0x100000001b3 modulo 2^64, so the result depends
  // on order. Floats and doubles go in as raw bytes, so both sides need the same bit pattern, not
  // just a close number.
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL; };
  auto bytes = [&mix](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) mix(static_cast<const unsigned char*>(p)[i]);
  };
  // Folds a string into one value by t * 31 + byte, so "ab" gives 97 * 31 + 98 = 3105. Only bytes
  // before the terminator count, and an empty string mixes 0.
  auto text = [&mix](const char* s) {
    std::uint64_t t = 0;
    for (; *s != '\0'; ++s) t = t * 31 + static_cast<unsigned char>(*s);
    mix(t);
  };
  // The precision of a numeric is left out: the scale and the magnitude carry its value.
  auto numeric = [&](const SQL_NUMERIC_STRUCT& n) {
    mix(static_cast<std::uint64_t>(n.scale) << 8 | n.sign);
    bytes(n.val, sizeof n.val);
  };
  // The uint32 cast keeps a negative int4 to 32 bits, so -1 mixes 0xffffffff rather than a
  // sign-extended 64-bit value.
  mix(static_cast<std::uint32_t>(r.c1));
  mix(static_cast<std::uint64_t>(r.c2));
  mix(static_cast<std::uint16_t>(r.c3));
  numeric(r.c4);
  bytes(&r.c5, sizeof r.c5);
  bytes(&r.c6, sizeof r.c6);
  text(r.c7);
  text(r.c8);
  mix(static_cast<std::uint64_t>(r.c9.year) << 32 | r.c9.month << 8 | r.c9.day);
  mix(static_cast<std::uint64_t>(r.c10.year) << 40 | static_cast<std::uint64_t>(r.c10.month) << 32 |
      r.c10.day << 24 | r.c10.hour << 16 | r.c10.minute << 8 | r.c10.second);
  mix(r.c10.fraction);
  mix(r.c11);
  mix(r.c12.Data1);
  mix(static_cast<std::uint64_t>(r.c12.Data2) << 16 | r.c12.Data3);
  bytes(r.c12.Data4, sizeof r.c12.Data4);
  // A NULL mixes 0xffffffffff, which no 32-bit value equals, so a NULL and a 0 in column 13 give
  // different checksums.
  mix(r.null13 ? 0xffffffffffULL : static_cast<std::uint32_t>(r.c13));
  mix(static_cast<std::uint64_t>(r.c14));
  numeric(r.c15);
  mix(static_cast<std::uint64_t>(r.c16.hour) << 16 | r.c16.minute << 8 | r.c16.second);
  bytes(&r.c17, sizeof r.c17);
  text(r.c18);
  mix(static_cast<std::uint16_t>(r.c19));
  text(r.c20);
  checksum = h;
  ++rows;
}

// --- the driver: every column bound, one row per SQLFetch --------------------------------------

bench_side odbc_fetch_wide(const bench_target& t, long rows, std::shared_ptr<wide_result> out) {
  // mutable is what lets sql.data() give the non-const char pointer that the SQLCHAR* of
  // SQLExecDirect needs.
  return with_statement(t, [sql = wide_query(rows), out](SQLHSTMT stmt) mutable {
    *out = wide_result{};
    // r and ind are one buffer for every row: the bound addresses point into them, and each
    // SQLFetch overwrites them.
    wide_row r;
    SQLLEN ind[wide_columns] = {};
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
      return false;
    struct binding {
      SQLSMALLINT type;
      void* value;
      SQLLEN size;
    };
    // Fixed-size C types pass length 0, which ODBC ignores for them. Char buffers pass their size,
    // so longer text comes back truncated with a terminator.
    const binding bindings[wide_columns] = {
        {SQL_C_SLONG, &r.c1, 0},          {SQL_C_SBIGINT, &r.c2, 0},
        {SQL_C_SSHORT, &r.c3, 0},         {SQL_C_NUMERIC, &r.c4, sizeof r.c4},
        {SQL_C_DOUBLE, &r.c5, 0},         {SQL_C_FLOAT, &r.c6, 0},
        {SQL_C_CHAR, r.c7, sizeof r.c7},  {SQL_C_CHAR, r.c8, sizeof r.c8},
        {SQL_C_TYPE_DATE, &r.c9, 0},      {SQL_C_TYPE_TIMESTAMP, &r.c10, 0},
        {SQL_C_BIT, &r.c11, 0},           {SQL_C_GUID, &r.c12, 0},
        {SQL_C_SLONG, &r.c13, 0},         {SQL_C_SBIGINT, &r.c14, 0},
        {SQL_C_NUMERIC, &r.c15, sizeof r.c15}, {SQL_C_TYPE_TIME, &r.c16, 0},
        {SQL_C_DOUBLE, &r.c17, 0},        {SQL_C_CHAR, r.c18, sizeof r.c18},
        {SQL_C_SSHORT, &r.c19, 0},        {SQL_C_CHAR, r.c20, sizeof r.c20},
    };
    for (int i = 0; i < wide_columns; ++i) {
      const binding& b = bindings[i];
      if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), b.type, b.value, b.size, &ind[i])))
        return false;
    }
    SQLRETURN rc;
    // Only SQL_SUCCESS continues. SQL_SUCCESS_WITH_INFO, such as a truncation warning, also ends
    // the loop and then counts as a failure below.
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      // ind[12] is column 13. For a NULL the driver writes nothing to c13, so without the reset it
      // would keep the previous row's value, while the libpq side stores 0.
      r.null13 = ind[12] == SQL_NULL_DATA;
      if (r.null13) r.c13 = 0;
      out->add(r);
    }
    SQLCloseCursor(stmt);
    return rc == SQL_NO_DATA;
  });
}

// --- libpq, single-row mode, converted the way an application would -----------------------------

namespace {

int digits(const char* s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// Reads row 0, the only row of a single-row result, and keeps at most 47 bytes plus the
// terminator, the same limit as the driver's char buffer.
void copy_text(char (&to)[wide_text_size], const PGresult* r, int column) {
  std::size_t len = static_cast<std::size_t>(PQgetlength(r, 0, column));
  if (len >= sizeof to) len = sizeof to - 1;
  std::memcpy(to, PQgetvalue(r, 0, column), len);
  to[len] = '\0';
}

int hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
void text_to_guid(const char* s, SQLGUID& g) {
  unsigned char b[16];
  for (int i = 0, n = 0; n < 16; ++n) {
    if (s[i] == '-') ++i;
    b[n] = static_cast<unsigned char>(hex(s[i]) << 4 | hex(s[i + 1]));
    i += 2;
  }
  // Data1, Data2 and Data3 take their bytes in text order, most significant first, so text
  // starting 0a1b2c3d gives Data1 0x0a1b2c3d. Data4 takes bytes 8 to 15 unchanged.
  g.Data1 = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
            static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  g.Data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
  g.Data3 = static_cast<std::uint16_t>(b[6] << 8 | b[7]);
  std::memcpy(g.Data4, b + 8, sizeof g.Data4);
}

void convert_wide_row(const PGresult* res, wide_row& r) {
  auto v = [res](int column) { return PQgetvalue(res, 0, column); };
  r.c1 = std::atoi(v(0));
  r.c2 = std::strtoll(v(1), nullptr, 10);
  r.c3 = static_cast<SQLSMALLINT>(std::atoi(v(2)));
  text_to_numeric(v(3), r.c4);
  r.c5 = std::strtod(v(4), nullptr);
  r.c6 = std::strtof(v(5), nullptr);
  copy_text(r.c7, res, 6);
  copy_text(r.c8, res, 7);
  // Reads fixed offsets of the ISO text YYYY-MM-DD, so '2024-03-15' gives 2024, 3, 15.
  r.c9 = {static_cast<SQLSMALLINT>(digits(v(8), 4)), static_cast<SQLUSMALLINT>(digits(v(8) + 5, 2)),
          static_cast<SQLUSMALLINT>(digits(v(8) + 8, 2))};
  text_to_timestamp(v(9), r.c10);
  r.c11 = v(10)[0] == 't' ? 1 : 0;
  text_to_guid(v(11), r.c12);
  // The NULL test comes from PQgetisnull, because the text of a NULL is an empty string that atoi
  // would turn into 0 without telling it apart.
  r.null13 = PQgetisnull(res, 0, 12) != 0;
  r.c13 = r.null13 ? 0 : std::atoi(v(12));
  r.c14 = std::strtoll(v(13), nullptr, 10);
  text_to_numeric(v(14), r.c15);
  r.c16 = {static_cast<SQLUSMALLINT>(digits(v(15), 2)), static_cast<SQLUSMALLINT>(digits(v(15) + 3, 2)),
           static_cast<SQLUSMALLINT>(digits(v(15) + 6, 2))};
  r.c17 = std::strtod(v(16), nullptr);
  copy_text(r.c18, res, 17);
  r.c19 = static_cast<SQLSMALLINT>(std::atoi(v(18)));
  copy_text(r.c20, res, 19);
}

}  // namespace

bench_side libpq_fetch_wide(const bench_target& t, long rows, std::shared_ptr<wide_result> out) {
  std::string sql = wide_query(rows);
  return with_connection(t, [sql, out](PGconn* conn) {
    *out = wide_result{};
    wide_row row;
    return for_each_single_row(conn, sql, [&](const PGresult* r) {
      convert_wide_row(r, row);
      out->add(row);
    });
  });
}
