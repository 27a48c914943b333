// Sends one piece of a data-at-execution value.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLPutData(
    SQLHSTMT StatementHandle,
    SQLPOINTER Data,
    SQLLEN StrLen_or_Ind) {
  return put_data_entry(StatementHandle, Data, StrLen_or_Ind);
}
