// The arguments of the catalog functions, and running the query a catalog function answers
// with.
#pragma once

#include <string>
#include <string_view>

#include "odbc.h"

struct my_statement;

// An argument as the application passed it: absent (a null pointer) or its text in UTF-8.
struct catalog_argument {
  bool given = false;
  std::string text;
};

// Reads an argument: narrow text in the client character set, or UTF-16 for the wide entry
// points; `length` in bytes or characters, or SQL_NTS (up to the terminator). False, with
// HY090 posted, for any other negative length.
bool read_catalog_argument(my_statement& stmt, const void* text, SQLSMALLINT length, bool wide,
                           catalog_argument& out);

// The SQL condition that compares `column` with a pattern argument: LIKE, with '\' escaping
// '%' and '_' (so my\_table matches only my_table). Under SQL_ATTR_METADATA_ID the argument is
// an identifier instead and compared as name_condition does. An absent argument matches
// everything ("TRUE").
std::string pattern_condition(const my_statement& stmt, std::string_view column,
                              const catalog_argument& arg);

// The SQL condition that compares `column` with an ordinary argument, with "=". Under
// SQL_ATTR_METADATA_ID an argument in double quotes is the name inside them ("" for "), an
// unquoted one is folded to lower case as the server folds names. An absent argument matches
// everything ("TRUE").
std::string name_condition(const my_statement& stmt, std::string_view column,
                           const catalog_argument& arg);

// A value as an SQL string literal (the one quoting routine, after the server's
// standard_conforming_strings); a text with a NUL byte becomes NULL, which matches nothing.
std::string literal_for(const my_statement& stmt, std::string_view value);

// Executes a catalog query on the application's statement: what it returns is the catalog
// function's result. The statement's previous cursor is closed and its prepared text forgotten.
SQLRETURN run_catalog_query(my_statement& stmt, const std::string& query);
