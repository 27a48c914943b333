// The parameter entry points. A binding is checked whole before anything is written, so that a
// call that fails leaves the parameter's earlier binding, and the descriptors' counts, as they
// were.
#include "param_api.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "attributes.h"
#include "descriptor.h"
#include "diag.h"
#include "entry.h"
#include "trace.h"

namespace {

SQLRETURN fail(my_statement& stmt, diag_state state, const char* text = nullptr) {
  if (text != nullptr)
    post_c_error(&stmt, state, 0, "%s", text);
  else
    post_c_error(&stmt, state, 0, nullptr);
  return SQL_ERROR;
}

bool known_io_type(SQLSMALLINT t) {
  switch (t) {
    case SQL_PARAM_INPUT:
    case SQL_PARAM_INPUT_OUTPUT:
    case SQL_PARAM_OUTPUT:
    case SQL_PARAM_INPUT_OUTPUT_STREAM:
    case SQL_PARAM_OUTPUT_STREAM: return true;
    default: return false;
  }
}

// The buffer length SQL_SETPARAM_VALUE_MAX stands for: a text or binary buffer of 512 bytes for
// the SQL types that carry text or bytes, no length for the others (their C types have a
// fixed size).
SQLLEN value_max_length(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_LONGVARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR: return 512;
    default: return 0;
  }
}

// One binding, as the application asked for it.
struct binding {
  SQLUSMALLINT number = 0;
  SQLSMALLINT io_type = SQL_PARAM_INPUT;
  SQLSMALLINT c_type = 0;
  SQLSMALLINT sql_type = 0;
  SQLULEN column_size = 0;
  SQLSMALLINT decimal_digits = 0;
  SQLPOINTER value = nullptr;
  SQLLEN buffer_length = 0;
  SQLLEN* indicator = nullptr;
  SQLLEN* octet_length_ptr = nullptr;
};

// The two fill functions below write what a binding puts into the APD and the IPD record. Each
// is run on a scratch record first: it can fail (with a diagnostic) only for a type the
// descriptor refuses or an inconsistent record, and a run that succeeded there writes the same
// fields, with the same values, into the real record.
int fill_application(my_statement& stmt, desc_field& r, const binding& b) {
  r.concise_type = b.c_type;
  // The variable-size C types (text, binary) keep this length; the others take their own size.
  r.octet_length = b.buffer_length;
  if (my_update_desc_type(&stmt, r, 0) != 0) return -1;
  r.data_ptr = b.value;
  r.indicator_ptr = b.indicator;
  r.octet_length_ptr = b.octet_length_ptr;
  r.target_type = b.sql_type;
  r.param_type = b.io_type;
  return my_perform_consistency_checks(&stmt, r);
}

int fill_implementation(my_descriptor& ipd, desc_field& r, const binding& b) {
  r.concise_type = b.sql_type;
  if (my_update_desc_type(&ipd, r, 0) != 0) return -1;
  r.length = b.column_size;
  r.precision = static_cast<std::int32_t>(
      std::min<SQLULEN>(b.column_size, std::numeric_limits<std::int32_t>::max()));
  r.scale = b.decimal_digits;
  r.param_type = b.io_type;
  r.name.reset();
  r.unnamed = SQL_UNNAMED;
  r.nullable = SQL_NULLABLE;
  return 0;
}

bool has_buffer(const desc_field& r) {
  return r.data_ptr != nullptr || r.indicator_ptr != nullptr || r.octet_length_ptr != nullptr;
}

// Clears a parameter's buffers. When it was the last record, the APD shrinks to the last
// record that still has one.
SQLRETURN unbind(my_descriptor& apd, SQLUSMALLINT number) {
  if (number > apd.count()) return SQL_SUCCESS;
  desc_field& r = apd.records[number - 1u];
  r.data_ptr = nullptr;
  r.indicator_ptr = nullptr;
  r.octet_length_ptr = nullptr;
  if (number == apd.count()) {
    std::int32_t keep = apd.count();
    while (keep > 0 && !has_buffer(apd.records[static_cast<std::size_t>(keep - 1)])) --keep;
    contract_desc(&apd, keep);
  }
  return SQL_SUCCESS;
}

SQLRETURN bind_parameter(my_statement& stmt, binding b) {
  if (b.number == 0) return fail(stmt, "07009");
  if (!known_io_type(b.io_type)) return fail(stmt, "HY105");
  if (b.value == nullptr && b.indicator == nullptr) return unbind(*stmt.apd, b.number);
  if (!my_c_type_check(b.c_type)) return fail(stmt, "HY003");
  // Interval values are valid C data, but none is rendered as a parameter.
  if (b.c_type >= SQL_C_INTERVAL_YEAR && b.c_type <= SQL_C_INTERVAL_MINUTE_TO_SECOND)
    return fail(stmt, "HYC00");
  if (b.c_type == SQL_C_DEFAULT && b.sql_type == SQL_C_DEFAULT)
    return fail(stmt, "HY000", "both C and SQL type can not be default");
  if (!my_sql_type_check(b.sql_type)) return fail(stmt, "HY004");
  if (b.buffer_length == SQL_SETPARAM_VALUE_MAX)
    b.buffer_length = value_max_length(b.sql_type);
  else if (b.buffer_length < 0)
    return fail(stmt, "HY090");
  if ((b.sql_type == SQL_NUMERIC || b.sql_type == SQL_DECIMAL) && b.column_size == 0)
    return fail(stmt, "HY104");
  if (b.c_type == SQL_C_DEFAULT) b.c_type = static_cast<SQLSMALLINT>(my_map_default(b.sql_type, 1));

  desc_field scratch_application, scratch_implementation;
  if (fill_application(stmt, scratch_application, b) != 0) return SQL_ERROR;
  // Every SQL type that passed the check above has its descriptor defaults.
  if (fill_implementation(*stmt.ipd, scratch_implementation, b) != 0) return fail(stmt, "HY004");

  const std::int32_t apd_count = stmt.apd->count();
  if (expand_desc(stmt.apd, b.number) == 0 || expand_desc(stmt.ipd, b.number) == 0) {
    contract_desc(stmt.apd, apd_count);
    return fail(stmt, "HY001", "failed expanding descriptor");
  }
  fill_application(stmt, stmt.apd->records[b.number - 1u], b);
  fill_implementation(*stmt.ipd, stmt.ipd->records[b.number - 1u], b);
  return SQL_SUCCESS;
}

// The column size a parameter's IPD record declares: the precision of the exact numeric
// types, the length of all others.
}  // namespace

SQLRETURN bind_parameter_entry(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT io_type,
                               SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                               SQLSMALLINT decimal_digits, SQLPOINTER value,
                               SQLLEN buffer_length, SQLLEN* indicator) {
  const char* name = "SQLBindParameter";
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY,
          "%s: statement_handle=%p, parameter_number=%d, input_output_type=%d, value_type=%d, "
          "parameter_type=%d, column_size=%l, decimal_digits=%d, parameter_value=%p, "
          "buffer_length=%l, strlen_or_ind=%p",
          name, handle, static_cast<int>(number), static_cast<int>(io_type),
          static_cast<int>(c_type), static_cast<int>(sql_type),
          static_cast<long long>(column_size), static_cast<int>(decimal_digits), value,
          static_cast<long long>(buffer_length), static_cast<void*>(indicator));
    return traced_body(stmt, name, [&] {
      return bind_parameter(stmt, {number, io_type, c_type, sql_type, column_size,
                                   decimal_digits, value, buffer_length, indicator, indicator});
    });
  });
}

SQLRETURN bind_input_param_entry(const char* name, SQLHSTMT handle, SQLUSMALLINT number,
                                 SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                                 SQLSMALLINT decimal_digits, SQLPOINTER value, SQLLEN* indicator) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY,
          "%s: statement_handle=%p, parameter_number=%d, value_type=%d, parameter_type=%d, "
          "column_size=%l, decimal_digits=%d, parameter_value=%p, strlen_or_ind=%p",
          name, handle, static_cast<int>(number), static_cast<int>(c_type),
          static_cast<int>(sql_type), static_cast<long long>(column_size),
          static_cast<int>(decimal_digits), value, static_cast<void*>(indicator));
    return traced_body(stmt, name, [&] {
      // No octet length pointer: the indicator alone gives the value's length.
      return bind_parameter(stmt, {number, SQL_PARAM_INPUT, c_type, sql_type, column_size,
                                   decimal_digits, value, SQL_SETPARAM_VALUE_MAX, indicator,
                                   nullptr});
    });
  });
}

SQLRETURN param_options_entry(SQLHSTMT handle, SQLULEN rows, SQLULEN* rows_processed) {
  const char* name = "SQLParamOptions";
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "%s: statement_handle=%p, crow=%l, pirow=%p", name, handle,
          static_cast<long long>(rows), static_cast<void*>(rows_processed));
    return traced_body(stmt, name, [&] {
      stmt.apd->array_size = rows;
      stmt.ipd->rows_processed_ptr = rows_processed;
      return SQLRETURN{SQL_SUCCESS};
    });
  });
}

SQLRETURN num_params_entry(SQLHSTMT handle, SQLSMALLINT* count) {
  const char* name = "SQLNumParams";
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "%s: statement_handle=%p, param_count=%p, found_param_count=%d", name,
          handle, static_cast<void*>(count), stmt.found_param_count);
    return traced_body(stmt, name, [&] {
      if (count != nullptr) *count = static_cast<SQLSMALLINT>(stmt.found_param_count);
      return SQLRETURN{SQL_SUCCESS};
    });
  });
}

