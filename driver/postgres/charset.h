// Character-set conversion between UTF-8 (the wire: the driver always asks the server for
// client encoding UTF8) and the application's client character set.
#pragma once

#include <string>
#include <string_view>

struct my_connection;

// "UTF-8", "utf8", "UTF8" (any case) all name UTF-8.
bool is_utf8_name(std::string_view name);

// Opens the converters between UTF-8 and the client character set (none for a UTF-8 client).
void setup_client_conversions(my_connection* conn);
// Closes every converter of the connection.
void close_conversions(my_connection* conn);

// UTF-8 text to the client character set. Without a converter the text passes unchanged; a
// character the client set cannot hold becomes '?' and the rest of the value is kept.
std::string convert_from_utf8_to_client_encoding(my_connection* conn, std::string_view text);
// Client character-set text to UTF-8 (for text bound for the server), same rules.
std::string convert_from_client_encoding_to_utf8(my_connection* conn, std::string_view text);

// Converts with an open iconv descriptor; unconvertible or invalid input characters become
// `replacement` (once per input character) and conversion goes on. Exposed for tests.
std::string convert_with(void* cd, std::string_view text, bool input_is_utf8,
                         std::string_view replacement = "?");

// --- narrow application text ------------------------------------------------------------------
// Narrow (ANSI) text crosses the interface in one character set in both directions, the one
// result values are converted to: UTF-8 under ConvToUtf; otherwise the client character set
// (character_set_client, else the one LANG names); UTF-8 when none is known or when iconv does
// not know the name, as result values then pass unchanged.

// The character set LANG names: the part after the first '.', without an "@modifier"; "" when
// LANG is unset or names none.
std::string character_set_from_lang();
// The character set of the connection's narrow text (a null connection: LANG's, else UTF-8).
std::string narrow_character_set(const my_connection* conn);
// Narrow text in `set` to UTF-8. UTF-8 text is passed on as it is (the UTF-8 decoder replaces
// what is invalid); in another set a byte the set does not define becomes U+FFFD.
std::string narrow_to_utf8(std::string_view bytes, const std::string& set);
// UTF-8 text to narrow text in `set`; a character the set cannot hold becomes '?'.
std::string utf8_to_narrow(std::string_view text, const std::string& set);

// A copy of text with every single quote doubled.
std::string resolve_escape_chars(std::string_view text);
