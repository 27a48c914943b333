// Asks which data-at-execution value is wanted next, or runs the statement once all are in.
#include "output_params.h"
#include "positioned_api.h"
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLParamData(
    SQLHSTMT StatementHandle,
    SQLPOINTER* Value) {
  return param_data_entry(StatementHandle, Value, deliver_output_parameters, positioned_param_data_step);
}
