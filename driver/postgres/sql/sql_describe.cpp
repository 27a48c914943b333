// Reading a statement text for describing it before it runs.
#include "sql_describe.h"

#include <optional>
#include <vector>

#include "sql_lexer.h"
#include "sql_statements.h"

namespace sql {

describe_kind describe_kind_of(std::string_view text, bool standard_conforming_strings) {
  const std::string word = first_keyword(text, standard_conforming_strings);
  if (word == "select" || word == "with" || word == "values" || word == "table")
    return describe_kind::cursor;
  if (word == "show") return describe_kind::show;
  return describe_kind::none;
}

std::string markers_as_nulls(std::string_view text, bool standard_conforming_strings) {
  std::string out;
  out.reserve(text.size());
  lexer lex(text, standard_conforming_strings);
  while (const std::optional<token> t = lex.next())
    out.append(t->kind == token_kind::marker ? "NULL" : t->text);
  return out;
}

bool may_null_table_columns(std::string_view text, bool standard_conforming_strings) {
  const std::vector<token> t = code_tokens(text, standard_conforming_strings);
  for (std::size_t i = 0; i < t.size(); ++i) {
    // LEFT, RIGHT and FULL [OUTER] JOIN fill the columns of a missing side with NULLs
    const bool outer_side = is_word(t[i], "left") || is_word(t[i], "right") || is_word(t[i], "full");
    if (outer_side && i + 1 < t.size() && (is_word(t[i + 1], "join") || is_word(t[i + 1], "outer")))
      return true;
    // grouping sets put NULL in the grouping columns of their subtotal rows
    if (is_word(t[i], "rollup") || is_word(t[i], "cube") || is_word(t[i], "grouping")) return true;
  }
  return false;
}

}  // namespace sql
