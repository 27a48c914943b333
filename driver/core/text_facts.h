// What the execution of a statement text needs to know about it, found once by reading the
// text through the SQL lexer and kept with the statement while its text stays the same.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct text_facts {
  std::vector<std::size_t> markers;  // byte offsets of the '?' markers that stand in code
  std::string keyword;               // the first keyword, lower case
  bool single_statement = true;      // at most one statement that is not blank
  bool has_row_limit = false;        // LIMIT or FETCH at the outermost level of the first statement
  std::size_t code_end = 0;          // end of the first statement's last code token
};
