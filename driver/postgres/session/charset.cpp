/*
 * Keeps the iconv converters a connection uses between UTF-8 and the application's client
 * character set. Setup opens two of them from the character_set_client setting. The two convert
 * functions use them when they are open and otherwise return the text as given, and
 * close_conversions resets all five.
 */
#include "charset.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

#include "handles.h"
#include "my_string.h"
#include "protocol_state.h"
#include "text_encoding.h"
#include "trace.h"


namespace {

std::string client_set_of(const my_connection* conn) {
  return conn->settings.character_set_client ? my_string_to_utf8(conn->settings.character_set_client.get())
                                    : std::string();
}


}  // namespace


void close_conversions(my_connection* conn) {
  auto& pg = *conn->pg;
  pg.server_to_client.reset();
  pg.client_to_server.reset();
  pg.server_to_utf8.reset();
  pg.utf8_to_server.reset();
  pg.utf8_to_client.reset();
}

void setup_client_conversions(my_connection* conn) {
  auto& pg = *conn->pg;
  pg.utf8_to_client.reset();
  pg.client_to_server.reset();
  std::string client = client_set_of(conn);
  // An empty client set or a UTF-8 one leaves both converters closed, so the convert functions
  // pass text through unchanged.
  if (client.empty() || is_utf8_name(client)) return;
  pg.utf8_to_client = iconv_handle(iconv_open(client.c_str(), "UTF-8"));
  pg.client_to_server = iconv_handle(iconv_open("UTF-8", client.c_str()));
  // Only the outgoing converter's failure is traced; a client_to_server converter that fails to
  // open stays closed, and its input passes unchanged.
  if (!pg.utf8_to_client.is_open())
    trace(conn, LOG_ERROR, "no converter from UTF-8 to '%s': text passes unchanged",
          client.c_str());
}

std::string convert_from_utf8_to_client_encoding(my_connection* conn, std::string_view text) {
  auto& pg = *conn->pg;
  if (text.empty() || !pg.utf8_to_client.is_open()) return std::string(text);
  return convert_with(pg.utf8_to_client.get(), text, true);
}

std::string convert_from_client_encoding_to_utf8(my_connection* conn, std::string_view text) {
  auto& pg = *conn->pg;
  if (text.empty() || !pg.client_to_server.is_open()) return std::string(text);
  return convert_with(pg.client_to_server.get(), text, false);
}


