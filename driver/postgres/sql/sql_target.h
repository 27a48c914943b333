// The table a SELECT reads when it reads exactly one, found in its text: the table a column
// description names, and what positioned updates and bulk operations need to address the rows
// of its result in that table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sql {

// A statement that is one SELECT from one table:
//   SELECT [ALL | DISTINCT [ON (...)]] list FROM [ONLY] [[catalog.]schema.]table [[AS] alias]
//     [WHERE | GROUP | HAVING | WINDOW | ORDER | LIMIT | OFFSET | FETCH | FOR ...] [;]
// with no set operation (UNION, INTERSECT, EXCEPT), no INTO and no second statement at the
// outermost level. "from" is matched as a whole word in any case, outside literals, quoted
// names, comments, parentheses and brackets.
struct single_table_select {
  std::string schema, table;  // as the server reads them: unquoted names folded to lower case;
                              // the schema is empty when the text names none
  std::string alias;          // the name the statement gives the table, read the same way
  std::string select_list;    // the text between SELECT and FROM, as written
  // where the select list starts in the text (just after SELECT)
  std::size_t list_offset = 0;
  // Whether every row of the result is one row of the table, selected by a list that starts
  // right after SELECT: false with ALL or DISTINCT, GROUP BY, HAVING or WINDOW, where the
  // columns still come from the table but the rows are not its rows.
  bool rows_of_table = true;
};
std::optional<single_table_select> read_single_table_select(std::string_view text,
                                                            bool standard_conforming_strings);

struct select_target {
  std::string table;        // the table as a quoted name: "schema"."table" or "table"
  std::string alias;        // the name the statement gives it, quoted; empty when none
  std::string select_list;  // the text between SELECT and FROM, as written
  // where the select list starts in the text (just after SELECT): a copy of the statement with
  // more columns in front is the text with them inserted here
  std::size_t list_offset = 0;
};

// The target of a single-table select (above) whose rows are rows of the table, with its names
// quoted; nothing for anything else.
std::optional<select_target> find_select_target(std::string_view text, bool standard_conforming_strings);

}  // namespace sql
