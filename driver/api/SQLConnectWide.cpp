// The driver's own export for set-up tools: fills a connection's settings for SQLConnect from a
// data source, with an optional user and password.
#include "conn_settings.h"

extern "C" [[gnu::visibility("default")]] int SQLConnectWide(my_connection* conn, const my_string* dsn,
                                                             const my_string* user,
                                                             const my_string* password) {
  return read_connect_settings(conn, dsn, user, password);
}
