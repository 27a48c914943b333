// What the driver and its data source offer.
#include "driver_info.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                                                                     SQLPOINTER InfoValuePtr, SQLSMALLINT BufferLength,
                                                                     SQLSMALLINT* StringLengthPtr) {
  // text_form::narrow selects narrow text answers; SQLGetInfoW makes this same call with
  // text_form::wide, the only difference between the two entries.
  return get_info_entry(ConnectionHandle, InfoType, InfoValuePtr, BufferLength, StringLengthPtr, text_form::narrow);
}
