#include "catalog_procedures.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_call.h"
#include "descriptor.h"
#include "describe.h"
#include "driver_result.h"
#include "pg_types.h"

namespace {

// The functions and procedures the arguments select, as a query's FROM and WHERE over pg_proc p
// and pg_namespace n.
std::string selected_procedures(const my_statement& stmt, const std::vector<catalog_argument>& args) {
  return "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
         "WHERE p.prokind IN ('f', 'p') AND " + catalog_condition(stmt, args[0]) + " AND " +
         pattern_condition(stmt, "n.nspname", args[1]) + " AND " + pattern_condition(stmt, "p.proname", args[2]);
}

// Overloads of one name come in the order of their argument types.
constexpr const char* procedure_order =
    "n.nspname, p.proname, pg_catalog.pg_get_function_identity_arguments(p.oid) COLLATE \"C\", p.oid";

// --- SQLProcedureColumns --------------------------------------------------------------------

// The columns of the raw query below, one row per argument or result column of a procedure
// (a procedure without any has one row whose argument columns are NULL).
enum raw : std::size_t {
  raw_oid, raw_database, raw_schema, raw_name, raw_kind, raw_returns_set, raw_return_type, raw_position,
  raw_type, raw_typmod, raw_mode, raw_column_name, raw_default, raw_name_matches, raw_unnamed_matches, raw_count
};

// Every argument with its position in the full argument list (proallargtypes when there are
// OUT arguments, else proargtypes, all IN), and for a function returning a set of a composite
// type the columns of that type (mode 'r').
std::string raw_query(const my_statement& stmt, const std::vector<catalog_argument>& args) {
  const catalog_argument& column = args[3];
  return "WITH procs AS (SELECT p.oid, n.nspname, p.proname, p.prokind, p.proretset, p.prorettype, "
         "(SELECT rt.typrelid FROM pg_catalog.pg_type rt WHERE rt.oid = p.prorettype) AS typrelid, "
         "p.proallargtypes, p.proargtypes, p.proargmodes, p.proargnames, p.pronargs, "
         "row_number() OVER (ORDER BY " + std::string(procedure_order) + ") AS seq " +
         selected_procedures(stmt, args) +
         "), cols AS ("
         "SELECT pr.oid, a.position::int AS position, a.type_oid, -1 AS typmod, a.mode::text AS mode, "
         "COALESCE(pr.proargnames[a.position::int], '') AS name, "
         "pg_catalog.pg_get_function_arg_default(pr.oid, a.position::int) AS def "
         "FROM procs pr CROSS JOIN LATERAL unnest(COALESCE(pr.proallargtypes, pr.proargtypes::oid[]), "
         "COALESCE(pr.proargmodes, pg_catalog.array_fill('i'::\"char\", ARRAY[pr.pronargs::int]))) "
         "WITH ORDINALITY AS a(type_oid, mode, position) "
         "UNION ALL SELECT pr.oid, t.attnum::int, t.atttypid, t.atttypmod, 'r', t.attname::text, NULL "
         "FROM procs pr JOIN pg_catalog.pg_attribute t ON t.attrelid = pr.typrelid AND t.attnum > 0 "
         "AND NOT t.attisdropped WHERE pr.proretset AND pr.proallargtypes IS NULL) "
         "SELECT pr.oid, pg_catalog.current_database(), pr.nspname, pr.proname, pr.prokind, pr.proretset, "
         "pr.prorettype, c.position, c.type_oid, c.typmod, c.mode, c.name, c.def, " +
         pattern_condition(stmt, "c.name", column) + ", " + pattern_condition(stmt, "''::text", column) +
         " FROM procs pr LEFT JOIN cols c ON c.oid = pr.oid ORDER BY pr.seq, c.mode = 'r', c.position";
}

// The answer's columns: names as varchar(63), texts as varchar(254), SMALLINT as int2,
// INTEGER as int4 (a varchar(n) column's type modifier is n + 4).
const std::vector<driver_column>& procedure_columns_layout() {
  constexpr std::uint32_t varchar = 1043, int2 = 21, int4 = 23;
  constexpr std::int32_t name = 63 + 4, text = 254 + 4;
  static const std::vector<driver_column> layout = {
      {"PROCEDURE_CAT", varchar, name}, {"PROCEDURE_SCHEM", varchar, name}, {"PROCEDURE_NAME", varchar, name},
      {"COLUMN_NAME", varchar, name},   {"COLUMN_TYPE", int2},              {"DATA_TYPE", int2},
      {"TYPE_NAME", varchar, name},     {"COLUMN_SIZE", int4},              {"BUFFER_LENGTH", int4},
      {"DECIMAL_DIGITS", int2},         {"NUM_PREC_RADIX", int2},           {"NULLABLE", int2},
      {"REMARKS", varchar, text},       {"COLUMN_DEF", varchar, text},      {"SQL_DATA_TYPE", int2},
      {"SQL_DATETIME_SUB", int2},       {"CHAR_OCTET_LENGTH", int4},        {"ORDINAL_POSITION", int4},
      {"IS_NULLABLE", varchar, 3 + 4},
  };
  return layout;
}

std::string number(std::int64_t v) { return std::to_string(std::min<std::int64_t>(v, INT_MAX)); }

bool is_text_or_binary(std::int32_t type) {
  switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return true;
    default: return false;
  }
}

// Types without a scale: text, binary, approximate numbers, bits, dates and GUIDs.
bool has_decimal_digits(std::int32_t type) {
  switch (type) {
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_BIT: case SQL_TYPE_DATE: case SQL_DATE:
    case SQL_GUID: return false;
    default: return !is_text_or_binary(type);
  }
}

// One procedure column before it becomes a row.
struct procedure_column {
  std::int32_t column_type = SQL_PARAM_INPUT;
  std::int64_t ordinal = 0;
  std::string name;
  std::uint32_t type_oid = 0;
  std::int32_t typmod = -1;
  std::optional<std::string> default_value;
};

// The type fields as a result column of that type is described.
void describe_into(driver_row& row, const my_connection& conn, const procedure_column& c) {
  desc_field r;
  describe_server_type(r, conn, c.type_oid, c.typmod);
  const auto opt = [](bool present, std::int64_t v) -> std::optional<std::string> {
    if (!present) return std::nullopt;
    return number(v);
  };
  row.push_back(number(concise_type_of(conn, r)));                                    // DATA_TYPE
  row.push_back(r.type_name ? my_string_to_utf8(r.type_name.get()) : std::string());  // TYPE_NAME
  row.push_back(number(static_cast<std::int64_t>(column_size(r))));                   // COLUMN_SIZE
  row.push_back(number(r.octet_length));                                               // BUFFER_LENGTH
  row.push_back(opt(has_decimal_digits(r.concise_type), r.scale));                     // DECIMAL_DIGITS
  row.push_back(opt(r.num_prec_radix != 0, r.num_prec_radix));                         // NUM_PREC_RADIX
  row.push_back(number(SQL_NULLABLE));                                                 // NULLABLE
  row.push_back(std::nullopt);                                                         // REMARKS
  row.push_back(c.default_value);                                                      // COLUMN_DEF
  row.push_back(number(r.type));                                                       // SQL_DATA_TYPE
  row.push_back(opt(r.type == SQL_DATETIME || r.type == SQL_INTERVAL, r.datetime_interval_code));
  row.push_back(opt(is_text_or_binary(r.concise_type), r.octet_length));               // CHAR_OCTET_LENGTH
  row.push_back(number(c.ordinal));                                                    // ORDINAL_POSITION
  row.push_back(std::string("YES"));                                                   // IS_NULLABLE
}

bool truth(const std::optional<std::string>& v) { return v && *v == "t"; }

// The ODBC column type of an argument of the given mode.
std::int32_t column_type_of(char mode, bool returns_set) {
  switch (mode) {
    case 'b': return SQL_PARAM_INPUT_OUTPUT;
    case 'o': return returns_set ? SQL_RESULT_COL : SQL_PARAM_OUTPUT;  // SETOF with OUT: a table
    case 't':
    case 'r': return SQL_RESULT_COL;
    default: return SQL_PARAM_INPUT;  // 'i', and 'v' (variadic: an array argument)
  }
}

// The columns of one procedure (its raw rows, all of one oid), in the order ODBC gives them:
// by column type, then position.
std::vector<procedure_column> columns_of(const std::vector<driver_row>& rows, std::size_t first, std::size_t end) {
  const driver_row& head = rows[first];
  const bool is_function = head[raw_kind] == "f";
  const bool returns_set = truth(head[raw_returns_set]);
  std::vector<procedure_column> out;
  std::int64_t parameters = 0, results = 0;
  bool has_outputs = false;
  for (std::size_t i = first; i < end; ++i) {
    const driver_row& r = rows[i];
    if (!r[raw_position]) continue;
    const char mode = r[raw_mode] && !r[raw_mode]->empty() ? (*r[raw_mode])[0] : 'i';
    procedure_column c;
    c.column_type = column_type_of(mode, returns_set);
    has_outputs = has_outputs || mode == 'o' || mode == 'b' || mode == 't' || mode == 'r';
    c.ordinal = c.column_type == SQL_RESULT_COL ? ++results : ++parameters;
    if (!truth(r[raw_name_matches])) continue;
    c.name = r[raw_column_name].value_or("");
    c.type_oid = static_cast<std::uint32_t>(std::stoul(r[raw_type].value_or("0")));
    c.typmod = std::stoi(r[raw_typmod].value_or("-1"));
    c.default_value = r[raw_default];
    out.push_back(std::move(c));
  }
  // A function without output arguments returns its value: one unnamed return value, or the
  // one unnamed column of a set of a scalar type.
  const auto return_type = static_cast<std::uint32_t>(std::stoul(head[raw_return_type].value_or("0")));
  if (is_function && !has_outputs && return_type != pg_oid::void_ && truth(head[raw_unnamed_matches])) {
    procedure_column c;
    c.column_type = returns_set ? SQL_RESULT_COL : SQL_RETURN_VALUE;
    c.ordinal = returns_set ? 1 : 0;
    c.type_oid = return_type;
    out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), [](const procedure_column& a, const procedure_column& b) {
    return a.column_type != b.column_type ? a.column_type < b.column_type : a.ordinal < b.ordinal;
  });
  return out;
}

}  // namespace

SQLRETURN procedures_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length, const void* schema,
                           SQLSMALLINT schema_length, const void* procedure, SQLSMALLINT procedure_length,
                           bool wide) {
  const char* name = wide ? "SQLProceduresW" : "SQLProcedures";
  return catalog_entry(handle, name, [&](my_statement& stmt) -> SQLRETURN {
    std::vector<catalog_argument> args;
    if (!read_catalog_arguments(stmt, wide,
                                {{catalog, catalog_length}, {schema, schema_length}, {procedure, procedure_length}},
                                args))
      return SQL_ERROR;
    if (!identifiers_given(stmt, {&args[1], &args[2]})) return SQL_ERROR;
    // The three counts are reserved by ODBC: NULL. Names are at most 63 bytes; a comment is
    // given up to 254 characters, as VARCHAR.
    const std::string query =
        "SELECT pg_catalog.current_database()::varchar(63) AS \"PROCEDURE_CAT\", "
        "n.nspname::varchar(63) AS \"PROCEDURE_SCHEM\", p.proname::varchar(63) AS \"PROCEDURE_NAME\", "
        "NULL::int4 AS \"NUM_INPUT_PARAMS\", "
        "NULL::int4 AS \"NUM_OUTPUT_PARAMS\", NULL::int4 AS \"NUM_RESULT_SETS\", "
        "pg_catalog.obj_description(p.oid, 'pg_proc')::varchar(254) AS \"REMARKS\", "
        "(CASE p.prokind WHEN 'p' THEN " + std::to_string(SQL_PT_PROCEDURE) + " ELSE " +
        std::to_string(SQL_PT_FUNCTION) + " END)::int2 AS \"PROCEDURE_TYPE\" " + selected_procedures(stmt, args) +
        " ORDER BY " + procedure_order;
    return run_catalog_query(stmt, query);
  });
}

SQLRETURN procedure_columns_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                                  const void* schema, SQLSMALLINT schema_length, const void* procedure,
                                  SQLSMALLINT procedure_length, const void* column, SQLSMALLINT column_length,
                                  bool wide) {
  const char* name = wide ? "SQLProcedureColumnsW" : "SQLProcedureColumns";
  return catalog_entry(handle, name, [&](my_statement& stmt) -> SQLRETURN {
    std::vector<catalog_argument> args;
    if (!read_catalog_arguments(stmt, wide,
                                {{catalog, catalog_length}, {schema, schema_length}, {procedure, procedure_length},
                                 {column, column_length}},
                                args))
      return SQL_ERROR;
    if (!identifiers_given(stmt, {&args[1], &args[2], &args[3]})) return SQL_ERROR;
    std::vector<driver_row> raw_rows;
    const SQLRETURN rc = catalog_rows(stmt, raw_query(stmt, args), raw_count, raw_rows);
    if (!SQL_SUCCEEDED(rc)) return rc;
    std::vector<driver_row> rows;
    for (std::size_t first = 0, end = 0; first < raw_rows.size(); first = end) {
      end = first + 1;
      while (end < raw_rows.size() && raw_rows[end][raw_oid] == raw_rows[first][raw_oid]) ++end;
      const driver_row& head = raw_rows[first];
      for (const procedure_column& c : columns_of(raw_rows, first, end)) {
        driver_row row{head[raw_database], head[raw_schema], head[raw_name], c.name, number(c.column_type)};
        describe_into(row, *stmt.connection, c);
        rows.push_back(std::move(row));
      }
    }
    set_driver_result(&stmt, procedure_columns_layout(), std::move(rows));
    return rc;
  });
}
