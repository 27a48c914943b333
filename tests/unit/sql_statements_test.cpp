// Statement-level questions answered from the lexer: the first keyword, keywords outside
// quotes, and where the statements of a text end.
#include "sql_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each pair is a text and the word first_keyword must return. Whitespace, opening parentheses and
// comments (nested block comments too) are skipped, and the word comes back lowercased. It ends at
// the first character that cannot continue a word, so "select*from" gives "select" while "SELECT1"
// gives "select1". A text that opens with a quoted identifier or a prefixed or dollar-quoted
// literal gives "". So does a text with nothing outside comments, an unterminated block comment
// included.
TEST(SqlStatements, FirstKeyword) {
  const std::pair<const char*, const char*> cases[] = {
      {"  select 1", "select"},
      {"((SELECT 1)) UNION SELECT 2", "select"},
      {"/* a /* b */ */ -- c\n With x AS (SELECT 1) SELECT 1", "with"},
      {"SELECT1", "select1"},
      {"select*from t", "select"},
      {"\"select\" 1", ""},
      {"E'select'", ""},
      {"$$select$$", ""},
      {"", ""},
      {"/* unterminated select", ""},
      {"-- select", ""},
      {"INSERT\tINTO t VALUES (1)", "insert"},
      {"Call(1)", "call"},
      {"select;", "select"},
      {"U&\"select\" 1", ""},
      {"x'01'", ""},
  };
  for (auto [text, word] : cases) EXPECT_EQ(sql::first_keyword(text), word) << text;
}

TEST(SqlStatements, KeywordsCountOnlyOutsideQuotesAndComments) {
  const std::pair<const char*, bool> cases[] = {
      {"SELECT a FROM t LEFT JOIN u ON true", true},
      {"SELECT a FROM t lEfT JOIN u ON true", true},
      {"SELECT left_over FROM t", false},
      {"SELECT 'left' FROM t", false},
      {"SELECT \"left\" FROM t", false},
      {"SELECT 1 -- left\n", false},
      {"SELECT 1 /* left */", false},
      {"SELECT $left$ left $left$", false},
      {"SELECT E'\\' left'", false},
      {"SELECT E'\\\\' left", true},
  };
  // The word matches case-insensitively and only as a whole word, so "left_over" does not count.
  // It counts only outside literals, quoted identifiers, dollar quotes and comments. In E'\' left'
  // the backslash escapes the quote, which hides left. In E'\\' left the literal closes after an
  // escaped backslash, which leaves left outside.
  for (auto [text, found] : cases) EXPECT_EQ(sql::contains_keyword(text, "LEFT"), found) << text;
  // Under standard_conforming_strings off a backslash in a plain literal escapes the quote.
  EXPECT_TRUE(sql::contains_keyword("SELECT '\\' left '", "left", true));
  // With the flag true the same text reads as the literal '\' followed by a bare left, so the two
  // calls differ only in that argument.
  EXPECT_FALSE(sql::contains_keyword("SELECT '\\' left '", "left", false));
}

// One splitting case: the text, the standard-strings flag passed to split_statements and
// first_statement, and the expected pieces. The pieces drop the separating semicolons but keep the
// whitespace around them.
struct split_case {
  std::string text;
  bool standard_strings;
  std::vector<std::string> pieces;
};

// n top-level semicolons give n + 1 pieces, so "" gives one empty piece and ";;" gives three.
// Semicolons inside literals, quoted identifiers, dollar quotes, comments, parentheses or brackets
// do not split. An unmatched ")" does not stop later splits, and an unterminated literal or
// comment keeps the rest as one piece. In CREATE FUNCTION or PROCEDURE a BEGIN ATOMIC body runs to
// its END, and a CASE ... END inside it does not close it. A bare BEGIN, or BEGIN ATOMIC anywhere
// else, splits like any statement.
TEST(SqlStatements, StatementsEndAtSemicolonsOfTheOutermostLevel) {
  const std::vector<split_case> cases = {
      {"", true, {""}},
      {"SELECT 1", true, {"SELECT 1"}},
      {"SELECT 1; SELECT 2;", true, {"SELECT 1", " SELECT 2", ""}},
      {";;", true, {"", "", ""}},
      {"SELECT ';', \"a;b\" FROM t; COMMIT", true, {"SELECT ';', \"a;b\" FROM t", " COMMIT"}},
      {"SELECT $x$;$x$ -- ;\n, /* ; */ 2; x", true, {"SELECT $x$;$x$ -- ;\n, /* ; */ 2", " x"}},
      {"SELECT E'\\';' ; SELECT 2", true, {"SELECT E'\\';' ", " SELECT 2"}},
      {"SELECT 'a\\'; b'; SELECT 2", true, {"SELECT 'a\\'", " b'; SELECT 2"}},
      {"SELECT 'a\\'; b'; SELECT 2", false, {"SELECT 'a\\'; b'", " SELECT 2"}},
      {"SELECT 'open; SELECT 2", true, {"SELECT 'open; SELECT 2"}},
      {"SELECT /* open; SELECT 2", true, {"SELECT /* open; SELECT 2"}},
      {"SELECT 1 ) ; SELECT 2", true, {"SELECT 1 ) ", " SELECT 2"}},
      {"CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO u VALUES (1); DELETE FROM v); x",
       true,
       {"CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO u VALUES (1); DELETE FROM v)",
        " x"}},
      {"SELECT a[1;2]; x", true, {"SELECT a[1;2]", " x"}},
      // SQL function bodies hold statements of their own.
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; "
       "SELECT CASE WHEN true THEN 2 END; END; SELECT 3",
       true,
       {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; "
        "SELECT CASE WHEN true THEN 2 END; END",
        " SELECT 3"}},
      {"create or replace procedure p() begin atomic insert into t values (1); end;select 1",
       true,
       {"create or replace procedure p() begin atomic insert into t values (1); end",
        "select 1"}},
      {"BEGIN; SELECT CASE WHEN true THEN 1 END; END;", true,
       {"BEGIN", " SELECT CASE WHEN true THEN 1 END", " END", ""}},
      {"CREATE FUNCTION begin() RETURNS int AS 'SELECT 1' LANGUAGE sql; SELECT 2", true,
       {"CREATE FUNCTION begin() RETURNS int AS 'SELECT 1' LANGUAGE sql", " SELECT 2"}},
      {"CREATE TABLE t (a int); BEGIN ATOMIC; x", true,
       {"CREATE TABLE t (a int)", " BEGIN ATOMIC", " x"}},
      {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql; SELECT 2", true,
       {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", " SELECT 2"}},
  };
  for (const split_case& c : cases) {
    const std::vector<std::string_view> got = sql::split_statements(c.text, c.standard_strings);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.pieces) << c.text;
    // first_statement must agree with the first piece of the split for every case and both flag
    // values.
    EXPECT_EQ(sql::first_statement(c.text, c.standard_strings), c.pieces.front()) << c.text;
  }
}

// Blank means only whitespace and comments, an unterminated block comment included. Any token,
// even ";", an empty literal or a bare "$$", makes the text non-blank.
TEST(SqlStatements, BlankTexts) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},           {" \n\t", true}, {"-- x", true},     {"/* a /* b */ */ -- c\n", true},
      {"/* open", true},    {";", false},    {"''", false},      {"x", false},
      {"-- x\n1", false},   {"$$", false},
  };
  for (auto [text, blank] : cases) EXPECT_EQ(sql::is_blank(text), blank) << text;
}

// Every statement of the text is judged, not just the first, so "INSERT ...; rollback" counts.
// PREPARE counts only before TRANSACTION. Words inside literals, quoted identifiers, comments, DO
// bodies and BEGIN ATOMIC bodies never count.
TEST(SqlStatements, TextsThatWorkOnTheTransactionItself) {
  const std::pair<const char*, bool> cases[] = {
      {"COMMIT", true},
      {"  end work", true},
      {"INSERT INTO t VALUES (1); rollback", true},
      {"start transaction read only", true},
      {"/* x */ SAVEPOINT a", true},
      {"RELEASE a", true},
      {"abort", true},
      {"PREPARE TRANSACTION 'x'", true},
      {"PREPARE p AS SELECT * FROM transaction", false},
      {"SELECT 'commit'", false},
      {"INSERT INTO \"begin\" VALUES (1)", false},
      {"DO $$BEGIN PERFORM 1; END$$", false},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END", false},
      {"UPDATE t SET a = 1 -- commit", false},
  };
  for (auto [text, controls] : cases) EXPECT_EQ(sql::controls_transaction(text), controls) << text;
}

}  // namespace
