// Which ODBC functions the driver provides.
#include "driver_info.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle,
                                                                           SQLUSMALLINT FunctionId,
                                                                           SQLUSMALLINT* SupportedPtr) {
  // All three arguments go through untouched; no text is exchanged, so no narrow or wide form is
  // chosen.
  return get_functions_entry(ConnectionHandle, FunctionId, SupportedPtr);
}
