// What the privilege and procedure catalog functions share: the entry guard with its log
// lines, reading a list of arguments, and the conditions every one of them applies.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "catalog_args.h"
#include "driver_result.h"
#include "entry.h"
#include "handles.h"
#include "trace.h"

// One argument as the entry point received it.
struct raw_argument {
  const void* text;
  SQLSMALLINT length;
};

// Reads every argument in order (narrow or wide). False, with the diagnostic posted, when one
// has an invalid length.
bool read_catalog_arguments(my_statement& stmt, bool wide, std::initializer_list<raw_argument> raw,
                            std::vector<catalog_argument>& out);

// Under SQL_ATTR_METADATA_ID every name argument of a catalog function is an identifier and
// must be given: false, with HY009 posted, when one of `required` is absent.
bool identifiers_given(my_statement& stmt, std::initializer_list<const catalog_argument*> required);

// The condition for the catalog argument: the current database is the only catalog, so an
// absent or empty argument matches it and any other name (or, as a pattern, any other
// pattern) matches nothing.
std::string catalog_condition(const my_statement& stmt, const catalog_argument& catalog, bool pattern = false);

// Runs `body(stmt)` as the catalog function `name` under the statement's entry guard, with the
// entry and exit log lines.
template <class F>
SQLRETURN catalog_entry(SQLHSTMT handle, const char* name, F&& body) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "%s: statement_handle=%p", name, handle);
    const SQLRETURN rc = body(stmt);
    trace(&stmt, LOG_EXIT, "%s: return value=%d", name, static_cast<int>(rc));
    return rc;
  });
}

// Runs a query over the server's catalog on the application's statement (in its transaction)
// and reads every row of it, `columns` values each, as text: the raw material of an answer the
// driver then builds with set_driver_result. The return code of the execution; on failure the
// diagnostics are on the statement.
SQLRETURN catalog_rows(my_statement& stmt, const std::string& query, std::size_t columns,
                       std::vector<driver_row>& rows);
