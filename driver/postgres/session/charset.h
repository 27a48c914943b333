// Character-set conversion between UTF-8 (the wire: the driver always asks the server for
// client encoding UTF8) and the application's client character set.
#pragma once

#include <string>
#include <string_view>

#include "text_encoding.h"

struct my_connection;

// Opens the converters between UTF-8 and the client character set (none for a UTF-8 client).
void setup_client_conversions(my_connection* conn);
// Closes every converter of the connection.
void close_conversions(my_connection* conn);

// UTF-8 text to the client character set. Without a converter the text passes unchanged; a
// character the client set cannot hold becomes '?' and the rest of the value is kept.
std::string convert_from_utf8_to_client_encoding(my_connection* conn, std::string_view text);
// Client character-set text to UTF-8 (for text bound for the server), same rules.
std::string convert_from_client_encoding_to_utf8(my_connection* conn, std::string_view text);
