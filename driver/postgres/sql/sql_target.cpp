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

// Words that may follow the table (and its alias) and end the FROM clause.
bool ends_from_clause(const token& t) {
  return any_word(t, {"where", "group", "having", "window", "order", "limit", "offset", "fetch", "for"});
}

// Clauses after which the rows of the result are no longer rows of the table.
bool groups_rows(const token& t) { return any_word(t, {"group", "having", "window"}); }

// Words that combine the query with another one.
bool is_set_operation(const token& t) { return any_word(t, {"union", "intersect", "except"}); }

// Words that never name a table or an alias in FROM.
bool is_reserved(const token& t) {
  return ends_from_clause(t) || is_set_operation(t) ||
         any_word(t, {"only", "lateral", "select", "values", "join", "inner", "left", "right", "full",
                      "cross", "natural", "on", "using", "tablesample", "as", "into", "distinct"});
}

// The name a token stands for when it can name a table or an alias; nothing otherwise (also
// for an unterminated or empty quoted name, which the server refuses).
std::optional<std::string> name_of(const token& t) {
  if (t.kind == token_kind::word && !is_reserved(t)) return identifier_value(t);
  if (t.kind != token_kind::quoted_identifier || !t.terminated) return std::nullopt;
  std::string name = identifier_value(t);
  if (name.empty()) return std::nullopt;
  return name;
}

bool opens(const token& t) { return is_symbol(t, "(") || is_symbol(t, "["); }
bool closes(const token& t) { return is_symbol(t, ")") || is_symbol(t, "]"); }

}  // namespace

std::optional<single_table_select> read_single_table_select(std::string_view text,
                                                            bool standard_conforming_strings) {
  const std::vector<token> tokens = code_tokens(text, standard_conforming_strings);
  if (tokens.size() < 2 || !is_word(tokens[0], "select")) return std::nullopt;
  single_table_select s;
  if (is_word(tokens[1], "all") || is_word(tokens[1], "distinct")) s.rows_of_table = false;
  // The FROM of the outermost level; before it, nothing may make the text another query.
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t i = 1; i < tokens.size() && from == 0; ++i) {
    const token& t = tokens[i];
    if (opens(t)) ++depth;
    else if (closes(t)) --depth;
    else if (depth == 0 && is_word(t, "from")) from = i;
    else if (depth == 0 && (is_set_operation(t) || is_word(t, "into") || is_symbol(t, ";")))
      return std::nullopt;
  }
  if (from == 0 || from == 1) return std::nullopt;
  s.list_offset = tokens[0].offset + tokens[0].text.size();
  s.select_list = std::string(text.substr(s.list_offset, tokens[from].offset - s.list_offset));

  std::size_t i = from + 1;
  if (i < tokens.size() && is_word(tokens[i], "only")) ++i;
  // [[catalog.]schema.]table (a catalog in front is the current database's name)
  std::vector<std::string> parts;
  for (;;) {
    std::optional<std::string> part = i < tokens.size() ? name_of(tokens[i]) : std::nullopt;
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    ++i;
    if (i >= tokens.size() || !is_symbol(tokens[i], ".")) break;
    ++i;
  }
  if (parts.size() > 3) return std::nullopt;
  s.table = std::move(parts.back());
  if (parts.size() >= 2) s.schema = std::move(parts[parts.size() - 2]);

  // [AS] alias, without a column list
  const bool as = i < tokens.size() && is_word(tokens[i], "as");
  if (as) ++i;
  if (std::optional<std::string> alias = i < tokens.size() ? name_of(tokens[i]) : std::nullopt) {
    s.alias = std::move(*alias);
    ++i;
  } else if (as) {
    return std::nullopt;
  }
  if (i < tokens.size() && !ends_from_clause(tokens[i]) && !is_symbol(tokens[i], ";")) return std::nullopt;
  // What follows may filter, group, order and limit the rows, but not add another query.
  depth = 0;
  for (; i < tokens.size(); ++i) {
    const token& t = tokens[i];
    if (opens(t)) ++depth;
    else if (closes(t)) --depth;
    else if (depth != 0) continue;
    else if (is_set_operation(t) || is_word(t, "into")) return std::nullopt;
    else if (groups_rows(t)) s.rows_of_table = false;
    else if (is_symbol(t, ";")) {
      // one statement only: a ';' may end it, nothing may follow
      for (std::size_t j = i + 1; j < tokens.size(); ++j)
        if (!is_symbol(tokens[j], ";")) return std::nullopt;
      break;
    }
  }
  return s;
}

std::optional<select_target> find_select_target(std::string_view text, bool standard_conforming_strings) {
  std::optional<single_table_select> s = read_single_table_select(text, standard_conforming_strings);
  if (!s || !s->rows_of_table) return std::nullopt;
  select_target target;
  std::optional<std::string> table = quote_identifier(s->table);
  if (!table) return std::nullopt;
  if (!s->schema.empty()) {
    std::optional<std::string> schema = quote_identifier(s->schema);
    if (!schema) return std::nullopt;
    table = *schema + "." + *table;
  }
  target.table = std::move(*table);
  if (!s->alias.empty()) {
    std::optional<std::string> alias = quote_identifier(s->alias);
    if (!alias) return std::nullopt;
    target.alias = std::move(*alias);
  }
  target.select_list = std::move(s->select_list);
  target.list_offset = s->list_offset;
  return target;
}

}  // namespace sql
