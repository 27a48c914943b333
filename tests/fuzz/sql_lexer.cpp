// The SQL lexer with the rewriting of ODBC escapes, the counting of parameter markers and the
// rewrites that use them. The input's first byte chooses standard_conforming_strings; the rest
// is the statement text.
//
// Properties: the tokens follow each other from the text's first byte to its last and only the
// last may be unterminated; the statements joined by their ';' are the text; a text without a
// brace passes the escape rewriting unchanged; the markers are exactly the marker tokens of the
// rewritten text; the rewrites replace the markers and nothing else.
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "sql_escapes.h"
#include "sql_lexer.h"
#include "sql_parameters.h"
#include "sql_statements.h"

namespace {

void check_tokens(std::string_view text, bool standard) {
  const std::vector<sql::token> tokens = sql::tokenize(text, standard);
  std::size_t at = 0;
  bool blank = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const sql::token& t = tokens[i];
    require(!t.text.empty() && t.offset == at && t.text.data() == text.data() + at,
            "the tokens follow each other without gaps");
    require(t.terminated || i + 1 == tokens.size(), "only the last token may be unterminated");
    at += t.text.size();
    blank = blank && !sql::is_code(t);
  }
  require(at == text.size(), "the tokens cover the text");
  require(sql::is_blank(text, standard) == blank, "a blank text is one without code tokens");

  const std::vector<std::string_view> pieces = sql::split_statements(text, standard);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) joined.append(i == 0 ? "" : ";").append(pieces[i]);
  require(joined == text, "the statements joined by ';' are the text");
  require(sql::first_statement(text, standard) == pieces.front(), "the first statement comes first");
}

void check_markers(std::string_view text, bool standard) {
  const sql::statement_facts facts = sql::examine_statement(text, standard);
  std::vector<std::size_t> marker_tokens;
  for (const sql::token& t : sql::tokenize(text, standard))
    if (t.kind == sql::token_kind::marker) marker_tokens.push_back(t.offset);
  require(facts.markers == marker_tokens, "the markers are the marker tokens");
  require(facts.code_end <= text.size(), "the code ends within the text");

  // Each marker becomes $n: one character more than n's digits.
  const std::string numbered = sql::number_markers(text, facts.markers);
  std::size_t digits = 0;
  for (std::size_t n = 1; n <= facts.markers.size(); ++n) digits += std::to_string(n).size();
  require(numbered.size() == text.size() + digits, "each marker is replaced by its number");
  if (sql::row_limit_applies(facts.keyword)) {
    const std::string limited = sql::with_row_limit(text, facts.code_end, 10);
    require(limited.size() > text.size(), "a row limit is added to the text");
  }
}

}  // namespace

int fuzz_sql_lexer(const std::uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const bool standard = (in.byte() & 1) == 0;
  const std::string_view text = in.rest();

  check_tokens(text, standard);
  const sql::escape_translation rewritten = sql::translate_escapes(text, standard);
  if (text.find('{') == std::string_view::npos)
    require(rewritten.text == text, "a text without a brace has no escape to rewrite");
  check_markers(rewritten.text, standard);
  return 0;
}
