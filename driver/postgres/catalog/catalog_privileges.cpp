#include "catalog_privileges.h"

#include <string>
#include <vector>

#include "catalog_call.h"
#include "diag.h"

namespace {

// A column of the answer that holds a name (at most 63 bytes): VARCHAR.
std::string name_column(const char* expression, const char* label) {
  return std::string(expression) + "::varchar(63) AS \"" + label + "\", ";
}

// Relations that hold rows the way a table does: tables, views, materialized views, foreign
// and partitioned tables.
constexpr const char* table_kinds = "c.relkind IN ('r', 'v', 'm', 'f', 'p')";

// The grants of an access list, one row per grantor, grantee and privilege. A table whose list
// was never changed has the owner's default privileges, which acldefault spells out; grantee 0
// is PUBLIC.
// The owner may grant every privilege it holds, whether or not the list says so.
std::string grants_of(const std::string& acl) {
  return "SELECT pg_catalog.pg_get_userbyid(e.grantor) AS grantor, "
         "CASE WHEN e.grantee = 0 THEN 'PUBLIC'::name ELSE pg_catalog.pg_get_userbyid(e.grantee) END AS grantee, "
         "e.privilege_type, e.is_grantable OR e.grantee = c.relowner AS is_grantable "
         "FROM pg_catalog.aclexplode(" + acl + ") AS e";
}

const std::string table_acl = "COALESCE(c.relacl, pg_catalog.acldefault('r', c.relowner))";

}  // namespace

SQLRETURN table_privileges_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                                 const void* schema, SQLSMALLINT schema_length, const void* table,
                                 SQLSMALLINT table_length, bool wide) {
  const char* name = wide ? "SQLTablePrivilegesW" : "SQLTablePrivileges";
  return catalog_entry(handle, name, [&](my_statement& stmt) -> SQLRETURN {
    std::vector<catalog_argument> args;
    if (!read_catalog_arguments(stmt, wide,
                                {{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}, args))
      return SQL_ERROR;
    if (!identifiers_given(stmt, {&args[1], &args[2]})) return SQL_ERROR;
    // Schema and table names are patterns.
    const std::string query =
        "SELECT " + name_column("pg_catalog.current_database()", "TABLE_CAT") +
        name_column("n.nspname", "TABLE_SCHEM") + name_column("c.relname", "TABLE_NAME") +
        name_column("g.grantor", "GRANTOR") + name_column("g.grantee", "GRANTEE") +
        name_column("g.privilege_type", "PRIVILEGE") +
        "(CASE WHEN g.is_grantable THEN 'YES' ELSE 'NO' END)::varchar(3) AS \"IS_GRANTABLE\" "
        "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "CROSS JOIN LATERAL (" + grants_of(table_acl) + ") AS g "
        "WHERE " + std::string(table_kinds) + " AND " + catalog_condition(stmt, args[0]) +
        " AND " + pattern_condition(stmt, "n.nspname", args[1]) +
        " AND " + pattern_condition(stmt, "c.relname", args[2]) +
        " ORDER BY n.nspname, c.relname, g.privilege_type COLLATE \"C\", g.grantee, g.grantor";
    return run_catalog_query(stmt, query);
  });
}

SQLRETURN column_privileges_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                                  const void* schema, SQLSMALLINT schema_length, const void* table,
                                  SQLSMALLINT table_length, const void* column,
                                  SQLSMALLINT column_length, bool wide) {
  const char* name = wide ? "SQLColumnPrivilegesW" : "SQLColumnPrivileges";
  return catalog_entry(handle, name, [&](my_statement& stmt) -> SQLRETURN {
    std::vector<catalog_argument> args;
    if (!read_catalog_arguments(stmt, wide,
                                {{catalog, catalog_length}, {schema, schema_length}, {table, table_length},
                                 {column, column_length}},
                                args))
      return SQL_ERROR;
    if (!args[2].given) {
      post_c_error(&stmt, "HY009", 0, nullptr);
      return SQL_ERROR;
    }
    if (!identifiers_given(stmt, {&args[1], &args[3]})) return SQL_ERROR;
    // A privilege granted on the whole table that a column can carry (SELECT, INSERT, UPDATE,
    // REFERENCES) holds for every column: it is listed for each, merged with the grants made
    // on the column itself. Schema and table names are compared with =, the column name is a
    // pattern.
    const std::string query =
        "SELECT " + name_column("pg_catalog.current_database()", "TABLE_CAT") +
        name_column("n.nspname", "TABLE_SCHEM") + name_column("c.relname", "TABLE_NAME") +
        name_column("a.attname", "COLUMN_NAME") + name_column("g.grantor", "GRANTOR") +
        name_column("g.grantee", "GRANTEE") + name_column("g.privilege_type", "PRIVILEGE") +
        "(CASE WHEN g.is_grantable THEN 'YES' ELSE 'NO' END)::varchar(3) AS \"IS_GRANTABLE\" "
        "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
        "CROSS JOIN LATERAL (SELECT u.grantor, u.grantee, u.privilege_type, bool_or(u.is_grantable) AS is_grantable "
        "FROM (" + grants_of(table_acl) +
        " WHERE e.privilege_type IN ('SELECT', 'INSERT', 'UPDATE', 'REFERENCES') UNION ALL " +
        grants_of("a.attacl") + ") AS u GROUP BY u.grantor, u.grantee, u.privilege_type) AS g "
        "WHERE " + std::string(table_kinds) + " AND " + catalog_condition(stmt, args[0]) +
        " AND " + name_condition(stmt, "n.nspname", args[1]) + " AND " + name_condition(stmt, "c.relname", args[2]) +
        " AND " + pattern_condition(stmt, "a.attname", args[3]) +
        " ORDER BY n.nspname, c.relname, a.attname, g.privilege_type COLLATE \"C\", g.grantee, g.grantor";
    return run_catalog_query(stmt, query);
  });
}
