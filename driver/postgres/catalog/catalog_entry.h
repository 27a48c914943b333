// The guard of the catalog entry points: the statement's entry lock, a log line on entry and
// exit, and no exception escaping.
#pragma once

#include "entry.h"
#include "trace.h"

template <class F>
SQLRETURN catalog_entry(SQLHSTMT handle, const char* name, F&& work) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "%s: statement_handle=%p", name, handle);
    const SQLRETURN rc = work(stmt);
    trace(&stmt, LOG_EXIT, "%s: return value=%d", name, static_cast<int>(rc));
    return rc;
  });
}
