/*
 * Keeps the values of data-at-execution parameters in stmt->dae_values and walks the application
 * through them. param_data hands out each pending value's buffer in order and returns
 * SQL_NEED_DATA, while put_data appends pieces to the value handed out last. Once all values have
 * been handed out, param_data runs the stored execution and clears the state. A nonzero
 * dae_function marks a sequence in progress, and dae_current is the index being filled (-1 before
 * the first). A cancel count that differs from dae_cancel_mark ends the sequence before either
 * call does anything.
 */
#include "data_at_execution.h"

#include <cstring>
#include <string>

#include "diag.h"
#include "my_string.h"
#include "param_values.h"

// The value of a data-at-execution parameter, once supplied.
const my_statement::pending_value* pending_for(const my_statement& stmt, SQLULEN row, int param) {
  for (const auto& v : stmt.dae_values)
    if (v.row == static_cast<std::int64_t>(row) && v.param == param) return &v;
  return nullptr;
}

my_statement::pending_value* pending_for(my_statement& stmt, SQLULEN row, int param) {
  // Reuses the const search; the entry lives in stmt, which is not const, so casting constness
  // away returns a pointer into stmt's own values.
  const my_statement& held = stmt;
  return const_cast<my_statement::pending_value*>(pending_for(held, row, param));
}

namespace {

// SQLCancel ended the sequence: the values are gone and the statement is as it was before the
// execution that asked for them.
bool stopped_by_cancel(my_statement* stmt) {
  if (!data_at_execution_cancelled(stmt)) return false;
  post_c_error(stmt, "HY008", 0, nullptr);
  return true;
}

}  // namespace

void cancel_data_at_execution(my_statement* stmt) {
  stmt->dae_function = 0;
  stmt->dae_current = -1;
  stmt->dae_values.clear();
}

bool data_at_execution_cancelled(my_statement* stmt) {
  // Only a running sequence can be cancelled, and only if the cancel count has moved since the
  // mark was noted.
  if (stmt->dae_function == 0 || stmt->cancel_requests.load(std::memory_order_relaxed) == stmt->dae_cancel_mark)
    return false;
  cancel_data_at_execution(stmt);
  return true;
}

bool positioned_data_pending(const my_statement& stmt) {
  return stmt.dae_function == SQL_API_SQLSETPOS || stmt.dae_function == SQL_API_SQLBULKOPERATIONS;
}

SQLRETURN param_data(my_statement* stmt, SQLPOINTER* value, output_delivery deliver,
                     positioned_param_data positioned) {
  if (stopped_by_cancel(stmt)) return SQL_ERROR;
  if (stmt->dae_function == 0) {
    post_c_error(stmt, "HY010", 0, nullptr);
    return SQL_ERROR;
  }
  if (positioned_data_pending(*stmt)) return positioned(stmt, value);
  // The values are asked for in order, each once; a value that got no SQLPutData is NULL.
  const auto next = static_cast<std::size_t>(stmt->dae_current + 1);
  if (next < stmt->dae_values.size()) {
    const auto& v = stmt->dae_values[next];
    stmt->dae_current = static_cast<std::int32_t>(next);
    const desc_field& rec = stmt->apd->records[static_cast<std::size_t>(v.param)];
    if (value != nullptr)
      *value = const_cast<char*>(place_of(*stmt->apd, rec, static_cast<SQLULEN>(v.row)).data);
    // The row is zero-based here, so row 0 is reported as 1 row processed.
    if (stmt->ipd->rows_processed_ptr != nullptr) *stmt->ipd->rows_processed_ptr = static_cast<SQLULEN>(v.row) + 1;
    return SQL_NEED_DATA;
  }
  // Every value is there: run the execution that asked for them.
  const std::string text = stmt->sql_utf8;
  const int function = stmt->dae_function;
  stmt->dae_current = -1;
  SQLRETURN rc = execute_with_parameters(stmt, text, function, deliver);
  cancel_data_at_execution(stmt);
  return rc;
}

SQLRETURN put_data(my_statement* stmt, SQLPOINTER data, SQLLEN length) {
  if (stopped_by_cancel(stmt)) return SQL_ERROR;
  // A value must have been handed out by param_data before any piece can be sent.
  if (stmt->dae_function == 0 || stmt->dae_current < 0) {
    post_c_error(stmt, "HY010", 0, nullptr);
    return SQL_ERROR;
  }
  auto& v = stmt->dae_values[static_cast<std::size_t>(stmt->dae_current)];
  // A positioned operation's values are its bound columns'.
  const my_descriptor& desc = positioned_data_pending(*stmt) ? *stmt->ard : *stmt->apd;
  const desc_field& rec = desc.records[static_cast<std::size_t>(v.param)];
  const auto c_type = static_cast<SQLSMALLINT>(rec.concise_type);
  if (length == SQL_NULL_DATA) {
    // NULL is refused only once bytes are held; an earlier zero-length piece leaves bytes empty
    // and still allows it.
    if (!v.bytes.empty()) {
      post_c_error(stmt, "HY011", 0, "a value sent in pieces cannot become NULL");
      return SQL_ERROR;
    }
    v.null = true;
    v.supplied = true;
    return SQL_SUCCESS;
  }
  if (v.null) {
    post_c_error(stmt, "HY011", 0, "the value was already sent as NULL");
    return SQL_ERROR;
  }
  if (!is_variable_size(c_type)) {
    // A number, date or the like comes whole, in one call, with its type's size.
    if (v.supplied) {
      post_c_error(stmt, "HY019", 0, nullptr);
      return SQL_ERROR;
    }
    // Fixed-size types ignore the given length and take the C type's size, or the record's
    // octet_length when that size is 0.
    length = c_type_size(c_type) != 0 ? c_type_size(c_type) : rec.octet_length;
  } else if (length == SQL_NTS) {
    if (data == nullptr) {
      length = 0;
    } else if (is_wide(c_type)) {
      // The length is counted in bytes: 3 wide characters with a 2-byte unit give 6.
      length = static_cast<SQLLEN>(app_wide_strlen(data)) * app_wide_size();
    } else if (is_character(c_type)) {
      length = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(data)));
    } else {
      post_c_error(stmt, "HY090", 0, nullptr);
      return SQL_ERROR;
    }
  }
  if (length < 0) {
    post_c_error(stmt, "HY090", 0, nullptr);
    return SQL_ERROR;
  }
  // A zero length with null data is accepted; it appends nothing but marks the value supplied.
  if (length > 0 && data == nullptr) {
    post_c_error(stmt, "HY009", 0, nullptr);
    return SQL_ERROR;
  }
  v.bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
  v.supplied = true;
  return SQL_SUCCESS;
}
