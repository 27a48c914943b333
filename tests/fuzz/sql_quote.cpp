// Quoting of values and names into statement text, whatever the bytes. The input's first byte
// chooses standard_conforming_strings; the rest is the text to quote.
//
// Properties: a text without a NUL byte becomes exactly one terminated string-literal token
// for the driver's lexer under the setting it was quoted for, and under the other setting too
// whenever the quoting promises it (no backslash, or the E'' form); it stays one token with
// code after it; a name becomes one quoted identifier whose value is the name; a text with a
// NUL byte is refused.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "sql_lexer.h"
#include "sql_quote.h"

namespace {

bool one_token(std::string_view quoted, sql::token_kind kind, bool standard) {
  const std::vector<sql::token> tokens = sql::tokenize(quoted, standard);
  return tokens.size() == 1 && tokens[0].kind == kind && tokens[0].terminated &&
         tokens[0].text.size() == quoted.size();
}

// The literal followed by code: the literal ends where it was meant to.
bool ends_before_code(const std::string& literal, bool standard) {
  const std::string text = literal + " x";
  const std::vector<sql::token> tokens = sql::tokenize(text, standard);
  return tokens.size() == 3 && tokens[0].text.size() == literal.size() && sql::is_word(tokens[2], "x");
}

}  // namespace

int fuzz_sql_quote(const std::uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const bool standard = (in.byte() & 1) == 0;
  const std::string_view text = in.rest();
  const bool has_nul = text.find('\0') != std::string_view::npos;

  const std::optional<std::string> literal = sql::quote_literal(text, standard);
  require(literal.has_value() != has_nul, "only a text with a NUL byte is refused");
  if (literal) {
    require(one_token(*literal, sql::token_kind::string_literal, standard),
            "a quoted literal is one string token");
    require(ends_before_code(*literal, standard), "a quoted literal ends where it was closed");
    const bool both = text.find('\\') == std::string_view::npos || literal->starts_with("E'");
    if (both)
      require(one_token(*literal, sql::token_kind::string_literal, !standard),
              "the literal is one string token under the other setting too");
    std::string appended = "SELECT ";
    require(sql::append_literal(appended, text, standard) && appended == "SELECT " + *literal,
            "appending writes the same literal");
  }

  const std::optional<std::string> name = sql::quote_identifier(text);
  require(name.has_value() == (!has_nul && !text.empty()), "only an empty name or one with NUL is refused");
  if (name) {
    const std::vector<sql::token> tokens = sql::tokenize(*name, standard);
    require(tokens.size() == 1 && tokens[0].kind == sql::token_kind::quoted_identifier,
            "a quoted name is one quoted identifier");
    require(sql::identifier_value(tokens[0]) == text, "a quoted name reads back as the name");
  }
  return 0;
}
