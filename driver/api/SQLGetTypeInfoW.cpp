// The server types an application can declare columns with (wide form: the same answer).
#include "type_info.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle,
                                                                          SQLSMALLINT DataType) {
  return type_info_entry(StatementHandle, DataType, true);
}
