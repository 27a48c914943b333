// Reads one field of the diagnostic header or of a record.
#include "diag_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetDiagField(
    SQLSMALLINT HandleType,
    SQLHANDLE Handle,
    SQLSMALLINT RecNumber,
    SQLSMALLINT DiagIdentifier,
    SQLPOINTER DiagInfo,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* StringLength) {
  return get_diag_field(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                        StringLength, false);
}
