// Reads one diagnostic field; string answers as wide text (lengths in bytes).
#include "diag_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetDiagFieldW(
    SQLSMALLINT HandleType,
    SQLHANDLE Handle,
    SQLSMALLINT RecNumber,
    SQLSMALLINT DiagIdentifier,
    SQLPOINTER DiagInfo,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* StringLength) {
  return get_diag_field(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                        StringLength, true);
}
