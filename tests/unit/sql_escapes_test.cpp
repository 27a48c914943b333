// ODBC escape clauses rewritten into PostgreSQL text: every escape kind, nesting, and braces
// that are text (literals, identifiers, comments, dollar strings) or that open no escape.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sql_escapes.h"

namespace {

using sql::call_escape;
using sql::translate_escapes;

TEST(SqlEscapes, EveryKindIsRewritten) {
  struct case_ {
    const char* in;
    const char* out;
  };
  const std::vector<case_> cases = {
      {"SELECT {d '2024-01-31'}", "SELECT DATE '2024-01-31'"},
      {"SELECT {t '10:00:00'}", "SELECT TIME '10:00:00'"},
      {"SELECT {ts '2024-01-31 10:00:00.5'}", "SELECT TIMESTAMP '2024-01-31 10:00:00.5'"},
      {"SELECT {D '2024-01-31'}, {TS '2024-01-31 00:00:00'}", "SELECT DATE '2024-01-31', TIMESTAMP '2024-01-31 00:00:00'"},
      {"SELECT { d   '2024-01-31' }", "SELECT DATE '2024-01-31'"},
      {"SELECT {interval '3' day}", "SELECT INTERVAL '3' day"},
      {"SELECT {guid 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'}", "SELECT 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid"},
      {"SELECT {fn UCASE(name)} FROM t", "SELECT upper(name) FROM t"},
      {"SELECT {fn lcase('A')}, {fn IFNULL(a, 0)}", "SELECT lower('A'), coalesce(a, 0)"},
      {"SELECT {fn CONCAT(a, b)}", "SELECT CONCAT(a, b)"},
      {"SELECT {fn CURDATE()}, {fn CURTIME( )}, {fn USER()}", "SELECT current_date, current_time, current_user"},
      {"SELECT {fn UCASE({fn LTRIM(' x')})}", "SELECT upper(LTRIM(' x'))"},
      {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.id = b.id}", "SELECT * FROM a LEFT OUTER JOIN b ON a.id = b.id"},
      {"SELECT 1 WHERE 'a_b' LIKE 'a!_b' {escape '!'}", "SELECT 1 WHERE 'a_b' LIKE 'a!_b' ESCAPE '!'"},
      {"{call p(?, 1)}", "CALL p(?, 1)"},
      {"  {CALL s.p}  ", "  CALL s.p  "},
      {"{?= call f(?)}", "SELECT f(?)"},
      {"{? = call f(-1, ?)}", "SELECT f(-1, ?)"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_escapes(c.in).text, c.out) << c.in;
}

TEST(SqlEscapes, BracesThatAreTextOrOpenNoEscapeStay) {
  const std::vector<std::string> unchanged = {
      "",
      "SELECT 1",
      "INSERT INTO t(j) VALUES ('{\"a\": 1}')",
      "SELECT '{1,2,3}'::int[]",
      "SELECT \"{d '2024-01-31'}\" FROM t",
      "SELECT 1 -- {d '2024-01-31'}",
      "SELECT 1 /* {fn UCASE(x)} */",
      "SELECT $$ {d '2024-01-31'} $$",
      "SELECT E'\\'{d}' ",
      "SELECT {unknown thing}",
      "SELECT {d '2024-01-31'",       // never closed
      "SELECT {}",
      "SELECT { }",
      "SELECT {1}",
      "SELECT {? call f}",            // no "=" after the marker
      "}{",
  };
  for (const auto& text : unchanged) EXPECT_EQ(translate_escapes(text).text, text) << text;
}

TEST(SqlEscapes, BackslashesFollowStandardConformingStrings) {
  // With standard_conforming_strings off, \' inside a plain literal does not end it, so the
  // brace after it is still inside the literal.
  const std::string text = "SELECT 'it\\'s {d ''}' , {d '2024-01-31'}";
  EXPECT_EQ(translate_escapes(text, false).text, "SELECT 'it\\'s {d ''}' , DATE '2024-01-31'");
}

TEST(SqlEscapes, CallEscapesAreReported) {
  EXPECT_EQ(translate_escapes("{call p(1)}").call, call_escape::call);
  EXPECT_EQ(translate_escapes("{?=call f(1)}").call, call_escape::call_with_result);
  EXPECT_EQ(translate_escapes("SELECT {fn UCASE('a')}").call, call_escape::none);
  EXPECT_EQ(translate_escapes("call p(1)").call, call_escape::none);
}

// Escapes nested 64 deep are rewritten and those deeper stay as written; braces that open no
// escape, nested thousands deep, are read once each (at once, not after 2^n rewrites).
TEST(SqlEscapes, DeepNestingIsBoundedAndLinear) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "{fn UCASE(";
  text += "x";
  for (int i = 0; i < 70; ++i) text += ")}";
  const std::string out = translate_escapes(text).text;
  std::size_t upper = 0, kept = 0;
  for (std::size_t at = 0; (at = out.find("upper(", at)) != std::string::npos; ++at) ++upper;
  for (std::size_t at = 0; (at = out.find("{fn UCASE(", at)) != std::string::npos; ++at) ++kept;
  EXPECT_EQ(upper, 64u);
  EXPECT_EQ(kept, 6u);

  std::string unknown;
  for (int i = 0; i < 5000; ++i) unknown += "{g ";
  unknown += std::string(5000, '}');
  EXPECT_EQ(translate_escapes(unknown).text, unknown);
}

// Random texts built from pieces that matter to the rewriting: whatever they make, the rewriting
// ends, and a text without a brace in code comes back as it went in.
TEST(SqlEscapes, RandomTextsNeverBreakTheRewriting) {
  const std::vector<std::string> pieces = {"{", "}", "{d ", "{fn ", "{call ", "{?=", "'", "\"", "--", "\n",
                                           "/*", "*/", "$$", "E'\\", "x", " ", "(", ")", "?", "{oj "};
  std::mt19937 rng(20261213);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const sql::escape_translation t = translate_escapes(text, rng() % 2 == 0);
    if (text.find('{') == std::string::npos) {
      EXPECT_EQ(t.text, text);
    }
    EXPECT_LE(t.text.size(), text.size() * 2 + 16) << text;
  }
}

}  // namespace
