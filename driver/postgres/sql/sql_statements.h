// What the driver needs to know about a statement text without parsing it: its first keyword,
// the keywords it holds, and where one statement of several ends. All of it reads the text
// through the lexer, so nothing inside a literal, a quoted identifier or a comment counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sql {

// The first word of a statement, in lower case, after whitespace, comments and opening
// parentheses ("(SELECT 1) UNION SELECT 2" is a select); empty when anything else comes first.
std::string first_keyword(std::string_view text, bool standard_conforming_strings = true);

// Whether the text holds the word (given in any case) as a word of its own, outside literals,
// quoted identifiers and comments.
bool contains_keyword(std::string_view text, std::string_view keyword,
                      bool standard_conforming_strings = true);

// The statements of a text, cut at every ';' of the outermost level: outside literals, quoted
// identifiers, comments, parentheses and brackets, and outside the BEGIN ... END body of a
// CREATE [OR REPLACE] FUNCTION or PROCEDURE, whose statements end in ';' too. The ';' belongs
// to neither piece, so n cuts give n + 1 pieces, blank ones included: "a; b;" gives "a", " b"
// and "".
std::vector<std::string_view> split_statements(std::string_view text,
                                               bool standard_conforming_strings = true);
// The first piece split_statements gives, found without reading further.
std::string_view first_statement(std::string_view text, bool standard_conforming_strings = true);

// Whether a statement of the text begins, ends or commits a transaction, or sets, releases or
// rolls back to a savepoint (BEGIN, START TRANSACTION, COMMIT, END, ROLLBACK, ABORT, SAVEPOINT,
// RELEASE, PREPARE TRANSACTION): work on the transaction itself rather than work inside it.
bool controls_transaction(std::string_view text, bool standard_conforming_strings = true);

// Whether the text has nothing but whitespace and comments: a statement that does nothing.
bool is_blank(std::string_view text, bool standard_conforming_strings = true);

}  // namespace sql
