// SQLStatistics: a table's statistics row (rows and pages as the server last estimated them)
// followed by the key columns of its indexes, in index order. An index on an expression has
// that expression, as the server prints it, for COLUMN_NAME. ODBC 3 has no code for B-tree
// indexes: a hash index is SQL_INDEX_HASHED, the index a table is clustered on
// SQL_INDEX_CLUSTERED, any other SQL_INDEX_OTHER.
#include <string>
#include <vector>

#include "catalog_api.h"
#include "catalog_call.h"
#include "catalog_result.h"
#include "diag.h"
#include "handles.h"

namespace {

// The thirteen SQLStatistics result columns in ODBC order. The function-local static is built on
// the first call, and each later call returns a reference to that same vector.
const std::vector<driver_column>& statistics_columns() {
  static const std::vector<driver_column> columns = {
      varchar_column("TABLE_CAT"),       varchar_column("TABLE_SCHEM"),   varchar_column("TABLE_NAME"),
      smallint_column("NON_UNIQUE"),     varchar_column("INDEX_QUALIFIER"), varchar_column("INDEX_NAME"),
      smallint_column("TYPE"),           smallint_column("ORDINAL_POSITION"), varchar_column("COLUMN_NAME"),
      char_column("ASC_OR_DESC", 1),     integer_column("CARDINALITY"),   integer_column("PAGES"),
      varchar_column("FILTER_CONDITION", 254)};
  return columns;
}

// Answers from a single server query. The indexes in a are catalog 0, schema 1 and table 2, as
// statistics_entry reads them. A table name that was not given is reported as HY009 before any
// query runs. When unique is SQL_INDEX_UNIQUE, only unique indexes add rows.
SQLRETURN list_statistics(my_statement& stmt, const std::vector<catalog_argument>& a, SQLUSMALLINT unique) {
  if (!a[2].given) {
    post_c_error(&stmt, "HY009", 0, nullptr);
    return SQL_ERROR;
  }
  // Relkinds r, p, m and f cover ordinary, partitioned and foreign tables and materialized views.
  // In the query, a negative reltuples gives a NULL CARDINALITY. Other estimates are capped so
  // they fit the int4 column, e.g. 3e9 becomes 2147483647. An index column with attnum 0 is an
  // expression. The filter position <= indnkeyatts drops INCLUDE columns. ASC_OR_DESC is NULL when
  // the access method cannot order, and bit 1 of indoption marks a descending key. Ordering
  // NON_UNIQUE NULLS FIRST puts the statistics rows first. Unique index rows (0) follow, then the
  // others (1). Example: a unique index on (a, b) and a plain one on (c) give the statistics row,
  // then a and b at positions 1 and 2, then c.
  const std::string tables =
      "SELECT c.oid, n.nspname, c.relname, c.reltuples, c.relpages FROM pg_catalog.pg_class c "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE c.relkind IN ('r', 'p', 'm', 'f') AND " + reachable_schema_condition("n") + " AND " +
      catalog_condition(stmt, a[0], false) + " AND " + name_condition(stmt, "n.nspname", a[1]) + " AND " +
      name_condition(stmt, "c.relname", a[2]);
  // One query: the statistics rows, then every key column of every index of the tables.
  const std::string query =
      "WITH t(oid, nspname, relname, reltuples, relpages) AS (" + tables + ") "
      "SELECT * FROM ("
      "SELECT pg_catalog.current_database(), t.nspname, t.relname, NULL::pg_catalog.int4 AS non_unique, "
      "NULL::pg_catalog.name AS qualifier, NULL::pg_catalog.name AS index_name, " + std::to_string(SQL_TABLE_STAT) +
      " AS type, NULL::pg_catalog.int8 AS position, NULL::pg_catalog.text, NULL::pg_catalog.text, "
      "CASE WHEN t.reltuples < 0 THEN NULL ELSE LEAST(t.reltuples, 2147483647)::pg_catalog.int8 END, "
      "t.relpages::pg_catalog.int8, NULL::pg_catalog.text FROM t "
      "UNION ALL "
      "SELECT pg_catalog.current_database(), t.nspname, t.relname, "
      "CASE WHEN i.indisunique THEN 0 ELSE 1 END, xn.nspname, x.relname, "
      "CASE WHEN am.amname = 'hash' THEN " + std::to_string(SQL_INDEX_HASHED) +
      " WHEN i.indisclustered THEN " + std::to_string(SQL_INDEX_CLUSTERED) +
      " ELSE " + std::to_string(SQL_INDEX_OTHER) + " END, k.position, "
      "CASE WHEN k.attnum = 0 THEN pg_catalog.pg_get_indexdef(i.indexrelid, k.position::pg_catalog.int4, true) "
      "ELSE att.attname::pg_catalog.text END, "
      "CASE WHEN NOT pg_catalog.pg_indexam_has_property(am.oid, 'can_order') THEN NULL "
      "WHEN (i.indoption[(k.position - 1)::pg_catalog.int4] & 1) <> 0 THEN 'D' ELSE 'A' END, "
      "NULL, x.relpages::pg_catalog.int8, pg_catalog.pg_get_expr(i.indpred, i.indrelid) "
      "FROM t JOIN pg_catalog.pg_index i ON i.indrelid = t.oid "
      "JOIN pg_catalog.pg_class x ON x.oid = i.indexrelid "
      "JOIN pg_catalog.pg_namespace xn ON xn.oid = x.relnamespace "
      "JOIN pg_catalog.pg_am am ON am.oid = x.relam "
      "CROSS JOIN LATERAL pg_catalog.unnest(i.indkey::pg_catalog.int2[]) WITH ORDINALITY AS k(attnum, position) "
      "LEFT JOIN pg_catalog.pg_attribute att ON att.attrelid = t.oid AND att.attnum = k.attnum AND k.attnum > 0 "
      "WHERE k.position <= i.indnkeyatts" +
      std::string(unique == SQL_INDEX_UNIQUE ? " AND i.indisunique" : "") +
      ") s(cat, schem, tab, non_unique, qualifier, index_name, type, position, col, ord, card, pages, filter) "
      "ORDER BY non_unique NULLS FIRST, type, qualifier COLLATE \"C\" NULLS FIRST, "
      "index_name COLLATE \"C\" NULLS FIRST, position NULLS FIRST, schem COLLATE \"C\", tab COLLATE \"C\"";
  std::vector<driver_row> rows;
  // If reading fails, the function returns at once and the statement gets no new result.
  if (!read_catalog_rows(stmt, query, rows)) return SQL_ERROR;
  // The rows are moved into the statement's result, so rows is left empty after this call.
  set_driver_result(&stmt, statistics_columns(), std::move(rows));
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN statistics_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                           const void* schema, SQLSMALLINT schema_length, const void* table,
                           SQLSMALLINT table_length, SQLUSMALLINT unique, SQLUSMALLINT reserved,
                           bool wide) {
  // The name passed to catalog_entry differs between the narrow and wide entry points.
  return catalog_entry(handle, wide ? "SQLStatisticsW" : "SQLStatistics", [&](my_statement& stmt) {
    // The two options are checked before the names are read. A bad unique value is reported as
    // HY100 even when the names themselves are bad.
    if (unique != SQL_INDEX_UNIQUE && unique != SQL_INDEX_ALL) {
      post_c_error(&stmt, "HY100", 0, nullptr);
      return SQLRETURN{SQL_ERROR};
    }
    // SQL_ENSURE and SQL_QUICK lead to the same query. Either way, pages and rows are the server's
    // stored estimates.
    if (reserved != SQL_ENSURE && reserved != SQL_QUICK) {
      post_c_error(&stmt, "HY101", 0, nullptr);
      return SQLRETURN{SQL_ERROR};
    }
    // The arguments are read in catalog, schema, table order, which fixes the indexes
    // list_statistics uses.
    std::vector<catalog_argument> a;
    if (!read_catalog_arguments(stmt, wide, {{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}, a))
      return SQLRETURN{SQL_ERROR};
    return list_statistics(stmt, a, unique);
  });
}
