// Reads one diagnostic record as wide text (BufferLength in characters).
#include "diag_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetDiagRecW(
    SQLSMALLINT HandleType,
    SQLHANDLE Handle,
    SQLSMALLINT RecNumber,
    SQLWCHAR* Sqlstate,
    SQLINTEGER* NativeError,
    SQLWCHAR* MessageText,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* TextLength) {
  return get_diag_rec(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText, BufferLength,
                      TextLength, true);
}
