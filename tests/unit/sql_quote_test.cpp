// Quoting literals and identifiers: the exact forms, and that the lexer reads every quoted text
// back as one whole literal or identifier with the original value, whatever the text holds.
#include "sql_quote.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sql_lexer.h"
#include "sql_statements.h"

namespace {

using namespace std::string_literals;

struct literal_case {
  std::string text;
  bool standard_strings;
  std::optional<std::string> quoted;
};

TEST(SqlQuote, LiteralForms) {
  const std::vector<literal_case> cases = {
      {"abc", true, "'abc'"},
      {"abc", false, "'abc'"},
      {"", true, "''"},
      {"it's", true, "'it''s'"},
      {"it's", false, "'it''s'"},
      {"a\\b", true, "'a\\b'"},
      {"a\\b", false, "E'a\\\\b'"},
      {"\\'", false, "E'\\\\'''"},
      {"''", true, "''''''"},
      {"\xc3\xa9t\xc3\xa9", true, "'\xc3\xa9t\xc3\xa9'"},
      {"a\nb", true, "'a\nb'"},
      {"a\0b"s, true, std::nullopt},
      {"\0"s, false, std::nullopt},
  };
  for (const literal_case& c : cases)
    EXPECT_EQ(sql::quote_literal(c.text, c.standard_strings), c.quoted)
        << c.text << " standard_conforming_strings=" << c.standard_strings;
}

TEST(SqlQuote, IdentifierForms) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a", "\"a\""},
      {"My \"Table\"", "\"My \"\"Table\"\"\""},
      {"x'y", "\"x'y\""},
      {"\"", "\"\"\"\""},
      {"", std::nullopt},
      {"a\0"s, std::nullopt},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(sql::quote_identifier(name), quoted) << name;
}

// The value of a literal as the server reads it, for the forms quote_literal writes: an
// optional E prefix, and inside the quotes '' for ' and, where backslashes escape, \c for c.
std::string literal_value(std::string_view literal, bool standard_strings) {
  const bool escapes = literal.front() == 'E' || !standard_strings;
  literal.remove_prefix(literal.front() == 'E' ? 2 : 1);
  literal.remove_suffix(1);
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\'' || (escapes && literal[i] == '\\')) ++i;
    out.push_back(literal[i]);
  }
  return out;
}

// Texts made to break out of a literal or an identifier.
const std::vector<std::string> hostile = {
    "", "'", "''", "\\", "\\'", "'\\", "\\\\'", "a';DROP TABLE t;--", "\"", "\"\"", "\";--",
    "$$", "$q$", "/*", "*/", "--", "E'", "\n'", "?", "\xff\xfe", "\\x27", "\r\n'\r\n",
};

TEST(SqlQuote, QuotedTextsReadBackWhole) {
  for (const bool standard : {true, false}) {
    for (const std::string& text : hostile) {
      SCOPED_TRACE(text + (standard ? " (standard strings)" : " (backslash escapes)"));
      const std::optional<std::string> literal = sql::quote_literal(text, standard);
      ASSERT_TRUE(literal.has_value());
      const std::vector<sql::token> t = sql::tokenize(*literal, standard);
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].kind, sql::token_kind::string_literal);
      EXPECT_TRUE(t[0].terminated);
      EXPECT_EQ(literal_value(*literal, standard), text);
      // Put into a statement, it ends neither the literal nor the statement early.
      const std::string statement = "SELECT " + *literal + " AS v; SELECT 2";
      EXPECT_EQ(sql::split_statements(statement, standard).size(), 2u);
      EXPECT_FALSE(sql::contains_keyword(statement, "drop", standard));
    }
  }
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    const std::optional<std::string> quoted = sql::quote_identifier(name);
    if (name.empty()) {
      EXPECT_FALSE(quoted.has_value());
      continue;
    }
    ASSERT_TRUE(quoted.has_value());
    for (const bool standard : {true, false}) {
      const std::vector<sql::token> t = sql::tokenize(*quoted, standard);
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].kind, sql::token_kind::quoted_identifier);
      EXPECT_TRUE(t[0].terminated);
      EXPECT_EQ(sql::identifier_value(t[0]), name);
    }
  }
}

}  // namespace
