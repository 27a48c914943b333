// The lexer for PostgreSQL statement text: it cuts a text into tokens the way the server's own
// scanner does, so that every byte is known to be code, inside a literal, inside a quoted
// identifier or inside a comment. It never fails: a quote or comment that the text ends inside
// becomes a token to the end of the text, marked unterminated. The texts of the tokens, in
// order, are the whole input, byte for byte.
//
// The text is UTF-8 (or any encoding whose multi-byte characters use only bytes from 0x80 up):
// bytes from 0x80 up are taken as letters, as the server takes them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

enum class token_kind {
  whitespace,         // spaces, tabs, line breaks, form and vertical feeds
  line_comment,       // "--" up to (not including) the line break
  block_comment,      // "/* ... */", nested as the server nests them
  word,               // a keyword or an unquoted identifier
  quoted_identifier,  // "..." with "" for a quote inside; also U&"..."
  string_literal,     // '...', E'...', N'...', B'...', X'...', U&'...', with continuations
  dollar_string,      // $$...$$ or $tag$...$tag$
  number,             // 42, 1.5, .5e-3, 0x1F, 1_000
  parameter,          // $1: a numbered parameter, not a dollar quote
  marker,             // ?: a parameter marker of ODBC
  operator_,          // a run of + - * / < > = ~ ! @ # % ^ & | ` (a comment start ends it)
  punctuation,        // one byte of ( ) [ ] , ; : . $ or any byte that fits nothing else
};

struct token {
  token_kind kind = token_kind::punctuation;
  std::string_view text;    // a view into the text given to the lexer
  std::size_t offset = 0;   // of text within it
  bool terminated = true;   // false: a literal, quoted identifier or comment the text ends in
};

// Whether a token is something the server reads (neither whitespace nor a comment).
bool is_code(const token& t);
// Whether a token is the word w, ignoring ASCII case (w in any case).
bool is_word(const token& t, std::string_view w);
// Whether a token is the punctuation or operator c (one or more bytes).
bool is_symbol(const token& t, std::string_view c);
// The name a word or quoted identifier stands for: a word folded to lower case (ASCII letters
// only, as the server folds), a quoted identifier without its quotes and with "" as ". U&""
// escapes are left as written. Empty for any other token.
std::string identifier_value(const token& t);
// The first token of a text that starts, after white space, with a word followed by white
// space, '(', ';' or the end (most statement texts), as identifier_value gives it; empty for
// any other start (a comment, a quote, a string's prefix such as E'...'), which only the
// lexer can read.
std::string leading_plain_word(std::string_view text);

// Reads the tokens of a text one by one. standard_conforming_strings is the server setting of
// that name: when it is off, a plain '...' literal (and N'...') takes backslash escapes as
// E'...' always does.
class lexer {
 public:
  explicit lexer(std::string_view text, bool standard_conforming_strings = true)
      : text_(text), standard_strings_(standard_conforming_strings) {}
  // The next token; nothing once the whole text has been read.
  std::optional<token> next();
  // The next token that is code, skipping whitespace and comments.
  std::optional<token> next_code();

 private:
  std::size_t word_end(std::size_t i) const;
  std::size_t number_end(std::size_t i) const;
  std::size_t operator_end(std::size_t i) const;
  std::size_t literal_end(std::size_t body, bool escapes, bool& terminated) const;
  std::size_t quoted_identifier_end(std::size_t body, bool& terminated) const;
  std::size_t block_comment_end(std::size_t i, bool& terminated) const;
  std::optional<std::size_t> dollar_tag_length(std::size_t i) const;

  std::string_view text_;
  bool standard_strings_;
  std::size_t pos_ = 0;
};

// Every token of the text.
std::vector<token> tokenize(std::string_view text, bool standard_conforming_strings = true);
// The tokens of the text that are code (no whitespace, no comments).
std::vector<token> code_tokens(std::string_view text, bool standard_conforming_strings = true);

}  // namespace sql
