// Finding the one table a SELECT reads, for changing the rows of its result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_target.h"

namespace {

struct target_case {
  const char* text;
  const char* table;  // nullptr: no target
  const char* alias;
  const char* list;
};

TEST(SelectTarget, SingleTableSelectsHaveTheirTable) {
  const std::vector<target_case> cases = {
      {"SELECT a, b FROM t", "\"t\"", "", " a, b "},
      {"select * from Public.T where a = 1", "\"public\".\"t\"", "", " * "},
      {"SELECT x.a FROM \"My \"\"T\" AS x ORDER BY a, b", "\"My \"\"T\"", "\"x\"", " x.a "},
      {"SELECT a FROM ONLY s.t y WHERE b IN (1, 2) FOR UPDATE", "\"s\".\"t\"", "\"y\"", " a "},
      {"SELECT extract(year FROM d), 'from x' FROM t -- from u\n LIMIT 5;", "\"t\"", "", " extract(year FROM d), 'from x' "},
      {"SELECT a /* FROM u */ FROM db.s.t", "\"s\".\"t\"", "", " a /* FROM u */ "},
      {"SELECT (SELECT max(b) FROM u) FROM t", "\"t\"", "", " (SELECT max(b) FROM u) "},
  };
  for (const auto& c : cases) {
    const auto target = sql::find_select_target(c.text, true);
    ASSERT_TRUE(target.has_value()) << c.text;
    EXPECT_EQ(target->table, c.table) << c.text;
    EXPECT_EQ(target->alias, c.alias) << c.text;
    EXPECT_EQ(target->select_list, c.list) << c.text;
    EXPECT_EQ(std::string(c.text).substr(target->list_offset, target->select_list.size()), target->select_list);
  }
}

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

}  // namespace
