// SQLColumns: the columns of the tables, views and other relations of the current database.
// The type columns are worked out here from each column's type OID and modifier, the way a
// result column of that type is described, so that they agree with SQLDescribeCol.
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalog_api.h"
#include "catalog_call.h"
#include "catalog_result.h"
#include "handles.h"

namespace {

const std::vector<driver_column>& column_columns() {
  static const std::vector<driver_column> columns = {
      varchar_column("TABLE_CAT"),        varchar_column("TABLE_SCHEM"),
      varchar_column("TABLE_NAME"),       varchar_column("COLUMN_NAME"),
      smallint_column("DATA_TYPE"),       varchar_column("TYPE_NAME"),
      integer_column("COLUMN_SIZE"),      integer_column("BUFFER_LENGTH"),
      smallint_column("DECIMAL_DIGITS"),  smallint_column("NUM_PREC_RADIX"),
      smallint_column("NULLABLE"),        varchar_column("REMARKS", 254),
      varchar_column("COLUMN_DEF", 254),  smallint_column("SQL_DATA_TYPE"),
      smallint_column("SQL_DATETIME_SUB"), integer_column("CHAR_OCTET_LENGTH"),
      integer_column("ORDINAL_POSITION"), varchar_column("IS_NULLABLE", 254)};
  return columns;
}

// The raw rows: names, the type as OID, modifier, size and the server's name for it, NOT NULL, comment, default and the
// position among the relation's columns that are not dropped (counted before the column
// name is applied).
enum raw : std::size_t { cat, schem, table, column, type_oid, typmod, typlen, typname, notnull, remarks, def, position };

SQLRETURN list_columns(my_statement& stmt, const std::vector<catalog_argument>& a) {
  const std::string query =
      "SELECT * FROM (SELECT pg_catalog.current_database(), n.nspname, c.relname, a.attname, "
      "a.atttypid::pg_catalog.int8, a.atttypmod, t.typlen, t.typname, a.attnotnull::pg_catalog.int4, "
      "pg_catalog.col_description(c.oid, a.attnum), pg_catalog.pg_get_expr(d.adbin, d.adrelid), "
      "pg_catalog.row_number() OVER (PARTITION BY c.oid ORDER BY a.attnum) AS position "
      "FROM pg_catalog.pg_attribute a "
      "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
      "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
      "WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'p', 'v', 'm', 'f') AND " +
      reachable_schema_condition("n") + " AND " + catalog_condition(stmt, a[0], false) + " AND " +
      pattern_condition(stmt, "n.nspname", a[1]) + " AND " + pattern_condition(stmt, "c.relname", a[2]) +
      ") k(cat, schem, tab, col, typ, typmod, typlen, typname, not_null, remarks, def, position) WHERE " +
      pattern_condition(stmt, "col", a[3]) +
      " ORDER BY schem COLLATE \"C\", tab COLLATE \"C\", position";
  std::vector<driver_row> found;
  if (!read_catalog_rows(stmt, query, found)) return SQL_ERROR;
  std::vector<driver_row> rows;
  rows.reserve(found.size());
  // A schema uses few distinct types: each is worked out once per call.
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, type_columns> types;
  for (driver_row& f : found) {
    const auto key = std::make_tuple(number_in(f[type_oid]), number_in(f[typmod], -1), number_in(f[typlen], -1));
    auto known = types.find(key);
    if (known == types.end())
      known = types
                  .emplace(key, type_columns_of(*stmt.connection, static_cast<std::uint32_t>(std::get<0>(key)),
                                                static_cast<std::int32_t>(std::get<1>(key)), std::get<2>(key)))
                  .first;
    const type_columns& t = known->second;
    const bool not_null = number_in(f[notnull]) != 0;
    // TYPE_NAME is the type's name in the server's catalog, which a copy of the schema can
    // use in CREATE TABLE, as SQLGetTypeInfo's TYPE_NAME is
    rows.push_back({std::move(f[cat]), std::move(f[schem]), std::move(f[table]), std::move(f[column]),
                    t.data_type, std::move(f[typname]), t.column_size, t.buffer_length, t.decimal_digits,
                    t.num_prec_radix, number_value(not_null ? SQL_NO_NULLS : SQL_NULLABLE),
                    std::move(f[remarks]), std::move(f[def]), t.sql_data_type, t.datetime_sub,
                    t.char_octet_length, std::move(f[position]), std::string(not_null ? "NO" : "YES")});
    f = driver_row();
  }
  set_driver_result(&stmt, column_columns(), std::move(rows));
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN columns_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                        const void* schema, SQLSMALLINT schema_length, const void* table,
                        SQLSMALLINT table_length, const void* column, SQLSMALLINT column_length,
                        bool wide) {
  return catalog_entry(handle, wide ? "SQLColumnsW" : "SQLColumns", [&](my_statement& stmt) {
    std::vector<catalog_argument> a;
    if (!read_catalog_arguments(stmt, wide,
                        {{catalog, catalog_length}, {schema, schema_length}, {table, table_length},
                         {column, column_length}},
                        a))
      return SQLRETURN{SQL_ERROR};
    return list_columns(stmt, a);
  });
}
