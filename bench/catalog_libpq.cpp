// The catalog benchmark through libpq, and what both sides share.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog.h"
#include "libpq_common.h"

// Builds one multi-statement string that first drops the schema, so every set-up starts from the
// same empty schema. Table t, column c gets types[1 + (c + t) % 10]: for t = 1, c = 3 that is (3 +
// 1) % 10 = 4, so types[5], 'numeric(12,2)'. So that column gets no default even though c % 3 = 0,
// because defaults go only on int4 and int8 columns. Columns 5, 10, 15 and 20 of every table get a
// comment.
std::string create_catalog_schema() {
  const std::string s = catalog_schema;
  // Twenty columns of assorted types; every third has a default, every fourth is NOT NULL,
  // every fifth has a comment.
  return "DROP SCHEMA IF EXISTS " + s + " CASCADE; CREATE SCHEMA " + s + "; " +
         "DO $$ DECLARE types text[] := ARRAY['int4', 'int8', 'text', 'varchar(40)', "
         "'numeric(12,2)', 'timestamp', 'date', 'bool', 'float8', 'bytea']; cols text; "
         "BEGIN FOR t IN 1.." + std::to_string(catalog_tables) + " LOOP cols := ''; "
         "FOR c IN 1.." + std::to_string(catalog_columns_per_table) + " LOOP "
         "cols := cols || CASE WHEN c > 1 THEN ', ' ELSE '' END || 'col_' || c || ' ' || "
         "types[1 + (c + t) % 10] || CASE WHEN c % 4 = 0 THEN ' NOT NULL' ELSE '' END || "
         "CASE WHEN c % 3 = 0 AND types[1 + (c + t) % 10] IN ('int4', 'int8') THEN ' DEFAULT ' || c "
         "ELSE '' END; END LOOP; "
         "EXECUTE format('CREATE TABLE " + s + ".%I (%s)', 'table_' || t, cols); "
         "FOR c IN 5.." + std::to_string(catalog_columns_per_table) + " BY 5 LOOP "
         "EXECUTE format('COMMENT ON COLUMN " + s + ".%I.%I IS %L', 'table_' || t, 'col_' || c, "
         "'column ' || c || ' of table ' || t); END LOOP; END LOOP; END $$";
}

// Folds one row into the running hash with the 64-bit FNV prime. Every pointer must be non-null: a
// NULL default or comment arrives as "" from either side. This keeps the checksum equal across
// both sides.
void columns_result::add(const char* table, const char* column, long position, bool nullable,
                         const char* def, const char* remarks) {
  std::uint64_t h = checksum;
  // The 0xff mixed in after each string marks where it ends, so ("ab", "c") and ("a", "bc") hash
  // differently.
  auto mix_text = [&h](const char* p) {
    for (; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3ULL;
    h = (h ^ 0xff) * 0x100000001b3ULL;
  };
  mix_text(table);
  mix_text(column);
  h = (h ^ static_cast<std::uint64_t>(position)) * 0x100000001b3ULL;
  // Nullability mixes as 1 or 2 rather than 0 or 1, so it always changes the hash.
  h = (h ^ (nullable ? 1u : 2u)) * 0x100000001b3ULL;
  mix_text(def);
  mix_text(remarks);
  checksum = h;
  ++rows;
}

// 64 bytes hold the longest possible text: a long row count, the fixed words and 16 hex digits.
std::string columns_result::describe() const {
  char text[64];
  std::snprintf(text, sizeof text, "%ld rows, checksum %016llx", rows, static_cast<unsigned long long>(checksum));
  return text;
}

// The three lambdas share one connection through `holder`. The set-up needs `query->backend_pid`,
// which the driver side's set-up fills in, so that set-up must have run first.
bench_side libpq_columns(const bench_target& t, std::shared_ptr<captured_query> query,
                         std::shared_ptr<columns_result> out) {
  auto holder = std::make_shared<pq_holder>();
  std::string ci = conninfo(t);
  return {[holder, ci, query] {
            holder->conn = PQconnectdb(ci.c_str());
            if (PQstatus(holder->conn) != CONNECTION_OK) {
              std::fprintf(stderr, "libpq connect failed: %s\n", PQerrorMessage(holder->conn));
              return false;
            }
            // The driver session is idle after its warm-up call: the activity view holds the
            // text of that call's query, whole when it is shorter than the server's limit.
            const std::string sql = "SELECT query, s.setting::int "
                                    "FROM pg_catalog.pg_stat_activity, pg_catalog.pg_settings s "
                                    "WHERE s.name = 'track_activity_query_size' AND pid = " + query->backend_pid;
            // The activity view must yield exactly one row for that pid, or nothing is captured.
            PGresult* r = PQexec(holder->conn, sql.c_str());
            bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
            if (ok) {
              query->text = PQgetvalue(r, 0, 0);
              // The server keeps at most track_activity_query_size - 1 bytes of a query. Requiring
              // a length below that proves the text was not cut: with a limit of 1024, the text
              // may be at most 1022 characters long.
              ok = query->text.rfind("SELECT", 0) == 0 &&
                   static_cast<long>(query->text.size()) < std::atol(PQgetvalue(r, 0, 1)) - 1;
              if (!ok) std::fprintf(stderr, "the driver's catalog query was not captured whole\n");
            } else {
              std::fprintf(stderr, "reading the driver's query of backend %s: %s", query->backend_pid.c_str(),
                           PQerrorMessage(holder->conn));
            }
            PQclear(r);
            return ok;
          },
          [holder, query, out] {
            *out = columns_result{};
            PGresult* r = PQexec(holder->conn, query->text.c_str());
            // The captured query must return the 11 columns listed below, in that order.
            const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQnfields(r) == 11;
            if (ok) {
              const int rows = PQntuples(r);
              // cat, schema, table, column, type OID, modifier, length, NOT NULL, comment,
              // default, position: every value read, the numbers converted.
              for (int i = 0; i < rows; ++i) {
                // The type OID, modifier and length must not all be zero, and the catalog and
                // schema names must not be empty. Otherwise the run fails without a message.
                long numbers = 0;
                for (int f : {4, 5, 6}) numbers += std::atol(PQgetvalue(r, i, f));
                // Field 7 is the NOT NULL flag, so a zero means the column is nullable.
                const bool nullable = std::atoi(PQgetvalue(r, i, 7)) == 0;
                if (numbers == 0 || PQgetlength(r, i, 0) == 0 || PQgetlength(r, i, 1) == 0) {
                  PQclear(r);
                  return false;
                }
                // Fields 9 (default) and 8 (comment) are passed in the order that `add` takes
                // them. NULLs come back from PQgetvalue as "", as on the driver side.
                out->add(PQgetvalue(r, i, 2), PQgetvalue(r, i, 3), std::atol(PQgetvalue(r, i, 10)), nullable,
                         PQgetvalue(r, i, 9), PQgetvalue(r, i, 8));
              }
            } else {
              std::fprintf(stderr, "catalog query: %s", PQerrorMessage(holder->conn));
            }
            PQclear(r);
            return ok;
          },
          [holder] {
            // Resetting the pointer keeps a later PQfinish from touching a closed connection.
            PQfinish(holder->conn);
            holder->conn = nullptr;
          }};
}
