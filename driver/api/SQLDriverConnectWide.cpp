// The driver's own export for set-up tools: fills a connection's settings from a connection
// string (and the data source it names).
#include "conn_settings.h"

extern "C" [[gnu::visibility("default")]] int SQLDriverConnectWide(my_connection* conn,
                                                                   const my_string* connection_string) {
  return read_driver_connect_settings(conn, connection_string);
}
