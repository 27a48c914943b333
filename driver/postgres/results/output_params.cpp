/*
 * Copies the first result row into the buffers of the parameters that receive values through
 * my_get_data, then closes the result and releases its data and IRD records.
 */
#include "output_params.h"

#include "handles.h"
#include "my_data.h"
#include "param_values.h"
#include "postgres_stmt.h"

SQLRETURN deliver_output_parameters(my_statement* stmt) {
  SQLRETURN result = SQL_SUCCESS;
  // With no row, the buffers stay unchanged and SQL_SUCCESS is returned; the result is still
  // closed below.
  if (my_fetch_row(stmt) == 0) {
    const my_descriptor& apd = *stmt->apd;
    int column = 0;
    for (const desc_field& rec : apd.records) {
      if (!receives_value(rec)) continue;
      // Columns pair with the receiving parameters in order; parameters beyond the row's visible
      // columns get nothing.
      if (++column > stmt->ird->visible_count) break;
      const value_place place = place_of(apd, rec, 0);
      SQLLEN* length = place.indicator != nullptr ? place.indicator : place.octet_length;
      const SQLRETURN rc = my_get_data(stmt, column, static_cast<SQLSMALLINT>(rec.concise_type),
                                       const_cast<char*>(place.data), rec.octet_length, length,
                                       place.octet_length);
      if (rc == SQL_ERROR) result = SQL_ERROR;
      // An error from any column wins; info only replaces a plain success.
      if (rc == SQL_SUCCESS_WITH_INFO && result == SQL_SUCCESS) result = SQL_SUCCESS_WITH_INFO;
    }
  }
  // The row was the parameters' values, not a result for the application.
  my_close_stmt(stmt, 0);
  my_flush_all_data(stmt);
  release_ird_records(stmt);
  return result;
}
