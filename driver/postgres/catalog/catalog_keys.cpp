// SQLPrimaryKeys and SQLForeignKeys: the columns of primary keys, and the foreign keys that
// refer to a table or that a table holds, column by column in key order.
#include <string>
#include <vector>

#include "catalog_api.h"
#include "catalog_call.h"
#include "catalog_result.h"
#include "diag.h"
#include "handles.h"

namespace {

// Column layout of the SQLPrimaryKeys result, built once on first use. It must match the order of
// the six values the query selects.
const std::vector<driver_column>& primary_key_columns() {
  static const std::vector<driver_column> columns = {
      varchar_column("TABLE_CAT"),   varchar_column("TABLE_SCHEM"), varchar_column("TABLE_NAME"),
      varchar_column("COLUMN_NAME"), smallint_column("KEY_SEQ"),    varchar_column("PK_NAME")};
  return columns;
}

// Column layout of the SQLForeignKeys result: 14 columns, in the order in which list_foreign_keys
// pushes its values.
const std::vector<driver_column>& foreign_key_columns() {
  static const std::vector<driver_column> columns = {
      varchar_column("PKTABLE_CAT"),   varchar_column("PKTABLE_SCHEM"), varchar_column("PKTABLE_NAME"),
      varchar_column("PKCOLUMN_NAME"), varchar_column("FKTABLE_CAT"),   varchar_column("FKTABLE_SCHEM"),
      varchar_column("FKTABLE_NAME"),  varchar_column("FKCOLUMN_NAME"), smallint_column("KEY_SEQ"),
      smallint_column("UPDATE_RULE"),  smallint_column("DELETE_RULE"),  varchar_column("FK_NAME"),
      varchar_column("PK_NAME"),       smallint_column("DEFERRABILITY")};
  return columns;
}

// The table name is required: no name, no answer (HY009).
bool table_given(my_statement& stmt, const catalog_argument& table) {
  // Only an absent table fails; an empty name is accepted and compared as it is.
  if (table.given) return true;
  post_c_error(&stmt, "HY009", 0, nullptr);
  return false;
}

SQLRETURN list_primary_keys(my_statement& stmt, const std::vector<catalog_argument>& a) {
  // a holds catalog, schema and table in that order, as primary_keys_entry reads them.
  if (!table_given(stmt, a[2])) return SQL_ERROR;
  // The key's columns in the order of its index, which may differ from the table's.
  const std::string query =
      "SELECT pg_catalog.current_database(), n.nspname, c.relname, a.attname, k.position, con.conname "
      "FROM pg_catalog.pg_index i "
      "JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_catalog.pg_constraint con ON con.conindid = i.indexrelid AND con.contype = 'p' "
      "AND con.conrelid = c.oid "
      "CROSS JOIN LATERAL pg_catalog.unnest(i.indkey::pg_catalog.int2[]) WITH ORDINALITY AS k(attnum, position) "
      "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
      "WHERE i.indisprimary AND k.position <= i.indnkeyatts AND " + reachable_schema_condition("n") +
      " AND " + catalog_condition(stmt, a[0], false) + " AND " + name_condition(stmt, "n.nspname", a[1]) +
      " AND " + name_condition(stmt, "c.relname", a[2]) +
      " ORDER BY n.nspname COLLATE \"C\", c.relname COLLATE \"C\", k.position";
  std::vector<driver_row> rows;
  // Rows go to the result as the query returned them, already in the order the query sets.
  if (!read_catalog_rows(stmt, query, rows)) return SQL_ERROR;
  set_driver_result(&stmt, primary_key_columns(), std::move(rows));
  return SQL_SUCCESS;
}

// What pg_constraint's confupdtype / confdeltype codes mean in ODBC's terms.
std::int64_t referential_rule(const std::optional<std::string>& code) {
  // An absent or empty code is treated as 'a', as is any unknown letter, giving SQL_NO_ACTION; for
  // example 'c' gives SQL_CASCADE and 'n' gives SQL_SET_NULL.
  const char c = code && !code->empty() ? code->front() : 'a';
  switch (c) {
    case 'c': return SQL_CASCADE;
    case 'r': return SQL_RESTRICT;
    case 'n': return SQL_SET_NULL;
    case 'd': return SQL_SET_DEFAULT;
    default: return SQL_NO_ACTION;
  }
}

// Indexes into the 15 values the foreign-key query selects, which must stay in the same order as
// its select list. key_seq is k.position. deferrable and deferred, the last two, are merged into
// the single DEFERRABILITY column.
enum fk_raw : std::size_t {
  pk_cat, pk_schem, pk_table, pk_column, fk_cat, fk_schem, fk_table, fk_column, key_seq,
  update_code, delete_code, fk_name, pk_name, deferrable, deferred
};

SQLRETURN list_foreign_keys(my_statement& stmt, const std::vector<catalog_argument>& a) {
  // An empty table name, as applications pass for the end they do not ask about, names
  // neither end; with no table named at all there is nothing to answer.
  const bool by_primary = a[2].given && !a[2].text.empty(), by_foreign = a[5].given && !a[5].text.empty();
  // Neither table name is non-empty. Both absent is HY009; otherwise at least one is given but
  // empty, and the answer is an empty result with the 14 columns.
  if (!by_primary && !by_foreign) {
    if (!a[2].given && !a[5].given) {
      post_c_error(&stmt, "HY009", 0, nullptr);
      return SQL_ERROR;
    }
    set_driver_result(&stmt, foreign_key_columns(), {});
    return SQL_SUCCESS;
  }
  // Both ends of a key must lie in reachable schemas, whichever end was asked about.
  std::string where = "con.contype = 'f' AND " + reachable_schema_condition("pn") + " AND " +
                      reachable_schema_condition("fn");
  // The two filters add up: with both tables named, only the keys from that referring table to
  // that referenced table remain.
  if (by_primary)
    where += " AND " + catalog_condition(stmt, a[0], false) + " AND " +
             name_condition(stmt, "pn.nspname", a[1]) + " AND " + name_condition(stmt, "pc.relname", a[2]);
  if (by_foreign)
    where += " AND " + catalog_condition(stmt, a[3], false) + " AND " +
             name_condition(stmt, "fn.nspname", a[4]) + " AND " + name_condition(stmt, "fc.relname", a[5]);
  // With the referenced table only, the answer is ordered by the referring tables; otherwise
  // by the referenced ones.
  const std::string order = by_primary && !by_foreign
                                ? "fn.nspname COLLATE \"C\", fc.relname COLLATE \"C\", con.conname COLLATE \"C\", k.position"
                                : "pn.nspname COLLATE \"C\", pc.relname COLLATE \"C\", con.conname COLLATE \"C\", k.position";
  // ROWS FROM pairs conkey and confkey element by element, and WITH ORDINALITY numbers each pair
  // from 1 to give KEY_SEQ. PK_NAME is the primary or unique constraint of the referenced table
  // that owns the index the foreign key uses; it is NULL when there is none.
  const std::string query =
      "SELECT pg_catalog.current_database(), pn.nspname, pc.relname, pa.attname, "
      "pg_catalog.current_database(), fn.nspname, fc.relname, fa.attname, k.position, "
      "con.confupdtype, con.confdeltype, con.conname, "
      "(SELECT pk.conname FROM pg_catalog.pg_constraint pk WHERE pk.conindid = con.conindid "
      "AND pk.conrelid = con.confrelid AND pk.contype IN ('p', 'u') LIMIT 1), "
      "con.condeferrable::pg_catalog.int4, con.condeferred::pg_catalog.int4 "
      "FROM pg_catalog.pg_constraint con "
      "JOIN pg_catalog.pg_class fc ON fc.oid = con.conrelid "
      "JOIN pg_catalog.pg_namespace fn ON fn.oid = fc.relnamespace "
      "JOIN pg_catalog.pg_class pc ON pc.oid = con.confrelid "
      "JOIN pg_catalog.pg_namespace pn ON pn.oid = pc.relnamespace "
      "CROSS JOIN LATERAL ROWS FROM (pg_catalog.unnest(con.conkey), pg_catalog.unnest(con.confkey)) "
      "WITH ORDINALITY AS k(fk_att, pk_att, position) "
      "JOIN pg_catalog.pg_attribute fa ON fa.attrelid = fc.oid AND fa.attnum = k.fk_att "
      "JOIN pg_catalog.pg_attribute pa ON pa.attrelid = pc.oid AND pa.attnum = k.pk_att "
      "WHERE " + where + " ORDER BY " + order;
  std::vector<driver_row> found;
  // A failed read leaves the statement's earlier result in place and returns SQL_ERROR.
  if (!read_catalog_rows(stmt, query, found)) return SQL_ERROR;
  std::vector<driver_row> rows;
  rows.reserve(found.size());
  for (driver_row& f : found) {
    const bool can_defer = number_in(f[deferrable]) != 0;
    // Examples: deferrable 0 gives SQL_NOT_DEFERRABLE whatever deferred says; deferrable 1 with
    // deferred 0 gives SQL_INITIALLY_IMMEDIATE; deferrable 1 with deferred 1 gives
    // SQL_INITIALLY_DEFERRED.
    const std::int64_t deferrability = !can_defer                      ? SQL_NOT_DEFERRABLE
                                       : number_in(f[deferred]) != 0 ? SQL_INITIALLY_DEFERRED
                                                                      : SQL_INITIALLY_IMMEDIATE;
    // The raw update and delete letters become ODBC rule numbers; every other value passes through
    // as text.
    rows.push_back({f[pk_cat], f[pk_schem], f[pk_table], f[pk_column], f[fk_cat], f[fk_schem], f[fk_table],
                    f[fk_column], f[key_seq], number_value(referential_rule(f[update_code])),
                    number_value(referential_rule(f[delete_code])), f[fk_name], f[pk_name],
                    number_value(deferrability)});
  }
  // An empty rows vector still sets a result with the full column layout.
  set_driver_result(&stmt, foreign_key_columns(), std::move(rows));
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN primary_keys_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                             const void* schema, SQLSMALLINT schema_length, const void* table,
                             SQLSMALLINT table_length, bool wide) {
  // The entry name logged depends on wide, so traces show which variant the application called.
  return catalog_entry(handle, wide ? "SQLPrimaryKeysW" : "SQLPrimaryKeys", [&](my_statement& stmt) {
    std::vector<catalog_argument> a;
    if (!read_catalog_arguments(stmt, wide, {{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}, a))
      return SQLRETURN{SQL_ERROR};
    return list_primary_keys(stmt, a);
  });
}

SQLRETURN foreign_keys_entry(SQLHSTMT handle, const void* pk_catalog, SQLSMALLINT pk_catalog_length,
                             const void* pk_schema, SQLSMALLINT pk_schema_length,
                             const void* pk_table, SQLSMALLINT pk_table_length,
                             const void* fk_catalog, SQLSMALLINT fk_catalog_length,
                             const void* fk_schema, SQLSMALLINT fk_schema_length,
                             const void* fk_table, SQLSMALLINT fk_table_length, bool wide) {
  // a[0] to a[2] are the referenced side and a[3] to a[5] the referring side, which is why
  // list_foreign_keys reads the table names from a[2] and a[5].
  return catalog_entry(handle, wide ? "SQLForeignKeysW" : "SQLForeignKeys", [&](my_statement& stmt) {
    std::vector<catalog_argument> a;
    if (!read_catalog_arguments(stmt, wide,
                        {{pk_catalog, pk_catalog_length}, {pk_schema, pk_schema_length},
                         {pk_table, pk_table_length}, {fk_catalog, fk_catalog_length},
                         {fk_schema, fk_schema_length}, {fk_table, fk_table_length}},
                        a))
      return SQLRETURN{SQL_ERROR};
    return list_foreign_keys(stmt, a);
  });
}
