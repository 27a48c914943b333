#include "sql_escapes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "sql_lexer.h"

namespace sql {

namespace {

// ODBC scalar functions whose PostgreSQL name differs. Functions that keep their name (CONCAT,
// LENGTH, SUBSTRING, LTRIM, ABS, ROUND, MOD, POWER, NOW ...) pass through unchanged.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> renamed_functions = {{
    {"ucase", "upper"},
    {"lcase", "lower"},
    {"ifnull", "coalesce"},
    {"ceiling", "ceil"},
    {"log", "ln"},
    {"log10", "log"},
    {"rand", "random"},
    {"truncate", "trunc"},
    {"char", "chr"},
}};

// ODBC functions that PostgreSQL spells as keywords without an argument list.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> keyword_functions = {{
    {"curdate", "current_date"},
    {"curtime", "current_time"},
    {"current_date", "current_date"},
    {"current_time", "current_time"},
    {"current_timestamp", "current_timestamp"},
    {"user", "current_user"},
}};

template <std::size_t N>
std::string_view lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                        std::string_view name) {
  for (const auto& [from, to] : table)
    if (from == name) return to;
  return {};
}

// Escapes nested deeper than this are left as written: the rewriting recurses once per level.
constexpr int max_escape_depth = 64;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

class translator {
 public:
  explicit translator(std::vector<token> tokens) : t_(std::move(tokens)), match_(t_.size(), t_.size()) {
    // Each "{" paired once with the "}" that closes it, counting the braces between.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (is_brace(i, '{')) {
        open.push_back(i);
      } else if (is_brace(i, '}') && !open.empty()) {
        match_[open.back()] = i;
        open.pop_back();
      }
    }
  }

  escape_translation run() {
    escape_translation out;
    out.text = range(0, t_.size(), &out.call);
    return out;
  }

 private:
  bool is_brace(std::size_t i, char c) const {
    return t_[i].kind == token_kind::punctuation && t_[i].text.size() == 1 && t_[i].text[0] == c;
  }

  // The index of the "}" that closes the "{" at `open`; `end` when it is not before `end`.
  std::size_t closing(std::size_t open, std::size_t end) const { return std::min(match_[open], end); }

  std::size_t next_code(std::size_t i, std::size_t end) const {
    while (i < end && !is_code(t_[i])) ++i;
    return i;
  }

  // The text of tokens [begin, end) with every escape in it rewritten. `call` (may be null)
  // learns the kind of a call escape found at this level.
  std::string range(std::size_t begin, std::size_t end, call_escape* call) {
    std::string out;
    for (std::size_t i = begin; i < end;) {
      if (is_brace(i, '{') && depth_ < max_escape_depth) {
        const std::size_t close = closing(i, end);
        if (close < end) {
          std::string rewritten;
          if (escape(i, close, rewritten, call)) {
            out += rewritten;
            i = close + 1;
            continue;
          }
        }
      }
      out += t_[i].text;
      ++i;
    }
    return out;
  }

  // Rewrites the escape between the braces at `open` and `close`; false when the braces hold
  // no escape this code knows.
  bool escape(std::size_t open, std::size_t close, std::string& out, call_escape* call) {
    std::size_t k = next_code(open + 1, close);
    if (k == close) return false;
    call_escape kind = call_escape::none;
    if (t_[k].kind == token_kind::marker) {
      // {?= call f(...)}: the marker, "=", then "call". "?=" may also arrive as one operator.
      std::size_t e = next_code(k + 1, close);
      if (e == close || !is_symbol(t_[e], "=")) return false;
      k = next_code(e + 1, close);
      if (k == close || !is_word(t_[k], "call")) return false;
      kind = call_escape::call_with_result;
    } else if (t_[k].kind != token_kind::word) {
      return false;
    }
    const std::string keyword = lower(t_[k].text);
    if (kind == call_escape::none && !is_escape_keyword(keyword)) return false;
    // The body is rewritten only once the escape is known: braces that hold none are read again
    // at this level, so a body rewritten for them would make nested ones cost twice per level.
    const depth_guard nested(depth_);
    if (keyword == "fn") {
      out = function(k + 1, close);
      return true;
    }
    const std::string body(trimmed(range(k + 1, close, nullptr)));
    if (kind == call_escape::call_with_result) {
      out = "SELECT " + body;
    } else if (keyword == "d") {
      out = "DATE " + body;
    } else if (keyword == "t") {
      out = "TIME " + body;
    } else if (keyword == "ts") {
      out = "TIMESTAMP " + body;
    } else if (keyword == "interval") {
      out = "INTERVAL " + body;
    } else if (keyword == "guid") {
      out = body + "::uuid";
    } else if (keyword == "oj") {
      out = body;
    } else if (keyword == "escape") {
      out = "ESCAPE " + body;
    } else if (keyword == "call") {
      out = "CALL " + body;
      kind = call_escape::call;
    }
    if (call != nullptr && kind != call_escape::none) *call = kind;
    return true;
  }

  // The body of a {fn ...} escape: its function name renamed where PostgreSQL spells it
  // otherwise, the rest (with nested escapes rewritten) as written.
  std::string function(std::size_t begin, std::size_t close) {
    const std::size_t name = next_code(begin, close);
    if (name == close || t_[name].kind != token_kind::word) return std::string(trimmed(range(begin, close, nullptr)));
    const std::string key = lower(t_[name].text);
    if (const std::string_view keyword = lookup(keyword_functions, key); !keyword.empty()) {
      // NAME() becomes the bare keyword; with anything inside the parentheses it stays a call.
      const std::size_t open = next_code(name + 1, close);
      const std::size_t shut = open < close ? next_code(open + 1, close) : close;
      const bool empty_call = open < close && is_symbol(t_[open], "(") && shut < close && is_symbol(t_[shut], ")") &&
                              next_code(shut + 1, close) == close;
      if (empty_call || open == close) return std::string(keyword);
    }
    std::string out(lookup(renamed_functions, key));
    if (out.empty()) out = t_[name].text;
    out += range(name + 1, close, nullptr);
    return std::string(trimmed(out));
  }

  static bool is_escape_keyword(std::string_view keyword) {
    for (const std::string_view known : {"d", "t", "ts", "interval", "guid", "oj", "escape", "call", "fn"})
      if (keyword == known) return true;
    return false;
  }

  // Counts the escapes being rewritten inside each other while one is.
  struct depth_guard {
    explicit depth_guard(int& depth) : depth_(depth) { ++depth_; }
    ~depth_guard() { --depth_; }
    int& depth_;
  };

  std::vector<token> t_;
  std::vector<std::size_t> match_;  // of each "{": the index of its "}", or t_.size()
  int depth_ = 0;                   // escapes rewritten inside each other at this point
};

}  // namespace

escape_translation translate_escapes(std::string_view text, bool standard_conforming_strings) {
  if (text.find('{') == std::string_view::npos) return {std::string(text), call_escape::none};
  return translator(tokenize(text, standard_conforming_strings)).run();
}

}  // namespace sql
