// The server types an application can declare columns with.
#include "type_info.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle,
                                                                         SQLSMALLINT DataType) {
  return type_info_entry(StatementHandle, DataType, false);
}
