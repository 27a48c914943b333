// SQLSpecialColumns.
//
// SQL_BEST_ROWID: the primary key's columns in key order (SQL_SCOPE_SESSION); a table without
// one answers with the columns of a unique index (the first by name that has no expression,
// no predicate and, when NULLs are not accepted, only NOT NULL columns); a table with neither
// answers with ctid, a pseudo column that names the row only until it is updated
// (SQL_SCOPE_CURROW). Views have none of these and answer nothing.
// SQL_ROWVER: xmin, a pseudo column the server changes whenever the row is written.
#include <map>
#include <string>
#include <vector>

#include "catalog_api.h"
#include "catalog_call.h"
#include "catalog_result.h"
#include "diag.h"
#include "handles.h"
#include "pg_types.h"

namespace {

const std::vector<driver_column>& special_columns() {
  static const std::vector<driver_column> columns = {
      smallint_column("SCOPE"),         varchar_column("COLUMN_NAME"),  smallint_column("DATA_TYPE"),
      varchar_column("TYPE_NAME"),      integer_column("COLUMN_SIZE"),  integer_column("BUFFER_LENGTH"),
      smallint_column("DECIMAL_DIGITS"), smallint_column("PSEUDO_COLUMN")};
  return columns;
}

enum raw : std::size_t { rel, relkind, index_name, primary, position, column, type_oid, typmod, typlen, notnull };

driver_row special_row(const my_connection& conn, std::optional<std::string> scope, std::string name,
                       std::uint32_t type, std::int32_t modifier, std::int64_t size, std::int64_t pseudo) {
  const type_columns t = type_columns_of(conn, type, modifier, size);
  return {std::move(scope), std::move(name), t.data_type, t.type_name, t.column_size, t.buffer_length,
          t.decimal_digits, number_value(pseudo)};
}

SQLRETURN list_special_columns(my_statement& stmt, SQLUSMALLINT identifier, const std::vector<catalog_argument>& a,
                               SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  // Every usable unique index of the tables, key column by key column, primary key first;
  // a table without any still gives one row (with no index).
  const std::string query =
      "SELECT c.oid::pg_catalog.int8, c.relkind, x.relname, i.indisprimary::pg_catalog.int4, k.position, "
      "a.attname, a.atttypid::pg_catalog.int8, a.atttypmod, t.typlen, a.attnotnull::pg_catalog.int4 "
      "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisunique AND i.indisvalid "
      "AND i.indpred IS NULL AND i.indexprs IS NULL "
      "LEFT JOIN pg_catalog.pg_class x ON x.oid = i.indexrelid "
      "LEFT JOIN LATERAL pg_catalog.unnest(i.indkey::pg_catalog.int2[]) WITH ORDINALITY AS k(attnum, position) "
      "ON k.position <= i.indnkeyatts "
      "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
      "LEFT JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
      "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND " + reachable_schema_condition("n") + " AND " +
      catalog_condition(stmt, a[0], false) + " AND " + name_condition(stmt, "n.nspname", a[1]) + " AND " +
      name_condition(stmt, "c.relname", a[2]) +
      " ORDER BY n.nspname COLLATE \"C\", c.relname COLLATE \"C\", i.indisprimary DESC, x.relname COLLATE \"C\", "
      "k.position";
  std::vector<driver_row> found;
  if (!read_catalog_rows(stmt, query, found)) return SQL_ERROR;
  const my_connection& conn = *stmt.connection;
  std::vector<driver_row> rows;
  // The tables in the order found, each with its candidate keys.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const driver_row*>> by_table;
  for (const driver_row& f : found) {
    const std::string key = f[rel].value_or("");
    if (!by_table.contains(key)) order.push_back(key);
    by_table[key].push_back(&f);
  }
  for (const std::string& table : order) {
    const std::vector<const driver_row*>& candidates = by_table[table];
    const char kind = candidates.front()->at(relkind).value_or("v").front();
    const bool has_rows = kind == 'r' || kind == 'p' || kind == 'm';
    if (identifier == SQL_ROWVER) {
      if (kind == 'r' || kind == 'p')
        rows.push_back(special_row(conn, std::nullopt, "xmin", pg_oid::xid, -1, 4, SQL_PC_PSEUDO));
      continue;
    }
    // The first key whose columns all qualify.
    std::vector<const driver_row*> best;
    for (std::size_t i = 0; i < candidates.size();) {
      const driver_row& first = *candidates[i];
      if (!first[index_name]) break;
      std::vector<const driver_row*> key;
      bool usable = true;
      std::size_t j = i;
      for (; j < candidates.size() && candidates[j]->at(index_name) == first[index_name]; ++j) {
        key.push_back(candidates[j]);
        if (nullable == SQL_NO_NULLS && number_in(candidates[j]->at(notnull)) == 0) usable = false;
      }
      if (usable && !key.empty()) {
        best = std::move(key);
        break;
      }
      i = j;
    }
    if (!best.empty()) {
      // A key value names its row for as long as the session runs.
      for (const driver_row* f : best)
        rows.push_back(special_row(conn, number_value(SQL_SCOPE_SESSION), f->at(column).value_or(""),
                                   static_cast<std::uint32_t>(number_in(f->at(type_oid))),
                                   static_cast<std::int32_t>(number_in(f->at(typmod), -1)),
                                   number_in(f->at(typlen), -1), SQL_PC_NOT_PSEUDO));
    } else if (has_rows && kind != 'p' && scope == SQL_SCOPE_CURROW) {
      rows.push_back(special_row(conn, number_value(SQL_SCOPE_CURROW), "ctid", pg_oid::tid, -1, 6, SQL_PC_PSEUDO));
    }
  }
  set_driver_result(&stmt, special_columns(), std::move(rows));
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN special_columns_entry(SQLHSTMT handle, SQLUSMALLINT identifier_type, const void* catalog,
                                SQLSMALLINT catalog_length, const void* schema,
                                SQLSMALLINT schema_length, const void* table,
                                SQLSMALLINT table_length, SQLUSMALLINT scope,
                                SQLUSMALLINT nullable, bool wide) {
  return catalog_entry(handle, wide ? "SQLSpecialColumnsW" : "SQLSpecialColumns", [&](my_statement& stmt) {
    const auto refuse = [&](diag_state state) {
      post_c_error(&stmt, state, 0, nullptr);
      return SQLRETURN{SQL_ERROR};
    };
    if (identifier_type != SQL_BEST_ROWID && identifier_type != SQL_ROWVER) return refuse("HY097");
    if (scope != SQL_SCOPE_CURROW && scope != SQL_SCOPE_TRANSACTION && scope != SQL_SCOPE_SESSION)
      return refuse("HY098");
    if (nullable != SQL_NO_NULLS && nullable != SQL_NULLABLE) return refuse("HY099");
    if (table == nullptr) return refuse("HY009");
    std::vector<catalog_argument> a;
    if (!read_catalog_arguments(stmt, wide, {{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}, a))
      return SQLRETURN{SQL_ERROR};
    return list_special_columns(stmt, identifier_type, a, scope, nullable);
  });
}
