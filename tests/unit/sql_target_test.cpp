// Finding the one table a SELECT reads: for naming the table of its columns, and for changing
// the rows of its result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_target.h"

namespace {

// Expected output of find_select_target. Table and alias come back double-quoted, with unquoted
// names folded to lower case. The list is the raw text between SELECT and FROM, surrounding spaces
// included.
struct target_case {
  const char* text;
  const char* table;  // nullptr: no target
  // Empty when no alias is given; an alias written with AS and one written without come back
  // alike.
  const char* alias;
  const char* list;
};

// Only a top-level FROM counts. A FROM inside extract(), a literal, a comment or a subquery in the
// list is passed over. A three-part name keeps only its last two parts. ONLY, WHERE, ORDER BY,
// LIMIT, FOR UPDATE and a trailing semicolon do not prevent a match.
TEST(SelectTarget, SingleTableSelectsHaveTheirTable) {
  const std::vector<target_case> cases = {
      {"SELECT a, b FROM t", "\"t\"", "", " a, b "},
      {"select * from Public.T where a = 1", "\"public\".\"t\"", "", " * "},
      {"SELECT x.a FROM \"My \"\"T\" AS x ORDER BY a, b", "\"My \"\"T\"", "\"x\"", " x.a "},
      {"SELECT a FROM ONLY s.t y WHERE b IN (1, 2) FOR UPDATE", "\"s\".\"t\"", "\"y\"", " a "},
      {"SELECT extract(year FROM d), 'from x' FROM t -- from u\n LIMIT 5;", "\"t\"", "", " extract(year FROM d), 'from x' "},
      {"SELECT a /* FROM u */ FROM db.s.t", "\"s\".\"t\"", "", " a /* FROM u */ "},
      {"SELECT (SELECT max(b) FROM u) FROM t", "\"t\"", "", " (SELECT max(b) FROM u) "},
      {"SELECT left(a, 2) FROM t WHERE right(b, 1) = 'x'", "\"t\"", "", " left(a, 2) "},
  };
  for (const auto& c : cases) {
    const auto target = sql::find_select_target(c.text, true);
    ASSERT_TRUE(target.has_value()) << c.text;
    EXPECT_EQ(target->table, c.table) << c.text;
    EXPECT_EQ(target->alias, c.alias) << c.text;
    EXPECT_EQ(target->select_list, c.list) << c.text;
    // list_offset locates the list in the original text. For "SELECT a, b FROM t" it is 6, and the
    // six characters from there are " a, b ".
    EXPECT_EQ(std::string(c.text).substr(target->list_offset, target->select_list.size()), target->select_list);
  }
}

// None of these yields a target. They cover joins and comma lists, subqueries and functions in
// FROM, DISTINCT, GROUP BY, INTO and WITH. They also cover set operations, a second statement, a
// column alias list or TABLESAMPLE after the table, a non-SELECT, an unterminated quoted
// identifier and the empty text.
TEST(SelectTarget, AnythingButOneTableHasNone) {
  for (const char* text : {
           "SELECT 1",
           "SELECT a FROM t, u",
           "SELECT a FROM t JOIN u ON t.id = u.id",
           "SELECT a FROM t NATURAL JOIN u",
           "SELECT a FROM t x LEFT JOIN u y ON true",
           "SELECT a FROM (SELECT a FROM t) s",
           "SELECT a FROM generate_series(1, 3) a",
           "SELECT DISTINCT a FROM t",
           "SELECT count(*) FROM t GROUP BY a",
           "SELECT a FROM t UNION SELECT a FROM u",
           "SELECT a FROM t; DELETE FROM t",
           "SELECT a INTO n FROM t",
           "WITH w AS (SELECT 1) SELECT a FROM t",
           "UPDATE t SET a = 1",
           "SELECT a FROM t x (b)",
           "SELECT a FROM t TABLESAMPLE SYSTEM (10)",
           "SELECT a FROM \"t",
           "",
       })
    EXPECT_FALSE(sql::find_select_target(text, true).has_value()) << text;
}

// The table of the columns: grouping, DISTINCT and the like keep it, while anything that brings
// in another query (a second statement, a set operation before or after) leaves none.
struct table_case {
  const char* text;
  bool found;
  // Unquoted and case-folded like the table; empty when the name has no schema part.
  const char* schema;
  // Quotes are removed and doubled quotes undone, so the quoted "My ""T" gives My "T.
  const char* table;
  // False once DISTINCT, ALL, GROUP BY or WINDOW appears, though the table is still reported.
  bool rows_of_table;
};

// read_single_table_select still answers for DISTINCT and grouping, where find_select_target does
// not. It fails on a top-level set operation or second statement, INTO, a dangling AS, an empty
// quoted name or a four-part name. A set operation inside a WHERE subquery and repeated trailing
// semicolons do not stop it.
TEST(SingleTableSelect, TheColumnsTableAndWhetherTheRowsAreItsRows) {
  const std::vector<table_case> cases = {
      {"SELECT a FROM s.t", true, "s", "t", true},
      {"select a from Public.T x where a > 0", true, "public", "t", true},
      {"SELECT a FROM \"My \"\"T\" AS \"x\";", true, "", "My \"T", true},
      {"SELECT a FROM ONLY t", true, "", "t", true},
      {"SELECT a FROM db.s.t", true, "s", "t", true},
      {"SELECT left(a, 2) FROM t WHERE right(b, 1) = 'x' ORDER BY left(a, 1)", true, "", "t", true},
      {"SELECT a FROM t;;", true, "", "t", true},
      {"SELECT DISTINCT a FROM t", true, "", "t", false},
      {"SELECT DISTINCT ON (a) a, b FROM t", true, "", "t", false},
      {"SELECT ALL a FROM t", true, "", "t", false},
      {"SELECT a, count(*) FROM t GROUP BY a HAVING count(*) > 1", true, "", "t", false},
      {"SELECT a, sum(b) OVER w FROM t WINDOW w AS (ORDER BY a)", true, "", "t", false},
      {"SELECT 1 UNION SELECT a FROM t", false, "", "", false},
      {"SELECT 1; SELECT a FROM t", false, "", "", false},
      {"SELECT a INTO n FROM t", false, "", "", false},
      {"SELECT a FROM t EXCEPT SELECT a FROM u", false, "", "", false},
      {"SELECT a FROM t WHERE b IN (SELECT b FROM u UNION SELECT 1)", true, "", "t", true},
      {"SELECT a FROM t AS", false, "", "", false},
      {"SELECT a FROM \"\"", false, "", "", false},
      {"SELECT a FROM a.b.c.d", false, "", "", false},
  };
  for (const auto& c : cases) {
    const auto s = sql::read_single_table_select(c.text, true);
    ASSERT_EQ(s.has_value(), c.found) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->schema, c.schema) << c.text;
    EXPECT_EQ(s->table, c.table) << c.text;
    EXPECT_EQ(s->rows_of_table, c.rows_of_table) << c.text;
    // the rows of a result are changed through its table exactly when they are that table's
    EXPECT_EQ(sql::find_select_target(c.text, true).has_value(), c.rows_of_table) << c.text;
  }
}

}  // namespace
