// Whether result columns may hold NULL. A RowDescription names, for every column that comes
// straight from a table, the table's OID and the column's attribute number; the catalog knows
// which of those are declared NOT NULL. It is asked on the private describing session (not on
// the application's connection, whose reply may still be streaming), only when an application
// asks for nullability, and once per table for the connection's life.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "describe.h"
#include "describe_session.h"
#include "descriptor.h"
#include "handles.h"
#include "my_string.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "sql_describe.h"
#include "trace.h"

namespace {

template <class T>
bool parse_number(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// The catalog query for the columns of these tables. The OIDs go in as numbers inside an
// array literal: no name is ever spliced into the text.
std::string not_null_query(const std::vector<std::uint32_t>& tables) {
  std::string list;
  for (const std::uint32_t oid : tables) {
    if (!list.empty()) list += ',';
    list += std::to_string(oid);
  }
  return "SELECT attrelid::pg_catalog.int8, attnum::pg_catalog.int4, "
         "CASE WHEN attnotnull THEN 1 ELSE 0 END "
         "FROM pg_catalog.pg_attribute "
         "WHERE attrelid = ANY ('{" + list + "}'::pg_catalog.oid[]) "
         "AND attnum <> 0 AND NOT attisdropped";
}

// Asks the catalog about the tables and notes in the session's cache every table it knows. A
// table it does not know (dropped since, or created by a transaction of the application that
// has not committed) stays out of the cache and is asked about again next time.
void look_up(my_statement* stmt, my_connection::describe_session& session,
             const std::vector<std::uint32_t>& tables) {
  my_connection* conn = open_describe_session(*stmt->connection, session, nullptr);
  if (conn == nullptr) {
    trace(stmt, LOG_ERROR, "nullability: the describing session cannot be opened");
    return;
  }
  bool broken = false;
  {
    private_statement query(conn);
    my_statement* q = query.get();
    if (!SQL_SUCCEEDED(my_exec_direct_utf8(q, not_null_query(tables)))) {
      trace(stmt, LOG_ERROR, "nullability: the catalog query failed");
    } else {
      while (my_fetch_row(q) == 0) {
        const auto& rec = q->ird->records;
        if (rec.size() < 3 || rec[0].storage.isnull || rec[1].storage.isnull) continue;
        std::int64_t table = 0;
        std::int32_t column = 0;
        if (!parse_number(rec[0].storage.value, table) ||
            !parse_number(rec[1].storage.value, column))
          continue;
        session.not_null[static_cast<std::uint32_t>(table)][static_cast<std::int16_t>(column)] =
            rec[2].storage.value == "1";
      }
    }
    broken = conn->pg->connection_broken;
  }
  if (broken) drop_describe_session(session);
}

}  // namespace

void resolve_nullability(my_statement* stmt) {
  my_descriptor* ird = stmt->ird;
  const std::int32_t n = get_field_count(ird);
  if (n <= 0) return;
  for (std::int32_t i = 0; i < n; ++i)
    ird->records[static_cast<std::size_t>(i)].nullable = SQL_NULLABLE_UNKNOWN;
  // the column descriptions the records were built from, one for one
  const std::vector<column_description>& sources = stmt->ird_source;
  if (sources.size() != ird->records.size()) return;

  my_connection::describe_session& session = describe_session_of(*stmt->connection);
  std::lock_guard lock(session.mutex);
  std::vector<std::uint32_t> missing;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t table = sources[static_cast<std::size_t>(i)].table_oid;
    if (table != 0 && !session.not_null.contains(table) &&
        std::find(missing.begin(), missing.end(), table) == missing.end())
      missing.push_back(table);
  }
  if (!missing.empty()) look_up(stmt, session, missing);

  std::optional<bool> nulls_added;  // scanned only when a NOT NULL column needs it
  for (std::int32_t i = 0; i < n; ++i) {
    const column_description& source = sources[static_cast<std::size_t>(i)];
    const auto table = session.not_null.find(source.table_oid);
    if (source.table_oid == 0 || table == session.not_null.end()) continue;
    const auto column = table->second.find(source.table_column);
    if (column == table->second.end()) continue;
    std::int32_t answer = SQL_NULLABLE;
    if (column->second) {
      if (!nulls_added)
        nulls_added = stmt->sql_text &&
                      sql::may_null_table_columns(my_string_to_utf8(stmt->sql_text.get()),
                                                  standard_conforming_strings_of(stmt->connection));
      answer = *nulls_added ? SQL_NULLABLE_UNKNOWN : SQL_NO_NULLS;
    }
    ird->records[static_cast<std::size_t>(i)].nullable = answer;
  }
}
