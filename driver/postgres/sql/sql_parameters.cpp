// Parameter markers and row limits in statement text.
#include "sql_parameters.h"

#include <charconv>

#include "sql_lexer.h"
#include "sql_statements.h"

namespace sql {

// Gathers the facts for the first statement of a text. Marker offsets come from the whole text,
// later statements included. code_end and has_row_limit come only from the code tokens that lie
// before the first statement's ending ';'.
statement_facts examine_statement(std::string_view text, bool standard_conforming_strings) {
  statement_facts facts;
  facts.keyword = first_keyword(text, standard_conforming_strings);
  const std::vector<std::string_view> pieces = split_statements(text, standard_conforming_strings);
  int statements = 0;
  for (std::string_view piece : pieces)
    if (!is_blank(piece, standard_conforming_strings)) ++statements;
  // A trailing ';' leaves a blank last piece that is not counted: "select 1;" gives "select 1" and
  // "", so the count is one.
  facts.single_statement = statements <= 1;
  // split_statements pushes at least one piece, so front() is valid. The first piece starts at
  // offset 0, so its size is the offset of the ';' that ends it, or the text's length when there
  // is none.
  const std::size_t first_end = pieces.front().size();

  int depth = 0;
  lexer lex(text, standard_conforming_strings);
  for (std::optional<token> t = lex.next_code(); t; t = lex.next_code()) {
    if (t->kind == token_kind::marker) facts.markers.push_back(t->offset);
    // The ';' at first_end is skipped here as well, so code_end stops at the last code token
    // before it.
    if (t->offset >= first_end) continue;
    facts.code_end = t->offset + t->text.size();
    if (is_symbol(*t, "(") || is_symbol(*t, "[")) {
      ++depth;
    } else if ((is_symbol(*t, ")") || is_symbol(*t, "]")) && depth > 0) {
      --depth;
    } else if (depth == 0 && (is_word(*t, "limit") || is_word(*t, "fetch"))) {
      facts.has_row_limit = true;
    }
  }
  return facts;
}

namespace {

// Copies the text and puts the replacement in place of each one-byte marker. Each offset must lie
// past the previous one and inside the text.
template <class Replacement>
std::string rewrite_markers(std::string_view text, const std::vector<std::size_t>& markers,
                            Replacement&& replacement) {
  std::string out;
  out.reserve(text.size() + markers.size() * 4);
  std::size_t from = 0;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    out.append(text.substr(from, markers[i] - from));
    replacement(i, out);
    from = markers[i] + 1;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

// Numbers the markers in order: in "select ? , ?" the markers sit at 7 and 11, and with first 1
// the result is "select $1 , $2".
std::string number_markers(std::string_view text, const std::vector<std::size_t>& markers,
                           int first) {
  return rewrite_markers(text, markers, [first](std::size_t i, std::string& out) {
    // Sixteen bytes hold the decimal form of any int.
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, first + static_cast<int>(i));
    out.push_back('$');
    out.append(digits, r.ptr);
  });
}

bool preparable_keyword(std::string_view keyword) {
  return keyword == "select" || keyword == "insert" || keyword == "update" || keyword == "delete" ||
         keyword == "values" || keyword == "with" || keyword == "merge" || keyword == "table";
}

bool row_limit_applies(std::string_view keyword) {
  return keyword == "select" || keyword == "values" || keyword == "table";
}

// Inserts the limit at code_end so that a trailing ';' or comment stays after it: for "select 1;
// -- x", code_end is 8 and n is 5, giving "select 1 LIMIT 5; -- x".
std::string with_row_limit(std::string_view text, std::size_t code_end, unsigned long long n) {
  // Twenty-four bytes hold the up to 20 digits of any unsigned long long.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  std::string out;
  out.reserve(text.size() + 32);
  out.append(text.substr(0, code_end));
  out.append(" LIMIT ");
  out.append(digits, r.ptr);
  out.append(text.substr(code_end));
  return out;
}

}  // namespace sql
