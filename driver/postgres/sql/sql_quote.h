// Quoting values and names into statement text. Text the driver writes into a statement goes
// through these two functions and nowhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sql {

// A string constant whose value is the text. standard_conforming_strings is the server setting
// of that name. When it is on, or the text has no backslash, the result is '...' with every '
// doubled, which the server reads the same under either setting. When it is off and the text
// has a backslash, the result is E'...' with every ' and every backslash doubled: an E''
// literal means the same under either setting too, and the server gives no warning about
// backslashes in it. Nothing when the text holds a NUL byte, which no literal can hold.
std::optional<std::string> quote_literal(std::string_view text, bool standard_conforming_strings);
// The same literal appended to `out`; false (and nothing appended) for a text with a NUL byte.
bool append_literal(std::string& out, std::string_view text, bool standard_conforming_strings);

// The inside of a string constant, for a literal written in parts: every ' (and with
// escape_backslashes, for the E'' form, every \) written twice. The caller writes the opening
// ' or E' and the closing '. False (and nothing appended) for a text with a NUL byte.
bool append_literal_body(std::string& out, std::string_view text, bool escape_backslashes);
// A quoted identifier naming exactly `name`, case and all: "..." with every " doubled.
// Nothing for an empty name or one with a NUL byte, which the server accepts in no identifier.
std::optional<std::string> quote_identifier(std::string_view name);

}  // namespace sql
