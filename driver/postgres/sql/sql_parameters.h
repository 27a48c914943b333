// What the execution of a statement with parameter markers needs to know about its text, and
// the rewrites that put server parameters, literals or a row limit into it. Everything is read
// through the lexer: a '?' inside a literal, a quoted identifier, a dollar string or a comment
// is text, not a marker.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text_facts.h"

namespace sql {

using statement_facts = ::text_facts;

statement_facts examine_statement(std::string_view text, bool standard_conforming_strings = true);

// The text with its markers (offsets from examine_statement) replaced by the server's numbered
// parameters $first, $first+1, ...
std::string number_markers(std::string_view text, const std::vector<std::size_t>& markers,
                           int first = 1);


// Whether the server can hold a statement with this first keyword as a prepared statement.
bool preparable_keyword(std::string_view keyword);
// Whether a statement with this first keyword returns rows that a LIMIT can bound.
bool row_limit_applies(std::string_view keyword);

// The text with " LIMIT n" after its last code token (before a trailing ';' or comment).
std::string with_row_limit(std::string_view text, std::size_t code_end, unsigned long long n);

}  // namespace sql
