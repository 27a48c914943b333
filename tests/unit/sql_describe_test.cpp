// Reading a statement text for describing it before it runs: which texts are described, the
// text sent without parameter values, the first statement of several, and the constructs that
// may put NULL into table columns.
#include "sql_describe.h"

#include <gtest/gtest.h>

#include <utility>

#include "sql_statements.h"

namespace {

// Leading white space and comments, nested block comments included, are skipped; SELECT, VALUES,
// TABLE, WITH and a parenthesis give a cursor, SHOW its own kind, and anything else, "selectx" and
// the empty text included, none.
TEST(DescribeText, OnlyQueriesAreDescribedBeforeTheyRun) {
  const std::pair<const char*, sql::describe_kind> cases[] = {
      {"  select 1", sql::describe_kind::cursor},
      {"\n(SELECT 1) UNION SELECT 2", sql::describe_kind::cursor},
      {"-- note\n/* a /* nested */ comment */ WITH x AS (SELECT 1) SELECT * FROM x", sql::describe_kind::cursor},
      {"VALUES (1, 'a')", sql::describe_kind::cursor},
      {"table orders", sql::describe_kind::cursor},
      {"SHOW search_path", sql::describe_kind::show},
      {"INSERT INTO t SELECT 1", sql::describe_kind::none},
      {"delete from t", sql::describe_kind::none},
      {"selectx", sql::describe_kind::none},
      {"CREATE TABLE t AS SELECT 1", sql::describe_kind::none},
      {"", sql::describe_kind::none},
  };
  for (auto [text, kind] : cases) EXPECT_EQ(sql::describe_kind_of(text), kind) << text;
}

// Only a ? in code becomes NULL; ? in literals, quoted identifiers, comments and dollar strings
// stays, $1 parameters stay, and a text ending inside a literal comes back unchanged.
TEST(DescribeText, MarkersBecomeNullsOutsideLiteralsAndComments) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM t WHERE a = ? AND b = '?'", "SELECT * FROM t WHERE a = NULL AND b = '?'"},
      {"SELECT 'it''s ?', \"col?\", ?::int", "SELECT 'it''s ?', \"col?\", NULL::int"},
      {"SELECT E'\\'?', ? -- what?\n, ?", "SELECT E'\\'?', NULL -- what?\n, NULL"},
      {"SELECT $$?$$, $tag$ ? $tag$, $1, ?", "SELECT $$?$$, $tag$ ? $tag$, $1, NULL"},
      {"SELECT /* ? /* ? */ ? */ ?", "SELECT /* ? /* ? */ ? */ NULL"},
      {"SELECT 'unterminated ?", "SELECT 'unterminated ?"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(sql::markers_as_nulls(in), out) << in;
}

// The text is cut just before the first semicolon in code, without trimming, so "SELECT E'\\';' ;
// SELECT 2" keeps its space before the semicolon.
TEST(DescribeText, OnlyTheFirstStatementIsDescribed) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1", "SELECT 1"},
      {"SELECT 1; DELETE FROM t", "SELECT 1"},
      {"SELECT ';', \"a;b\" FROM t; COMMIT", "SELECT ';', \"a;b\" FROM t"},
      {"SELECT $x$;$x$ -- ;\n, /* ; */ 2;", "SELECT $x$;$x$ -- ;\n, /* ; */ 2"},
      {"SELECT E'\\';' ; SELECT 2", "SELECT E'\\';' "},
  };
  for (auto [in, out] : cases) EXPECT_EQ(sql::first_statement(in), out) << in;
}

// Join and grouping words count in any case and inside subqueries; "left_over" is one word, and
// left inside a literal or quoted identifier is text.
TEST(DescribeText, OuterJoinsAndGroupingSetsMayNullTableColumns) {
  const std::pair<const char*, bool> cases[] = {
      {"SELECT a FROM t", false},
      {"SELECT a FROM t JOIN u ON t.a = u.a", false},
      {"SELECT a FROM t INNER JOIN u USING (a) WHERE left_over = 1", false},
      {"SELECT a FROM t LEFT JOIN u USING (a)", true},
      {"select a from t right outer join u using (a)", true},
      {"SELECT a FROM t FULL JOIN u USING (a)", true},
      {"SELECT * FROM (SELECT a FROM t Left Outer Join u USING (a)) s", true},
      {"SELECT a, count(*) FROM t GROUP BY ROLLUP (a)", true},
      {"SELECT a, b FROM t GROUP BY GROUPING SETS ((a), (b))", true},
      {"SELECT a FROM t WHERE b = 'left join'", false},
      {"SELECT \"left\" FROM t JOIN u ON true", false},
  };
  for (auto [text, nulls] : cases) EXPECT_EQ(sql::may_null_table_columns(text), nulls) << text;
}

// The second argument is standard_conforming_strings. In joined, with it on, '\\' is a whole
// literal and left join is code; with it off, the backslash escapes the quote, the literal runs on
// past the join, and no outer join is seen.
TEST(DescribeText, BackslashesEscapeInPlainLiteralsWhenStringsAreNotStandard) {
  // 'a\' ends the literal under standard strings; without them the quote is escaped.
  const char* text = "SELECT 'a\\' ?, ';' AS v; SELECT ?";
  EXPECT_EQ(sql::markers_as_nulls(text, true), "SELECT 'a\\' NULL, ';' AS v; SELECT NULL");
  EXPECT_EQ(sql::markers_as_nulls(text, false), text);
  EXPECT_EQ(sql::first_statement(text, true), "SELECT 'a\\' ?, ';' AS v");
  EXPECT_EQ(sql::first_statement(text, false), "SELECT 'a\\' ?, '");
  const char* joined = "SELECT '\\' left join t ON '' FROM u";
  EXPECT_TRUE(sql::may_null_table_columns(joined, true));
  EXPECT_FALSE(sql::may_null_table_columns(joined, false));
}

}  // namespace
