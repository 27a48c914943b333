#include "output_params.h"

#include "handles.h"
#include "my_data.h"
#include "postgres_stmt.h"

namespace {

bool receives_value(const desc_field& rec) {
  return rec.param_type == SQL_PARAM_OUTPUT || rec.param_type == SQL_PARAM_INPUT_OUTPUT;
}

template <class T>
T* at_offset(T* p, SQLLEN offset) {
  return p == nullptr ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(p) + offset);
}

}  // namespace

SQLRETURN deliver_output_parameters(my_statement* stmt) {
  SQLRETURN result = SQL_SUCCESS;
  if (my_fetch_row(stmt) == 0) {
    const my_descriptor& apd = *stmt->apd;
    const SQLLEN offset = apd.bind_offset_ptr != nullptr ? *apd.bind_offset_ptr : 0;
    int column = 0;
    for (const desc_field& rec : apd.records) {
      if (!receives_value(rec)) continue;
      if (++column > stmt->ird->visible_count) break;
      SQLLEN* indicator = at_offset(rec.indicator_ptr, offset);
      SQLLEN* length = at_offset(rec.octet_length_ptr, offset);
      const SQLRETURN rc = my_get_data(stmt, column, static_cast<SQLSMALLINT>(rec.concise_type),
                                       at_offset(rec.data_ptr, offset), rec.octet_length,
                                       indicator != nullptr ? indicator : length, length);
      if (rc == SQL_ERROR) result = SQL_ERROR;
      if (rc == SQL_SUCCESS_WITH_INFO && result == SQL_SUCCESS) result = SQL_SUCCESS_WITH_INFO;
    }
  }
  // The row was the parameters' values, not a result for the application.
  my_close_stmt(stmt, 0);
  my_flush_all_data(stmt);
  release_ird_records(stmt);
  return result;
}
