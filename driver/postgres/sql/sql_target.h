// The table a SELECT reads when it reads exactly one, found in its text: what positioned
// updates and bulk operations need to address the rows of its result in that table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sql {

struct select_target {
  std::string table;        // the table as a quoted name: "schema"."table" or "table"
  std::string alias;        // the name the statement gives it, quoted; empty when none
  std::string select_list;  // the text between SELECT and FROM, as written
  // where the select list starts in the text (just after SELECT): a copy of the statement with
  // more columns in front is the text with them inserted here
  std::size_t list_offset = 0;
};

// The target of a statement that is one SELECT from one table: "SELECT list FROM [ONLY] name
// [[AS] alias] ..." where nothing but WHERE, ORDER BY, LIMIT, OFFSET, FETCH or FOR follows the
// table at the outermost level. Nothing for anything else: another statement, DISTINCT,
// several tables, joins, a function or subquery in FROM, grouping, set operations, WITH.
// "from" is matched as a whole word in any case, outside literals, quoted names and comments.
std::optional<select_target> find_select_target(std::string_view text, bool standard_conforming_strings);

}  // namespace sql
