// Reads one diagnostic record as narrow text.
#include "diag_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetDiagRec(
    SQLSMALLINT HandleType,
    SQLHANDLE Handle,
    SQLSMALLINT RecNumber,
    SQLCHAR* Sqlstate,
    SQLINTEGER* NativeError,
    SQLCHAR* MessageText,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* TextLength) {
  // The trailing false selects narrow text; SQLGetDiagRecW calls get_diag_rec with true, so the
  // two entries differ only in that flag.
  return get_diag_rec(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText, BufferLength,
                      TextLength, false);
}
