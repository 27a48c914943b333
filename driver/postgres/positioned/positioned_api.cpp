/*
 * Entry points for SQLSetPos and SQLBulkOperations run under with_handle with the entry lock
 * taken, trace their arguments and return code, and pass the work to set_position or
 * bulk_operation. positioned_param_data_step serves SQLParamData while such an operation waits for
 * data-at-execution values.
 */
#include "positioned_api.h"

#include "entry.h"
#include "positioned_ops.h"
#include "row_values.h"
#include "trace.h"

SQLRETURN set_pos_entry(SQLHSTMT handle, SQLSETPOSIROW row_number, SQLUSMALLINT operation,
                        SQLUSMALLINT lock_type) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLSetPos: statement_handle=%p, row_number=%d, operation=%d, lock_type=%d", handle,
          static_cast<int>(row_number), static_cast<int>(operation), static_cast<int>(lock_type));
    const SQLRETURN rc = set_position(stmt, row_number, operation, lock_type);
    trace(&stmt, LOG_EXIT, "SQLSetPos: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN bulk_operations_entry(SQLHSTMT handle, SQLSMALLINT operation) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLBulkOperations: statement_handle=%p, operation=%d", handle, static_cast<int>(operation));
    const SQLRETURN rc = bulk_operation(stmt, operation);
    trace(&stmt, LOG_EXIT, "SQLBulkOperations: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN positioned_param_data_step(my_statement* stmt, SQLPOINTER* value) {
  // The values are asked for in order, each once; a value that got no SQLPutData is NULL.
  const auto next = static_cast<std::size_t>(stmt->dae_current + 1);
  // dae_current starts at -1, so with two values the first call names value 0, the second names
  // value 1, and the third finds none left and runs the operation.
  if (next < stmt->dae_values.size()) {
    const auto& v = stmt->dae_values[next];
    stmt->dae_current = static_cast<std::int32_t>(next);
    const desc_field& rec = stmt->ard->records[static_cast<std::size_t>(v.param)];
    // The pointer handed back is that column's bound buffer for the value's row.
    if (value != nullptr) *value = bound_place_of(*stmt->ard, rec, static_cast<SQLULEN>(v.row)).data;
    return SQL_NEED_DATA;
  }
  stmt->dae_current = -1;
  return complete_positioned_operation(stmt);
}
