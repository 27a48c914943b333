// SQLDescribeParam asks the server: the statement is prepared on the connection's describing
// session (where a failure cannot touch the application's transaction), the types the server
// inferred for its parameters are read from pg_prepared_statements, and the statement is
// deallocated again. The types are kept with the text until another text is prepared.
#include "param_description.h"

#include <mutex>
#include <string>

#include "descriptor.h"
#include "describe.h"
#include "describe_session.h"
#include "diag.h"
#include "entry.h"
#include "handles.h"
#include "my_data.h"
#include "my_string.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "sql_parameters.h"
#include "trace.h"

namespace {

constexpr const char* probe_name = "corrimar_describe_parameters";

// The server's type of every marker of the text, in order (0 where it could not say); empty
// when the server cannot prepare the statement at all.
std::vector<std::uint32_t> server_parameter_types(my_statement& stmt, const std::string& text) {
  const bool standard = !stmt.connection->pg || stmt.connection->pg->standard_conforming_strings;
  const sql::statement_facts facts = sql::examine_statement(text, standard);
  if (facts.markers.empty() || !facts.single_statement || !sql::preparable_keyword(facts.keyword)) return {};

  my_connection::describe_session& session = describe_session_of(*stmt.connection);
  std::lock_guard session_lock(session.mutex);
  my_connection* conn = open_describe_session(*stmt.connection, session, &stmt);
  if (conn == nullptr) {
    clear_errors(&stmt);  // a guess is better than no answer
    return {};
  }
  std::vector<std::uint32_t> types;
  private_statement query(conn);
  if (conn->pg->standard_conforming_strings != standard)
    my_exec_direct_utf8(query.get(), standard ? "SET standard_conforming_strings = on"
                                              : "SET standard_conforming_strings = off");
  std::string prepare = std::string("PREPARE ") + probe_name + " (";
  for (std::size_t i = 0; i < facts.markers.size(); ++i) prepare += i == 0 ? "unknown" : ",unknown";
  prepare += ") AS " + sql::number_markers(text, facts.markers);
  if (SQL_SUCCEEDED(my_exec_direct_utf8(query.get(), prepare))) {
    const std::string ask = std::string("SELECT t::oid::int8 FROM pg_prepared_statements, unnest(parameter_types) ") +
                            "WITH ORDINALITY AS u(t, n) WHERE name = '" + probe_name + "' ORDER BY n";
    if (SQL_SUCCEEDED(my_exec_direct_utf8(query.get(), ask))) {
      while (my_fetch_row(query.get()) == 0) {
        SQLBIGINT oid = 0;
        SQLLEN ind = 0;
        my_get_data(query.get(), 1, SQL_C_SBIGINT, &oid, sizeof oid, &ind, nullptr);
        types.push_back(ind == SQL_NULL_DATA ? 0 : static_cast<std::uint32_t>(oid));
      }
    }
    my_close_stmt(query.get(), 0);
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
  const std::uint32_t oid = marker >= 0 && static_cast<std::size_t>(marker) < stmt.parameter_types.size()
                                ? stmt.parameter_types[static_cast<std::size_t>(marker)]
                                : 0;
  desc_field r;
  if (oid != 0) {
    describe_server_type(r, *stmt.connection, oid);
  } else {
    // The server could not say (or was not asked): text of unknown length.
    r.concise_type = SQL_VARCHAR;
    r.type = SQL_VARCHAR;
    r.length = 0;
  }
  if (data_type != nullptr) *data_type = static_cast<SQLSMALLINT>(concise_type_of(*stmt.connection, r));
  if (size != nullptr) *size = oid != 0 ? column_size(r) : 0;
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
