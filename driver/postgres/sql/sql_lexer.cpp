// The lexer for PostgreSQL statement text. The rules follow the server's scanner: where it
// would report an error (an unterminated quote, a stray byte), this lexer still gives a token,
// so that a caller can always tell code from quoted text.
#include "sql_lexer.h"

#include <algorithm>

namespace sql {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_horizontal_space(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool is_binary_digit(char c) { return c == '0' || c == '1'; }
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
// The first byte of a word, and of a dollar-quote tag.
bool is_word_start(char c) { return is_letter(c); }
// The next bytes of a dollar-quote tag; a word may also hold '$'.
bool is_tag_part(char c) { return is_letter(c) || is_digit(c); }
bool is_word_part(char c) { return is_tag_part(c) || c == '$'; }
bool is_operator_char(char c) {
  return std::string_view("+-*/<>=~!@#%^&|`").find(c) != std::string_view::npos;
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_code(const token& t) {
  return t.kind != token_kind::whitespace && t.kind != token_kind::line_comment &&
         t.kind != token_kind::block_comment;
}

bool is_word(const token& t, std::string_view w) {
  return t.kind == token_kind::word && t.text.size() == w.size() &&
         std::equal(w.begin(), w.end(), t.text.begin(),
                    [](char a, char b) { return lower(a) == lower(b); });
}

bool is_symbol(const token& t, std::string_view c) {
  return (t.kind == token_kind::punctuation || t.kind == token_kind::operator_ ||
          t.kind == token_kind::marker) &&
         t.text == c;
}

std::string leading_plain_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  const std::size_t start = i;
  if (i == text.size() || !is_word_start(text[i])) return {};
  while (i < text.size() && is_word_part(text[i])) ++i;
  if (i < text.size() && !is_space(text[i]) && text[i] != '(' && text[i] != ';') return {};
  std::string word(text.substr(start, i - start));
  for (char& c : word) c = lower(c);
  return word;
}

std::string identifier_value(const token& t) {
  std::string out;
  if (t.kind == token_kind::word) {
    out.reserve(t.text.size());
    for (const char c : t.text) out.push_back(lower(c));
  } else if (t.kind == token_kind::quoted_identifier) {
    std::string_view body = t.text.substr(t.text.find('"') + 1);
    if (t.terminated) body.remove_suffix(1);
    for (std::size_t i = 0; i < body.size(); ++i) {
      out.push_back(body[i]);
      if (body[i] == '"') ++i;  // a doubled quote stands for one
    }
  }
  return out;
}

std::optional<token> lexer::next() {
  const std::size_t n = text_.size();
  if (pos_ >= n) return std::nullopt;
  const std::size_t start = pos_;
  const auto at = [&](std::size_t i) { return i < n ? text_[i] : ' '; };
  const char c = text_[start];
  const char c1 = at(start + 1);
  token t;
  std::size_t end = start + 1;
  bool terminated = true;

  if (is_space(c)) {
    t.kind = token_kind::whitespace;
    while (end < n && is_space(text_[end])) ++end;
  } else if (c == '-' && c1 == '-') {
    t.kind = token_kind::line_comment;
    end = std::min(text_.find_first_of("\r\n", start), n);
  } else if (c == '/' && c1 == '*') {
    t.kind = token_kind::block_comment;
    end = block_comment_end(start, terminated);
  } else if (c == '\'') {
    t.kind = token_kind::string_literal;
    end = literal_end(start + 1, !standard_strings_, terminated);
  } else if (c == '"') {
    t.kind = token_kind::quoted_identifier;
    end = quoted_identifier_end(start + 1, terminated);
  } else if ((c == 'e' || c == 'E') && c1 == '\'') {
    t.kind = token_kind::string_literal;
    end = literal_end(start + 2, true, terminated);
  } else if ((c == 'n' || c == 'N') && c1 == '\'') {
    t.kind = token_kind::string_literal;  // a national literal reads as a plain one
    end = literal_end(start + 2, !standard_strings_, terminated);
  } else if ((c == 'b' || c == 'B' || c == 'x' || c == 'X') && c1 == '\'') {
    t.kind = token_kind::string_literal;  // bit strings: no escapes
    end = literal_end(start + 2, false, terminated);
  } else if ((c == 'u' || c == 'U') && c1 == '&' && at(start + 2) == '\'') {
    t.kind = token_kind::string_literal;  // its escapes never end it early
    end = literal_end(start + 3, false, terminated);
  } else if ((c == 'u' || c == 'U') && c1 == '&' && at(start + 2) == '"') {
    t.kind = token_kind::quoted_identifier;
    end = quoted_identifier_end(start + 3, terminated);
  } else if (is_word_start(c)) {
    t.kind = token_kind::word;
    end = word_end(start);
  } else if (is_digit(c) || (c == '.' && is_digit(c1))) {
    t.kind = token_kind::number;
    end = number_end(start);
  } else if (c == '$' && is_digit(c1)) {
    t.kind = token_kind::parameter;
    while (end < n && is_digit(text_[end])) ++end;
  } else if (c == '$') {
    if (const std::optional<std::size_t> length = dollar_tag_length(start)) {
      t.kind = token_kind::dollar_string;
      const std::string_view tag = text_.substr(start, *length);
      const std::size_t close = text_.find(tag, start + *length);
      terminated = close != std::string_view::npos;
      end = terminated ? close + tag.size() : n;
    } else {
      t.kind = token_kind::punctuation;
    }
  } else if (c == '?') {
    t.kind = token_kind::marker;
  } else if (is_operator_char(c)) {
    t.kind = token_kind::operator_;
    end = operator_end(start);
  } else {
    t.kind = token_kind::punctuation;
  }
  t.text = text_.substr(start, end - start);
  t.offset = start;
  t.terminated = terminated;
  pos_ = end;
  return t;
}

std::optional<token> lexer::next_code() {
  for (std::optional<token> t = next(); t; t = next())
    if (is_code(*t)) return t;
  return std::nullopt;
}

std::size_t lexer::word_end(std::size_t i) const {
  while (i < text_.size() && is_word_part(text_[i])) ++i;
  return i;
}

std::size_t lexer::number_end(std::size_t i) const {
  const std::size_t n = text_.size();
  const auto at = [&](std::size_t k) { return k < n ? text_[k] : ' '; };
  // Digits, with single underscores between them; i is at a digit.
  const auto digits_end = [&](std::size_t k, bool (*digit)(char)) {
    ++k;
    for (;;) {
      if (k < n && digit(text_[k])) {
        ++k;
      } else if (at(k) == '_' && k + 1 < n && digit(text_[k + 1])) {
        k += 2;
      } else {
        return k;
      }
    }
  };
  // 0x, 0o and 0b integers
  if (text_[i] == '0') {
    bool (*digit)(char) = nullptr;
    switch (lower(at(i + 1))) {
      case 'x': digit = is_hex_digit; break;
      case 'o': digit = is_octal_digit; break;
      case 'b': digit = is_binary_digit; break;
      default: break;
    }
    if (digit != nullptr) {
      if (i + 2 < n && digit(text_[i + 2])) return digits_end(i + 2, digit);
      if (at(i + 2) == '_' && i + 3 < n && digit(text_[i + 3])) return digits_end(i + 3, digit);
    }
  }
  std::size_t k = text_[i] == '.' ? i : digits_end(i, is_digit);
  // A fraction; "1..2" is the integer 1 followed by "..".
  if (at(k) == '.' && at(k + 1) != '.') {
    ++k;
    if (k < n && is_digit(text_[k])) k = digits_end(k, is_digit);
  }
  // An exponent, only when digits follow it.
  if (at(k) == 'e' || at(k) == 'E') {
    std::size_t e = k + 1;
    if (at(e) == '+' || at(e) == '-') ++e;
    if (e < n && is_digit(text_[e])) k = digits_end(e, is_digit);
  }
  return k;
}

std::size_t lexer::operator_end(std::size_t i) const {
  const std::size_t start = i;
  const std::size_t n = text_.size();
  // A comment start ends the operator before it (i is not at one).
  while (i < n && is_operator_char(text_[i])) {
    if (i > start && i + 1 < n &&
        ((text_[i] == '-' && text_[i + 1] == '-') || (text_[i] == '/' && text_[i + 1] == '*')))
      break;
    ++i;
  }
  // As the server reads it, "=-1" is "=" and "-1": a trailing + or - is not part of an
  // operator of several characters unless one of these marks it as a user-defined one.
  const std::string_view op = text_.substr(start, i - start);
  if (op.size() > 1 && (op.back() == '+' || op.back() == '-') &&
      op.find_first_of("~!@#^&|`?%") == std::string_view::npos) {
    while (i - start > 1 && (text_[i - 1] == '+' || text_[i - 1] == '-')) --i;
  }
  return i;
}

std::size_t lexer::literal_end(std::size_t i, bool escapes, bool& terminated) const {
  const std::size_t n = text_.size();
  for (;;) {
    // a backslash takes the next byte, whatever it is (the text may end after it)
    while (i < n && text_[i] != '\'')
      i = escapes && text_[i] == '\\' ? std::min(i + 2, n) : i + 1;
    if (i >= n) {
      terminated = false;
      return n;
    }
    if (i + 1 < n && text_[i + 1] == '\'') {  // a doubled quote stays inside
      i += 2;
      continue;
    }
    ++i;  // past the closing quote
    // Two literals separated only by whitespace that holds a line break are one literal
    // ("'ab'\n'cd'" is 'abcd'), read on with the same escapes. "--" comments may stand in
    // that whitespace.
    std::size_t k = i;
    while (k < n && (is_horizontal_space(text_[k]) || text_.substr(k, 2) == "--"))
      k = is_horizontal_space(text_[k]) ? k + 1 : std::min(text_.find_first_of("\r\n", k), n);
    if (k >= n || !is_line_break(text_[k])) return i;
    ++k;
    for (;;) {
      if (k < n && is_space(text_[k])) {
        ++k;
      } else if (text_.substr(k, 2) == "--") {
        const std::size_t line_end = text_.find_first_of("\r\n", k);
        if (line_end == std::string_view::npos) return i;
        k = line_end + 1;
      } else {
        break;
      }
    }
    if (k >= n || text_[k] != '\'') return i;
    i = k + 1;
  }
}

std::size_t lexer::quoted_identifier_end(std::size_t i, bool& terminated) const {
  const std::size_t n = text_.size();
  while (i < n) {
    if (text_[i] != '"') {
      ++i;
    } else if (i + 1 < n && text_[i + 1] == '"') {
      i += 2;  // a doubled quote stays inside
    } else {
      return i + 1;
    }
  }
  terminated = false;
  return n;
}

std::size_t lexer::block_comment_end(std::size_t i, bool& terminated) const {
  const std::size_t n = text_.size();
  int depth = 0;
  while (i + 1 < n) {
    if (text_[i] == '/' && text_[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (text_[i] == '*' && text_[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  terminated = false;
  return n;
}

std::optional<std::size_t> lexer::dollar_tag_length(std::size_t i) const {
  const std::size_t n = text_.size();
  std::size_t k = i + 1;
  if (k < n && is_word_start(text_[k])) {
    ++k;
    while (k < n && is_tag_part(text_[k])) ++k;
  }
  if (k < n && text_[k] == '$') return k - i + 1;
  return std::nullopt;
}

std::vector<token> tokenize(std::string_view text, bool standard_conforming_strings) {
  std::vector<token> out;
  lexer lex(text, standard_conforming_strings);
  while (std::optional<token> t = lex.next()) out.push_back(*t);
  return out;
}

std::vector<token> code_tokens(std::string_view text, bool standard_conforming_strings) {
  std::vector<token> out;
  lexer lex(text, standard_conforming_strings);
  while (std::optional<token> t = lex.next_code()) out.push_back(*t);
  return out;
}

}  // namespace sql
