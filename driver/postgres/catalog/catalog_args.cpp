/*
 * Turns the text arguments of the catalog functions into UTF-8 and then into SQL conditions for
 * the catalog queries. read_catalog_argument runs first for each argument. name_condition and
 * pattern_condition then build WHERE pieces from the result, honouring the statement's
 * metadata_id, and quote values through literal_for, which follows the connection's
 * standard_conforming_strings. run_catalog_query resets the statement's parse state and executes
 * the finished query.
 */
#include "catalog_args.h"

#include <optional>

#include "diag.h"
#include "handles.h"
#include "my_string.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "sql_quote.h"

namespace {

// The name an identifier argument stands for under SQL_ATTR_METADATA_ID.
std::string identifier_name(std::string_view text) {
  // Quoted form: the outer quotes are dropped and each doubled quote inside becomes one, so
  // "My""Tab" gives My"Tab. The i + 2 < size test keeps the second quote of a pair from being the
  // closing quote.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string name;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      name.push_back(text[i]);
      if (text[i] == '"' && i + 2 < text.size() && text[i + 1] == '"') ++i;
    }
    return name;
  }
  // Unquoted form: only ASCII letters are folded, so MyTab gives mytab and the bytes of non-ASCII
  // UTF-8 characters stay as they are.
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

}  // namespace

bool read_catalog_argument(my_statement& stmt, const void* text, SQLSMALLINT length, bool wide,
                           catalog_argument& out) {
  // Reset first, so a null pointer or a failure leaves the argument absent.
  out = catalog_argument{};
  if (text == nullptr) return true;
  if (length < 0 && length != SQL_NTS) {
    post_c_error(&stmt, "HY090", 0, nullptr);
    return false;
  }
  my_string_ptr s = wide ? my_create_string_from_sstr(static_cast<const SQLWCHAR*>(text), length, stmt.connection)
                         : my_create_string_from_astr(static_cast<const SQLCHAR*>(text), length, stmt.connection);
  // The conversion produced no string; reported as HY001.
  if (!s) {
    post_c_error(&stmt, "HY001", 0, nullptr);
    return false;
  }
  out.given = true;
  out.text = my_string_to_utf8(s.get());
  return true;
}

std::string literal_for(const my_statement& stmt, std::string_view value) {
  const std::optional<std::string> literal = sql::quote_literal(value, standard_conforming_strings_of(stmt.connection));
  // quote_literal gives nullopt for text it will not quote, such as text with a NUL byte. The
  // comparison with NULL then selects no row.
  return literal ? *literal : std::string("NULL");
}

std::string name_condition(const my_statement& stmt, std::string_view column, const catalog_argument& arg) {
  if (!arg.given) return "TRUE";
  // With metadata_id off, the text is compared exactly as given, with no folding or unquoting.
  const std::string name = stmt.metadata_id != 0 ? identifier_name(arg.text) : arg.text;
  return std::string(column) + " = " + literal_for(stmt, name);
}

std::string pattern_condition(const my_statement& stmt, std::string_view column, const catalog_argument& arg) {
  if (!arg.given) return "TRUE";
  // Under metadata_id a pattern argument is an identifier, so '%' and '_' are literal characters.
  if (stmt.metadata_id != 0) return name_condition(stmt, column, arg);
  // LIKE's own escape character is the backslash, the one ODBC patterns use.
  return std::string(column) + " LIKE " + literal_for(stmt, arg.text);
}

SQLRETURN run_catalog_query(my_statement& stmt, const std::string& query) {
  // The parameter count, escape flag, prepared flag and SQL text left by an earlier statement are
  // cleared, so the catalog query is executed on its own terms.
  stmt.found_param_count = 0;
  stmt.call_escape = 0;
  stmt.prepared = 0;
  stmt.sql_text.reset();
  stmt.sql_utf8.clear();
  return my_exec_direct_utf8(&stmt, query);
}
