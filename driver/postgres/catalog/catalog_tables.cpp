// SQLTables: the tables, views and other relations of the current database, and the special
// enumerations of catalogs, schemas and table types.
//
// Table types: "TABLE" (ordinary and partitioned tables), "VIEW", "MATERIALIZED VIEW",
// "FOREIGN TABLE", "SYSTEM TABLE" and "SYSTEM VIEW" (those of pg_catalog and
// information_schema), and "LOCAL TEMPORARY" (the session's temporary tables).
#include <string>
#include <vector>

#include "catalog_api.h"
#include "catalog_call.h"
#include "catalog_result.h"
#include "handles.h"

namespace {

const std::vector<driver_column>& table_columns() {
  static const std::vector<driver_column> columns = {
      varchar_column("TABLE_CAT"), varchar_column("TABLE_SCHEM"), varchar_column("TABLE_NAME"),
      varchar_column("TABLE_TYPE"), varchar_column("REMARKS", 254)};
  return columns;
}

constexpr const char* table_type_names[] = {"FOREIGN TABLE", "LOCAL TEMPORARY", "MATERIALIZED VIEW",
                                            "SYSTEM TABLE",  "SYSTEM VIEW",     "TABLE",
                                            "VIEW"};

// The table type of a relation, from its kind and its schema.
constexpr const char* table_type_expression =
    "CASE WHEN n.oid = pg_catalog.pg_my_temp_schema() THEN 'LOCAL TEMPORARY' "
    "WHEN c.relkind IN ('r', 'p') THEN CASE WHEN n.nspname IN ('pg_catalog', 'information_schema') "
    "THEN 'SYSTEM TABLE' ELSE 'TABLE' END "
    "WHEN c.relkind = 'v' THEN CASE WHEN n.nspname IN ('pg_catalog', 'information_schema') "
    "THEN 'SYSTEM VIEW' ELSE 'VIEW' END "
    "WHEN c.relkind = 'm' THEN 'MATERIALIZED VIEW' ELSE 'FOREIGN TABLE' END";

bool empty_text(const catalog_argument& a) { return a.given && a.text.empty(); }

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The table types of a list such as "'TABLE','VIEW'" or "TABLE, VIEW": each value with or
// without single quotes, in any case. Empty when the list accepts every type ("%", empty).
std::vector<std::string> requested_types(const catalog_argument& types) {
  std::vector<std::string> out;
  if (!types.given) return out;
  std::size_t start = 0;
  while (start <= types.text.size()) {
    std::size_t comma = types.text.find(',', start);
    if (comma == std::string::npos) comma = types.text.size();
    std::string item = trimmed(types.text.substr(start, comma - start));
    if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'')
      item = trimmed(item.substr(1, item.size() - 2));
    for (char& ch : item)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (item == "%") return {};
    if (!item.empty()) out.push_back(std::move(item));
    start = comma + 1;
  }
  return out;
}

SQLRETURN list_tables(my_statement& stmt, const std::vector<catalog_argument>& a) {
  const catalog_argument& catalog = a[0];
  const catalog_argument& schema = a[1];
  const catalog_argument& table = a[2];
  const catalog_argument& types = a[3];
  std::vector<driver_row> rows;
  const auto finish = [&](bool ok) {
    if (!ok) return SQLRETURN{SQL_ERROR};
    set_driver_result(&stmt, table_columns(), std::move(rows));
    return SQLRETURN{SQL_SUCCESS};
  };
  // The enumerations: catalog "%" lists the catalogs, schema "%" the schemas, table type "%"
  // the table types, when the other names are empty.
  if (catalog.given && catalog.text == SQL_ALL_CATALOGS && empty_text(schema) && empty_text(table))
    return finish(read_catalog_rows(stmt,
                                    "SELECT pg_catalog.current_database(), NULL, NULL, NULL, NULL", rows));
  if (schema.given && schema.text == SQL_ALL_SCHEMAS && empty_text(catalog) && empty_text(table))
    return finish(read_catalog_rows(stmt,
                                    "SELECT NULL, n.nspname, NULL, NULL, NULL FROM pg_catalog.pg_namespace n "
                                    "WHERE " + reachable_schema_condition("n") +
                                        " ORDER BY n.nspname COLLATE \"C\"",
                                    rows));
  if (types.given && types.text == SQL_ALL_TABLE_TYPES && empty_text(catalog) && empty_text(schema) &&
      empty_text(table)) {
    for (const char* type : table_type_names) rows.push_back({std::nullopt, std::nullopt, std::nullopt, std::string(type), std::nullopt});
    return finish(true);
  }
  std::string type_filter = "TRUE";
  if (const std::vector<std::string> wanted = requested_types(types); !wanted.empty()) {
    type_filter = "table_type IN (";
    for (std::size_t i = 0; i < wanted.size(); ++i)
      type_filter += (i == 0 ? "" : ", ") + literal_for(stmt, wanted[i]);
    type_filter += ")";
  }
  const std::string query =
      "SELECT * FROM (SELECT pg_catalog.current_database() AS table_cat, n.nspname AS table_schem, "
      "c.relname AS table_name, " + std::string(table_type_expression) + " AS table_type, "
      "pg_catalog.obj_description(c.oid, 'pg_class') AS remarks "
      "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND " + reachable_schema_condition("n") +
      " AND " + catalog_condition(stmt, catalog, true) +
      " AND " + pattern_condition(stmt, "n.nspname", schema) +
      " AND " + pattern_condition(stmt, "c.relname", table) +
      ") t WHERE " + type_filter +
      " ORDER BY table_type COLLATE \"C\", table_cat COLLATE \"C\", table_schem COLLATE \"C\", table_name COLLATE \"C\"";
  return finish(read_catalog_rows(stmt, query, rows));
}

}  // namespace

SQLRETURN tables_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                       const void* schema, SQLSMALLINT schema_length, const void* table,
                       SQLSMALLINT table_length, const void* types, SQLSMALLINT types_length, bool wide) {
  return catalog_entry(handle, wide ? "SQLTablesW" : "SQLTables", [&](my_statement& stmt) {
    std::vector<catalog_argument> a;
    if (!read_catalog_arguments(stmt, wide,
                        {{catalog, catalog_length}, {schema, schema_length}, {table, table_length},
                         {types, types_length}},
                        a))
      return SQLRETURN{SQL_ERROR};
    return list_tables(stmt, a);
  });
}
