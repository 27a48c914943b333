// Statement-level questions about a text, answered from its tokens.
#include "sql_statements.h"

#include <algorithm>
#include <array>

#include "sql_lexer.h"

namespace sql {

namespace {

// Follows the nesting of a text's tokens to tell which ';' ends a statement.
class statement_cutter {
 public:
  // Whether the code token t is a ';' that ends the current statement; the next token then
  // starts a new one.
  bool ends_statement(const token& t) {
    if (t.kind == token_kind::word) note_word(t);
    previous_ = t;
    if (is_symbol(t, "(") || is_symbol(t, "[")) {
      ++parentheses_;
    } else if ((is_symbol(t, ")") || is_symbol(t, "]")) && parentheses_ > 0) {
      --parentheses_;
    } else if (is_symbol(t, ";") && parentheses_ == 0 && body_depth_ == 0) {
      *this = statement_cutter{};
      return true;
    }
    return false;
  }

 private:
  // The body of a routine written in SQL ("CREATE FUNCTION f() ... BEGIN ATOMIC SELECT 1;
  // END") holds statements with their own ';'. Only words of the outermost level count: BEGIN
  // ATOMIC opens the body, CASE inside it opens a block that END closes as well.
  void note_word(const token& t) {
    if (words_ < leading_.size()) leading_[words_] = t;
    ++words_;
    if (parentheses_ != 0 || !creates_routine()) return;
    if (is_word(t, "atomic") && is_word(previous_, "begin")) {
      ++body_depth_;
    } else if (is_word(t, "case") && body_depth_ > 0) {
      ++body_depth_;
    } else if (is_word(t, "end") && body_depth_ > 0) {
      --body_depth_;
    }
  }
  bool creates_routine() const {
    const auto routine = [](const token& t) {
      return is_word(t, "function") || is_word(t, "procedure");
    };
    if (words_ < 2 || !is_word(leading_[0], "create")) return false;
    if (routine(leading_[1])) return true;
    return words_ >= 4 && is_word(leading_[1], "or") && is_word(leading_[2], "replace") &&
           routine(leading_[3]);
  }

  std::array<token, 4> leading_{};  // the first words of the statement
  std::size_t words_ = 0;
  token previous_;  // the code token before this one
  int parentheses_ = 0;
  int body_depth_ = 0;
};

}  // namespace

std::string first_keyword(std::string_view text, bool standard_conforming_strings) {
  if (std::string word = leading_plain_word(text); !word.empty()) return word;
  lexer lex(text, standard_conforming_strings);
  for (std::optional<token> t = lex.next_code(); t; t = lex.next_code()) {
    if (is_symbol(*t, "(")) continue;
    return t->kind == token_kind::word ? identifier_value(*t) : std::string();
  }
  return {};
}

bool contains_keyword(std::string_view text, std::string_view keyword,
                      bool standard_conforming_strings) {
  lexer lex(text, standard_conforming_strings);
  for (std::optional<token> t = lex.next_code(); t; t = lex.next_code())
    if (is_word(*t, keyword)) return true;
  return false;
}

std::vector<std::string_view> split_statements(std::string_view text,
                                               bool standard_conforming_strings) {
  std::vector<std::string_view> out;
  lexer lex(text, standard_conforming_strings);
  statement_cutter cutter;
  std::size_t start = 0;
  for (std::optional<token> t = lex.next_code(); t; t = lex.next_code()) {
    if (!cutter.ends_statement(*t)) continue;
    out.push_back(text.substr(start, t->offset - start));
    start = t->offset + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::string_view first_statement(std::string_view text, bool standard_conforming_strings) {
  lexer lex(text, standard_conforming_strings);
  statement_cutter cutter;
  for (std::optional<token> t = lex.next_code(); t; t = lex.next_code())
    if (cutter.ends_statement(*t)) return text.substr(0, t->offset);
  return text;
}

bool controls_transaction(std::string_view text, bool standard_conforming_strings) {
  constexpr std::string_view words[] = {"begin", "start", "commit", "end", "rollback", "abort", "savepoint", "release"};
  for (std::string_view piece : split_statements(text, standard_conforming_strings)) {
    const std::string word = first_keyword(piece, standard_conforming_strings);
    if (std::find(std::begin(words), std::end(words), word) != std::end(words)) return true;
    if (word != "prepare") continue;
    // PREPARE TRANSACTION, not PREPARE name AS ...
    lexer lex(piece, standard_conforming_strings);
    lex.next_code();
    if (const std::optional<token> second = lex.next_code(); second && is_word(*second, "transaction")) return true;
  }
  return false;
}

bool is_blank(std::string_view text, bool standard_conforming_strings) {
  return !lexer(text, standard_conforming_strings).next_code().has_value();
}

}  // namespace sql
