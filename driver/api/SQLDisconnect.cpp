// Ends the connection's session and resets the record for another connect.
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
  return disconnect_entry(ConnectionHandle);
}
