// Column descriptions: describing a prepared statement before it runs, describing parameters,
// and the column description calls that read the IRD.
#include "describe.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "describe_session.h"
#include "descriptor.h"
#include "diag.h"
#include "entry.h"
#include "handles.h"
#include "my_string.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "sql_describe.h"
#include "sql_statements.h"
#include "sql_target.h"
#include "text_answer.h"
#include "trace.h"

namespace {

// --- column description answers -------------------------------------------------------------

// Column 0 with bookmarks on is the bookmark column; 1 to the column count are IRD records.
// Null for any other column.
const desc_field* column_record(const my_statement& st, SQLUSMALLINT column, desc_field& holder) {
  if (column == 0) {
    if (st.attrs.use_bookmarks == SQL_UB_ON) {
      holder = my_fixed_bookmark_field();
      return &holder;
    }
    if (st.attrs.use_bookmarks == SQL_UB_VARIABLE) {
      holder = my_var_bookmark_field();
      return &holder;
    }
    return nullptr;
  }
  if (column > get_field_count(st.ird)) return nullptr;
  return &st.ird->records[column - 1u];
}

}  // namespace

SQLULEN column_size(const desc_field& r) {
  switch (r.concise_type) {
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    // the bits of the mantissa (NUM_PREC_RADIX 2): 53 and 24, which the server's shortest
    // exact texts of up to 17 and 9 digits need
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_REAL: return static_cast<SQLULEN>(r.precision);
    case SQL_SMALLINT: return 5;
    case SQL_BIT: return 1;
    case SQL_TINYINT: return 3;
    default: return static_cast<SQLULEN>(r.display_size);
  }
}

namespace {

bool nothing_to_describe(const my_statement& st) { return st.ird->described == 0 && !st.sql_text; }

// One answer of SQLColAttribute: a number or a text.
struct attribute_answer {
  std::optional<SQLLEN> number;
  const my_string* text = nullptr;
  my_string_ptr owned;  // a text made for the answer
};

// The table (or its schema) of the statement's own text when that is a single-table select;
// empty otherwise. The text is read once, and again only when it changes.
my_string_ptr text_table_name(my_statement& st, bool schema) {
  if (!st.sql_text) return my_create_string_from_cstr("");
  const bool standard = standard_conforming_strings_of(st.connection);
  std::optional<my_statement::text_table>& memo = st.text_table_memo;
  if (!memo || memo->standard_strings != standard || memo->text != st.sql_text->units) {
    memo = my_statement::text_table{};
    memo->text = st.sql_text->units;
    memo->standard_strings = standard;
    if (std::optional<sql::single_table_select> ref =
            sql::read_single_table_select(my_string_to_utf8(st.sql_text.get()), standard)) {
      memo->schema = std::move(ref->schema);
      memo->table = std::move(ref->table);
    }
  }
  return my_create_string_from_utf8(schema ? memo->schema : memo->table);
}

}  // namespace

// The concise type as the application's ODBC version names the date and time types: 9, 10, 11
// for ODBC 2 and 91, 92, 93 for ODBC 3.
std::int64_t concise_type_of(const my_connection& conn, const desc_field& r) {
  if (r.type != SQL_DATETIME || r.datetime_interval_code < SQL_CODE_DATE ||
      r.datetime_interval_code > SQL_CODE_TIMESTAMP)
    return r.concise_type;
  const bool odbc2 =
      conn.environment != nullptr && conn.environment->odbc_version == SQL_OV_ODBC2;
  return (odbc2 ? SQL_DATE : SQL_TYPE_DATE) + r.datetime_interval_code - SQL_CODE_DATE;
}

namespace {

bool is_nullable_field(SQLUSMALLINT field) {
  return field == SQL_COLUMN_NULLABLE || field == SQL_DESC_NULLABLE;
}

std::optional<attribute_answer> attribute_of(my_statement& st, const desc_field& r,
                                             SQLUSMALLINT field, bool odbc2) {
  attribute_answer a;
  auto num = [&](std::int64_t v) {
    a.number = static_cast<SQLLEN>(v);
    return std::move(a);
  };
  auto str = [&](const my_string* s) {
    a.text = s;
    return std::move(a);
  };
  auto made = [&](my_string_ptr s) {
    a.owned = std::move(s);
    a.text = a.owned.get();
    return std::move(a);
  };
  const my_connection& conn = *st.connection;
  switch (field) {
    case SQL_COLUMN_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_NAME: return str(r.name.get());
    case SQL_DESC_CONCISE_TYPE:  // also SQL_COLUMN_TYPE of SQLColAttributes
      return num(concise_type_of(conn, r));
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_LENGTH: return num(static_cast<std::int64_t>(r.length));
    case SQL_COLUMN_PRECISION:
    case SQL_DESC_PRECISION:
      if (odbc2 && (r.concise_type == SQL_FLOAT || r.concise_type == SQL_REAL ||
                    r.concise_type == SQL_DOUBLE))
        return num(r.display_size);
      return num(r.precision);
    case SQL_COLUMN_SCALE:
    case SQL_DESC_SCALE: return num(r.scale);
    case SQL_DESC_DISPLAY_SIZE: return num(r.display_size);
    case SQL_COLUMN_NULLABLE:
    case SQL_DESC_NULLABLE: return num(r.nullable);
    case SQL_DESC_UNSIGNED: return num(r.unsigned_);
    case SQL_DESC_FIXED_PREC_SCALE: return num(odbc2 ? 0 : r.fixed_prec_scale);
    case SQL_DESC_UPDATABLE: return num(r.updatable);
    case SQL_DESC_AUTO_UNIQUE_VALUE: return num(r.auto_unique_value);
    case SQL_DESC_CASE_SENSITIVE: return num(r.case_sensitive);
    case SQL_DESC_SEARCHABLE: return num(r.searchable);
    case SQL_DESC_TYPE_NAME: return str(r.type_name.get());
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME: return made(text_table_name(st, false));
    case SQL_DESC_SCHEMA_NAME: return made(text_table_name(st, true));
    case SQL_DESC_CATALOG_NAME:
      if (odbc2) return made(my_create_string_from_cstr(""));
      return str(conn.connected_database ? conn.connected_database.get() : conn.settings.database.get());
    case SQL_DESC_BASE_COLUMN_NAME:
      return str(r.base_column_name ? r.base_column_name.get() : r.name.get());
    case SQL_DESC_LITERAL_PREFIX: return str(r.literal_prefix.get());
    case SQL_DESC_LITERAL_SUFFIX: return str(r.literal_suffix.get());
    case SQL_DESC_LOCAL_TYPE_NAME: return str(r.local_type_name.get());
    case SQL_DESC_NUM_PREC_RADIX: return num(r.num_prec_radix);
    case SQL_DESC_TYPE: return num(r.type);
    case SQL_DESC_UNNAMED: return num(r.name ? SQL_NAMED : SQL_UNNAMED);
    case SQL_DESC_OCTET_LENGTH: return num(r.octet_length);
    default: return std::nullopt;
  }
}

}  // namespace

// --- describing -----------------------------------------------------------------------------

SQLRETURN describe_stmt(my_statement* stmt) {
  my_descriptor* ird = stmt->ird;
  const std::string text = my_string_to_utf8(stmt->sql_text.get());
  trace(stmt, LOG_DETAIL, "text_describe: '%S'", stmt->sql_text.get());
  // The first result set is the first statement's: nothing after it is ever sent.
  const bool standard = standard_conforming_strings_of(stmt->connection);
  const std::string statement(sql::first_statement(text, standard));
  sql::describe_kind kind = sql::describe_kind_of(statement, standard);
  if (kind == sql::describe_kind::none && stmt->sql_type == 1) kind = sql::describe_kind::cursor;
  new_descriptor_fields(ird, 0);
  ird->visible_count = 0;
  if (kind == sql::describe_kind::none) {
    // Only queries are described before they run: nothing else may be executed for it.
    trace(stmt, LOG_DETAIL, "text_describe: not a select statement");
    ird->described = 1;
    return SQL_SUCCESS;
  }

  my_connection::describe_session& session = describe_session_of(*stmt->connection);
  std::lock_guard session_lock(session.mutex);
  my_connection* conn = open_describe_session(*stmt->connection, session, stmt);
  if (conn == nullptr) return SQL_ERROR;
  bool described = true, keep = true;
  {
    private_statement query(conn);
    query.get()->attrs.max_rows = 1;
    // Describing belongs to the application statement's call: its query timeout bounds it.
    query.get()->attrs.query_timeout = stmt->attrs.query_timeout;
    std::vector<std::string> steps;
    // The private session must read the text as the application's does: the cut above and the
    // markers found are only right under the same standard_conforming_strings. Set outside the
    // transaction, it stays for the descriptions that follow.
    if (conn->pg->standard_conforming_strings != standard)
      steps.emplace_back(standard ? "SET standard_conforming_strings = on"
                                  : "SET standard_conforming_strings = off");
    // A query is only opened as a cursor, from which no row is fetched, inside a transaction
    // that is always rolled back. The transaction is not read-only: SELECT ... FOR UPDATE is
    // refused in one, and the rollback already undoes whatever the text could change.
    steps.emplace_back("BEGIN");
    if (kind == sql::describe_kind::show) {
      steps.push_back(statement);
    } else {
      steps.push_back("DECLARE corrimar_describe NO SCROLL CURSOR FOR " +
                      sql::markers_as_nulls(statement, standard));
      steps.push_back("FETCH FORWARD 0 FROM corrimar_describe");
    }
    for (const std::string& step : steps) {
      if (!SQL_SUCCEEDED(my_exec_direct_utf8(query.get(), step))) {
        trace(stmt, LOG_ERROR, "text_describe: describing failed");
        copy_diagnostics(query.get(), stmt);
        described = false;
        break;
      }
    }
    if (described) {
      // The records, and the column descriptions they were built from, move over whole.
      my_statement& from = *query.get();
      const std::int32_t n = get_field_count(from.ird);
      ird->records = std::move(from.ird->records);
      ird->records.resize(static_cast<std::size_t>(n));
      from.ird->records.clear();
      stmt->ird_source = from.ird_source;
      ird->visible_count = n;
      ird->described = 1;
    }
    // Back to no transaction, whatever happened above; a session that cannot get there is
    // dropped and the next describe opens another.
    keep = SQL_SUCCEEDED(my_exec_direct_utf8(query.get(), "ROLLBACK")) &&
           !conn->pg->connection_broken;
  }
  if (!keep) {
    trace(stmt, LOG_ERROR, "text_describe: the private connection is dropped");
    drop_describe_session(session);
  }
  return described ? SQL_SUCCESS : SQL_ERROR;
}

void describe_params(my_statement* stmt) {
  my_descriptor* ipd = stmt->implicit_ipd.get();
  const std::int32_t n = stmt->found_param_count;
  trace(stmt, LOG_DETAIL, "describe_params: '%S', %d params", stmt->sql_text.get(), n);
  new_descriptor_fields(ipd, n);
  stmt->ipd = ipd;
  for (std::int32_t i = 0; i < n; ++i)
    setup_descriptor_fields(stmt, ipd, i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                            255, 1043, 0, 0, 0);
  ipd->visible_count = n;
  ipd->described = 1;
  stmt->params_described = 1;
}

SQLRETURN describe_if_needed(my_statement* stmt) {
  if (!stmt->sql_text || stmt->executed != 0 || stmt->ird->described != 0) return SQL_SUCCESS;
  if (describe_stmt(stmt) == SQL_SUCCESS) return SQL_SUCCESS;
  trace(stmt, LOG_ERROR, "failed describing statement");
  return SQL_ERROR;
}

// --- the work of the column description entry points -----------------------------------------

SQLRETURN result_column_count(my_statement& st, SQLSMALLINT* column_count) {
  if (describe_if_needed(&st) != SQL_SUCCESS) return SQL_ERROR;
  const std::int32_t n = st.ird->described != 0 ? get_field_count(st.ird) : 0;
  trace(&st, LOG_DETAIL, "SQLNumResultCols: column count=%d", n);
  store_length(column_count, n);
  return SQL_SUCCESS;
}

SQLRETURN describe_column(my_statement& st, const char* name, SQLUSMALLINT column, void* column_name,
                          SQLSMALLINT buffer_length, SQLSMALLINT* name_length, SQLSMALLINT* data_type,
                          SQLULEN* size, SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable,
                          text_form form) {
  if (describe_if_needed(&st) != SQL_SUCCESS) return SQL_ERROR;
  if (nothing_to_describe(st)) {
    trace(&st, LOG_ERROR, "%s: no prepared sql", name);
    post_c_error(&st, "HY000", 0, "no prepared sql");
    return SQL_ERROR;
  }
  desc_field holder;
  const desc_field* r = column_record(st, column, holder);
  if (r == nullptr) {
    post_c_error(&st, "07009", 0, nullptr);
    return SQL_ERROR;
  }
  SQLRETURN rc = answer_text(&st, *st.connection, r->name.get(), column_name, buffer_length,
                             name_length, form, wide_count::units);
  if (data_type != nullptr)
    *data_type = static_cast<SQLSMALLINT>(concise_type_of(*st.connection, *r));
  if (size != nullptr) *size = column_size(*r);
  if (decimal_digits != nullptr) *decimal_digits = static_cast<SQLSMALLINT>(r->scale);
  if (nullable != nullptr) {
    if (column != 0) resolve_nullability(&st);
    *nullable = static_cast<SQLSMALLINT>(r->nullable);
  }
  return rc;
}

SQLRETURN column_attribute(my_statement& st, const char* name, SQLUSMALLINT column, SQLUSMALLINT field,
                           SQLPOINTER character_attribute, SQLSMALLINT buffer_length,
                           SQLSMALLINT* string_length, SQLLEN* numeric_attribute, text_form form, bool odbc2) {
  if (nothing_to_describe(st)) {
    trace(&st, LOG_ERROR, "%s: no prepared sql", name);
    post_c_error(&st, "HY000", 0, "no prepared sql");
    return SQL_ERROR;
  }
  if (describe_if_needed(&st) != SQL_SUCCESS) return SQL_ERROR;
  std::optional<attribute_answer> answer;
  if (field == SQL_COLUMN_COUNT || field == SQL_DESC_COUNT) {
    answer = attribute_answer{};
    answer->number = get_field_count(st.ird);
  } else {
    if (is_nullable_field(field) && column != 0) resolve_nullability(&st);
    desc_field holder;
    const desc_field* r = column_record(st, column, holder);
    if (r == nullptr) {
      trace(&st, LOG_ERROR, "Invalid descriptor index %d for type %d", static_cast<int>(column),
            static_cast<int>(field));
      post_c_error(&st, "07009", 0, nullptr);
      return SQL_ERROR;
    }
    answer = attribute_of(st, *r, field, odbc2);
    if (!answer) {
      trace(&st, LOG_ERROR, "Invalid descriptor field index %d for type %d",
            static_cast<int>(column), static_cast<int>(field));
      post_c_error(&st, "HY091", 0, nullptr);
      return SQL_ERROR;
    }
  }
  if (answer->number) {
    trace(&st, LOG_DETAIL, "%s: returns integer value '%l'", name,
          static_cast<long long>(*answer->number));
    if (numeric_attribute != nullptr) *numeric_attribute = *answer->number;
    store_length(string_length, static_cast<std::int64_t>(sizeof(SQLLEN)));
    return SQL_SUCCESS;
  }
  trace(&st, LOG_DETAIL, "%s: returns string value '%S'", name, answer->text);
  return answer_text(&st, *st.connection, answer->text, character_attribute, buffer_length,
                     string_length, form, wide_count::bytes);
}
