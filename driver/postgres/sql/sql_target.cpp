// Finds the one table a SELECT reads, from its tokens.
#include "sql_target.h"

#include <vector>

#include "sql_lexer.h"
#include "sql_quote.h"

namespace sql {

namespace {

bool any_word(const token& t, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (is_word(t, w)) return true;
  return false;
}

// Words after which the table's clause has ended.
bool ends_from_clause(const token& t) {
  return any_word(t, {"where", "order", "limit", "offset", "fetch", "for"}) || is_symbol(t, ";");
}

// Words that make the rows of the result anything but rows of the one table.
bool changes_rows(const token& t) {
  return any_word(t, {"join", "natural", "cross", "left", "right", "inner", "full", "lateral", "group",
                      "having", "window", "union", "intersect", "except", "distinct", "tablesample",
                      "into"});
}

bool is_name(const token& t) {
  return t.kind == token_kind::word || t.kind == token_kind::quoted_identifier;
}

// The quoted form of a name token; nothing for an empty or impossible name.
std::optional<std::string> quoted_name(const token& t) {
  if (t.kind == token_kind::quoted_identifier && !t.terminated) return std::nullopt;
  return quote_identifier(identifier_value(t));
}

}  // namespace

std::optional<select_target> find_select_target(std::string_view text, bool standard_conforming_strings) {
  const std::vector<token> tokens = code_tokens(text, standard_conforming_strings);
  if (tokens.size() < 2 || !is_word(tokens[0], "select") || is_word(tokens[1], "all") ||
      is_word(tokens[1], "distinct"))
    return std::nullopt;
  // The FROM of the outermost level; nothing in the select list may change the rows.
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t i = 1; i < tokens.size() && from == 0; ++i) {
    const token& t = tokens[i];
    if (is_symbol(t, "(") || is_symbol(t, "[")) ++depth;
    else if (is_symbol(t, ")") || is_symbol(t, "]")) --depth;
    else if (depth == 0 && is_word(t, "from")) from = i;
    else if (depth == 0 && (changes_rows(t) || is_symbol(t, ";"))) return std::nullopt;
  }
  if (from == 0 || from == 1) return std::nullopt;

  select_target target;
  target.list_offset = tokens[0].offset + tokens[0].text.size();
  target.select_list = std::string(text.substr(target.list_offset, tokens[from].offset - target.list_offset));

  std::size_t i = from + 1;
  if (i < tokens.size() && is_word(tokens[i], "only")) ++i;
  // schema.table or table (a catalog in front is the current database's name)
  std::vector<std::string> parts;
  for (;;) {
    if (i >= tokens.size() || !is_name(tokens[i]) || ends_from_clause(tokens[i]) || changes_rows(tokens[i]))
      return std::nullopt;
    std::optional<std::string> part = quoted_name(tokens[i]);
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    ++i;
    if (i < tokens.size() && is_symbol(tokens[i], ".")) {
      ++i;
      continue;
    }
    break;
  }
  if (parts.size() > 3) return std::nullopt;
  if (parts.size() == 3) parts.erase(parts.begin());
  target.table = parts.size() == 2 ? parts[0] + "." + parts[1] : parts[0];

  // [AS] alias, without a column list
  if (i < tokens.size() && is_word(tokens[i], "as")) {
    ++i;
    if (i >= tokens.size() || !is_name(tokens[i])) return std::nullopt;
  }
  if (i < tokens.size() && is_name(tokens[i]) && !ends_from_clause(tokens[i]) && !changes_rows(tokens[i])) {
    std::optional<std::string> alias = quoted_name(tokens[i]);
    if (!alias) return std::nullopt;
    target.alias = std::move(*alias);
    ++i;
  }
  if (i < tokens.size() && !ends_from_clause(tokens[i])) return std::nullopt;
  // What follows may filter, order and limit the rows, but not join or group them.
  depth = 0;
  for (; i < tokens.size(); ++i) {
    const token& t = tokens[i];
    if (is_symbol(t, "(") || is_symbol(t, "[")) ++depth;
    else if (is_symbol(t, ")") || is_symbol(t, "]")) --depth;
    else if (depth == 0 && (changes_rows(t) || is_symbol(t, ","))) {
      // "FOR UPDATE OF a, b" and "ORDER BY a, b" have commas of their own
      if (is_symbol(t, ",")) continue;
      return std::nullopt;
    } else if (depth == 0 && is_symbol(t, ";")) {
      // one statement only: a ';' may end it, nothing may follow
      for (std::size_t j = i + 1; j < tokens.size(); ++j)
        if (!is_symbol(tokens[j], ";")) return std::nullopt;
      break;
    }
  }
  return target;
}

}  // namespace sql
