// What describing a statement before it runs needs to know from its text: whether it is a
// query that can be described at all, the text the server accepts without parameter values,
// and whether the query may put NULL into columns read from a table. The texts are read as the
// server reads them (sql_lexer.h); standard_conforming_strings is the server setting of that
// name.
#pragma once

#include <string>
#include <string_view>

namespace sql {

// How a text can be described without executing it on the application's connection.
enum class describe_kind {
  none,    // not a query: it has no columns until it is executed
  cursor,  // a query (SELECT, WITH, VALUES, TABLE): described through a cursor
  show,    // SHOW: run as it is, it changes nothing
};
describe_kind describe_kind_of(std::string_view text, bool standard_conforming_strings = true);

// The text with every parameter marker outside literals, quoted identifiers and comments
// replaced by NULL, so that the server accepts it without parameter values.
std::string markers_as_nulls(std::string_view text, bool standard_conforming_strings = true);

// Whether the text has a construct that puts NULL into columns read from a table (an outer
// join, grouping sets), so that a NOT NULL table column may still give NULL.
bool may_null_table_columns(std::string_view text, bool standard_conforming_strings = true);

}  // namespace sql
