// What the driver and its data source offer (wide form: text answers in SQLWCHAR, lengths in
// bytes).
#include "driver_info.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                                                                      SQLPOINTER InfoValuePtr, SQLSMALLINT BufferLength,
                                                                      SQLSMALLINT* StringLengthPtr) {
  return get_info_entry(ConnectionHandle, InfoType, InfoValuePtr, BufferLength, StringLengthPtr, text_form::wide);
}
