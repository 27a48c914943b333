/*
 * Shared steps of the catalog functions. Arguments are read in order; required identifiers are
 * checked under metadata_id; the catalog argument becomes a condition on the current database; and
 * a catalog query is run with its rows collected. catalog_rows takes the values of the first
 * result set in order and cuts them into rows of a fixed column count.
 */
#include "catalog_call.h"

#include <utility>

#include "diag.h"
#include "postgres_stmt.h"
#include "protocol_state.h"

bool read_catalog_arguments(my_statement& stmt, bool wide, std::initializer_list<raw_argument> raw,
                            std::vector<catalog_argument>& out) {
  // out is cleared first; after a failure it holds only the arguments read before the bad one.
  out.clear();
  for (const raw_argument& a : raw) {
    catalog_argument read;
    if (!read_catalog_argument(stmt, a.text, a.length, wide, read)) return false;
    out.push_back(std::move(read));
  }
  return true;
}

bool identifiers_given(my_statement& stmt, std::initializer_list<const catalog_argument*> required) {
  // Without metadata_id, absent arguments are allowed and match everything.
  if (stmt.metadata_id == 0) return true;
  for (const catalog_argument* a : required)
    if (!a->given) {
      post_c_error(&stmt, "HY009", 0, nullptr);
      return false;
    }
  return true;
}

std::string catalog_condition(const my_statement& stmt, const catalog_argument& catalog, bool pattern) {
  if (!catalog.given || catalog.text.empty()) return "TRUE";
  return pattern ? pattern_condition(stmt, "pg_catalog.current_database()", catalog)
                 : name_condition(stmt, "pg_catalog.current_database()", catalog);
}

SQLRETURN catalog_rows(my_statement& stmt, const std::string& query, std::size_t columns,
                       std::vector<driver_row>& rows) {
  rows.clear();
  result_wait bounded(&stmt);
  const SQLRETURN rc = run_catalog_query(stmt, query);
  if (!SQL_SUCCEEDED(rc)) return rc;
  pull_data_locally(&stmt);
  driver_row row;
  for (const row_value& v : stmt.data_list) {
    // Values belonging to any result set other than the first are skipped.
    if (v.result_set != 1) continue;
    // A negative size marks SQL NULL.
    row.push_back(v.size < 0 ? std::nullopt : std::optional<std::string>(v.bytes.view()));
    // Once the row holds `columns` values it is moved into rows, and row starts again empty.
    if (row.size() == columns) rows.push_back(std::exchange(row, {}));
  }
  // A partial row left over, or a broken connection, means the reply was incomplete. This is an
  // error even though the execution itself succeeded.
  if (!row.empty() || (stmt.connection->pg && stmt.connection->pg->connection_broken)) {
    post_c_error(&stmt, "08S01", 0, "the catalog query's reply was cut short");
    return SQL_ERROR;
  }
  return rc;
}
