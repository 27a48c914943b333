// SQLDescribeParam asks the server: the statement is prepared on the connection's describing
// session (where a failure cannot touch the application's transaction), the types the server
// inferred for its parameters are read from pg_prepared_statements, and the statement is
// deallocated again. A marker that an INSERT's VALUES puts in a named column takes that
// column's type modifier too (the 300 of varchar(300)), which the prepared statement does not
// keep. The types are kept with the text until another text is prepared.
#include "param_description.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "descriptor.h"
#include "describe.h"
#include "describe_session.h"
#include "diag.h"
#include "entry.h"
#include "handles.h"
#include "my_data.h"
#include "my_string.h"
#include "pg_types.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "sql_lexer.h"
#include "sql_parameters.h"
#include "sql_quote.h"
#include "trace.h"

namespace {

constexpr const char* probe_name = "corrimar_describe_parameters";

// A parameter whose type sets no bound (text, bytea, varchar without a length) is given the
// size 0, "not known": a client that allocates a buffer of the size for every row of a
// parameter array cannot allocate the 2 GB such a type holds, and one that is told a smaller
// size refuses longer values (pyodbc's fast_executemany sends the values of a parameter of
// size 0 at execution instead, any length). Sizes above this are taken for no bound.
constexpr SQLULEN largest_bounded_size = 10485760;  // the longest varchar(n)

// The table an INSERT writes and, for each marker of the text, the column that its VALUES put
// the marker's value in, where the marker stands alone in its place:
// "INSERT INTO t (a, b) VALUES (?, ?), (?, lower(?))" names a, b, a and nothing.
struct insert_targets {
  std::string schema, table;
  std::vector<std::string> columns;  // one per marker; empty where the text does not say
};

bool is_name(const sql::token& t) {
  return t.kind == sql::token_kind::word || t.kind == sql::token_kind::quoted_identifier;
}

std::optional<insert_targets> insert_targets_of(std::string_view text, bool standard) {
  const std::vector<sql::token> t = sql::code_tokens(text, standard);
  const auto name_at = [&](std::size_t i) { return i < t.size() && is_name(t[i]); };
  const auto symbol_at = [&](std::size_t i, std::string_view s) { return i < t.size() && sql::is_symbol(t[i], s); };
  if (t.size() < 2 || !sql::is_word(t[0], "insert") || !sql::is_word(t[1], "into") || !name_at(2)) return std::nullopt;
  insert_targets found;
  found.table = sql::identifier_value(t[2]);
  std::size_t i = 3;
  if (symbol_at(i, ".") && name_at(i + 1)) {
    found.schema = std::move(found.table);
    found.table = sql::identifier_value(t[i + 1]);
    i += 2;
  }
  if (i < t.size() && sql::is_word(t[i], "as")) i += 2;  // an alias
  if (!symbol_at(i++, "(")) return std::nullopt;
  std::vector<std::string> listed;
  for (;;) {
    if (!name_at(i)) return std::nullopt;
    listed.push_back(sql::identifier_value(t[i++]));
    if (symbol_at(i, ")")) break;
    if (!symbol_at(i++, ",")) return std::nullopt;  // a subscript or a field: not a plain column
  }
  if (i + 1 >= t.size() || !sql::is_word(t[++i], "values")) return std::nullopt;
  found.columns.assign(static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](const sql::token& k) {
                         return k.kind == sql::token_kind::marker;
                       })),
                       std::string());
  std::size_t marker = 0, column = 0;
  int depth = 0;
  for (++i; i < t.size(); ++i) {
    const sql::token& k = t[i];
    if (depth == 0 && !sql::is_symbol(k, "(") && !sql::is_symbol(k, ",")) break;  // past the rows
    if (k.kind == sql::token_kind::marker) {
      const bool alone = depth == 1 && (symbol_at(i - 1, "(") || symbol_at(i - 1, ",")) &&
                         (symbol_at(i + 1, ",") || symbol_at(i + 1, ")"));
      if (alone && column < listed.size()) found.columns[marker] = listed[column];
      ++marker;
    } else if (sql::is_symbol(k, "(") || sql::is_symbol(k, "[")) {
      if (depth++ == 0) column = 0;
    } else if (sql::is_symbol(k, ")") || sql::is_symbol(k, "]")) {
      --depth;
    } else if (depth == 1 && sql::is_symbol(k, ",")) {
      ++column;
    }
  }
  return found;
}

// Gives the markers that an INSERT puts in a column of the parameter's own type that column's
// type modifier.
void add_target_modifiers(my_statement& query, const insert_targets& targets, bool standard,
                          std::vector<my_statement::parameter_type>& types) {
  std::string relation;
  for (const std::string* part : {&targets.schema, &targets.table}) {
    if (part->empty()) continue;
    const std::optional<std::string> quoted = sql::quote_identifier(*part);
    if (!quoted) return;
    relation += (relation.empty() ? "" : ".") + *quoted;
  }
  std::string ask =
      "SELECT a.attname, a.atttypid::pg_catalog.int8, a.atttypmod FROM pg_catalog.pg_attribute a "
      "WHERE a.attnum > 0 AND NOT a.attisdropped AND a.attrelid = pg_catalog.to_regclass(";
  if (!sql::append_literal(ask, relation, standard)) return;
  ask += ")";
  if (!SQL_SUCCEEDED(my_exec_direct_utf8(&query, ask))) return;
  while (my_fetch_row(&query) == 0) {
    char name[256] = {};
    SQLBIGINT oid = 0, modifier = -1;
    SQLLEN ind = 0;
    my_get_data(&query, 1, SQL_C_CHAR, name, sizeof name, &ind, nullptr);
    my_get_data(&query, 2, SQL_C_SBIGINT, &oid, sizeof oid, &ind, nullptr);
    my_get_data(&query, 3, SQL_C_SBIGINT, &modifier, sizeof modifier, &ind, nullptr);
    for (std::size_t m = 0; m < targets.columns.size() && m < types.size(); ++m)
      if (targets.columns[m] == name && types[m].oid == static_cast<std::uint32_t>(oid))
        types[m].modifier = static_cast<std::int32_t>(modifier);
  }
  my_close_stmt(&query, 0);
}

// The server's type of every marker of the text, in order (0 where it could not say); empty
// when the server cannot prepare the statement at all.
std::vector<my_statement::parameter_type> server_parameter_types(my_statement& stmt, const std::string& text) {
  const bool standard = standard_conforming_strings_of(stmt.connection);
  const sql::statement_facts facts = sql::examine_statement(text, standard);
  if (facts.markers.empty() || !facts.single_statement || !sql::preparable_keyword(facts.keyword)) return {};

  my_connection::describe_session& session = describe_session_of(*stmt.connection);
  std::lock_guard session_lock(session.mutex);
  my_connection* conn = open_describe_session(*stmt.connection, session, &stmt);
  if (conn == nullptr) {
    clear_errors(&stmt);  // a guess is better than no answer
    return {};
  }
  std::vector<my_statement::parameter_type> types;
  private_statement query(conn);
  if (conn->pg->standard_conforming_strings != standard)
    my_exec_direct_utf8(query.get(), standard ? "SET standard_conforming_strings = on"
                                              : "SET standard_conforming_strings = off");
  std::string prepare = std::string("PREPARE ") + probe_name + " (";
  for (std::size_t i = 0; i < facts.markers.size(); ++i) prepare += i == 0 ? "unknown" : ",unknown";
  prepare += ") AS " + sql::number_markers(text, facts.markers);
  if (SQL_SUCCEEDED(my_exec_direct_utf8(query.get(), prepare))) {
    const std::string ask =
        std::string("SELECT u.t::pg_catalog.oid::pg_catalog.int8, y.typlen, u.t::pg_catalog.text ") +
        "FROM pg_catalog.pg_prepared_statements p " +
        "CROSS JOIN LATERAL pg_catalog.unnest(p.parameter_types) WITH ORDINALITY AS u(t, n) " +
        "LEFT JOIN pg_catalog.pg_type y ON y.oid = u.t WHERE p.name = '" + probe_name + "' ORDER BY u.n";
    if (SQL_SUCCEEDED(my_exec_direct_utf8(query.get(), ask))) {
      while (my_fetch_row(query.get()) == 0) {
        SQLBIGINT oid = 0, size = -1;
        char name[256] = {};
        SQLLEN ind = 0, size_ind = 0, name_ind = 0;
        my_get_data(query.get(), 1, SQL_C_SBIGINT, &oid, sizeof oid, &ind, nullptr);
        my_get_data(query.get(), 2, SQL_C_SBIGINT, &size, sizeof size, &size_ind, nullptr);
        my_get_data(query.get(), 3, SQL_C_CHAR, name, sizeof name, &name_ind, nullptr);
        my_statement::parameter_type type;
        type.oid = ind == SQL_NULL_DATA ? 0 : static_cast<std::uint32_t>(oid);
        type.size = size_ind == SQL_NULL_DATA ? -1 : size;
        if (name_ind >= 0 && static_cast<std::size_t>(name_ind) < sizeof name) type.name = name;
        types.push_back(std::move(type));
      }
    }
    my_close_stmt(query.get(), 0);
    if (const std::optional<insert_targets> targets = insert_targets_of(text, standard))
      add_target_modifiers(*query.get(), *targets, standard, types);
    my_exec_direct_utf8(query.get(), "DEALLOCATE ALL");
  } else {
    trace(&stmt, LOG_DETAIL, "describe parameters: the server cannot prepare the text");
  }
  if (conn->pg->connection_broken) drop_describe_session(session);
  return types;
}

SQLRETURN describe_parameter(my_statement& stmt, SQLUSMALLINT number, SQLSMALLINT* data_type,
                             SQLULEN* size, SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable) {
  if (number < 1 || number > stmt.found_param_count) {
    post_c_error(&stmt, "07009", 0, nullptr);
    return SQL_ERROR;
  }
  const std::string text = stmt.sql_text ? my_string_to_utf8(stmt.sql_text.get()) : std::string();
  if (stmt.parameter_types_text != text || stmt.parameter_types.empty()) {
    stmt.parameter_types = server_parameter_types(stmt, text);
    stmt.parameter_types_text = text;
  }
  // Parameter 1 of a {?= call} is the result, which has no marker in the text.
  const int marker = static_cast<int>(number) - (stmt.call_escape == 2 ? 2 : 1);
  const my_statement::parameter_type type = marker >= 0 && static_cast<std::size_t>(marker) < stmt.parameter_types.size()
                                                ? stmt.parameter_types[static_cast<std::size_t>(marker)]
                                                : my_statement::parameter_type{};
  desc_field r;
  SQLULEN column = 0;
  if (type.oid != 0) {
    describe_server_type(r, *stmt.connection, type.oid, type.modifier, type.size);
    column = column_size(r);
    if (column > largest_bounded_size) column = 0;
    if (type.oid == pg_oid::bool_ && stmt.connection->settings.old_bool == 0) {
      // A result column of booleans reads as the numbers 0 and 1; a parameter bound as a BIT
      // is sent as a boolean, where an integer would not be taken.
      r.concise_type = SQL_BIT;
      r.type = SQL_BIT;
      column = 1;
    }
  } else {
    // The server could not say (or was not asked): text of unknown length.
    r.concise_type = SQL_VARCHAR;
    r.type = SQL_VARCHAR;
  }
  const auto reported = static_cast<SQLSMALLINT>(concise_type_of(*stmt.connection, r));
  // what was reported is kept: a parameter bound as this type is declared as the server's
  if (marker >= 0 && static_cast<std::size_t>(marker) < stmt.parameter_types.size())
    stmt.parameter_types[static_cast<std::size_t>(marker)].reported_type = reported;
  if (data_type != nullptr) *data_type = reported;
  if (size != nullptr) *size = column;
  if (decimal_digits != nullptr) *decimal_digits = static_cast<SQLSMALLINT>(r.scale);
  if (nullable != nullptr) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN describe_param_entry(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* data_type,
                               SQLULEN* size, SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY,
          "SQLDescribeParam: statement_handle=%p, parameter_number=%d, data_type=%p, parameter_size=%p, "
          "decimal_digits=%p, nullable=%p",
          handle, static_cast<int>(number), static_cast<void*>(data_type), static_cast<void*>(size),
          static_cast<void*>(decimal_digits), static_cast<void*>(nullable));
    const SQLRETURN rc = describe_parameter(stmt, number, data_type, size, decimal_digits, nullable);
    trace(&stmt, LOG_EXIT, "SQLDescribeParam: return value=%d", static_cast<int>(rc));
    return rc;
  });
}
