#include "positioned_ops.h"

#include <string>
#include <utility>
#include <vector>

#include "data_at_execution.h"
#include "diag.h"
#include "fetch.h"
#include "param_exec.h"
#include "positioned_rows.h"
#include "row_values.h"
#include "trace.h"

namespace {

enum class row_change { update, remove, add };

// One row an operation works on: its place in the rowset (from 0; the values and the status
// go there) and its number in the result set (0 for a row still to be added).
struct row_job {
  SQLULEN slot = 0;
  std::int64_t number = 0;
};

// A change made on the server, applied to what the statement holds once the operation is over.
struct staged_change {
  row_job job;
  row_change kind;
  my_statement::positioned_row row;
};

void set_status(const my_statement& stmt, SQLULEN slot, SQLUSMALLINT status) {
  if (stmt.ird->array_status_ptr != nullptr) stmt.ird->array_status_ptr[slot] = status;
}

bool ignored(const my_statement& stmt, SQLULEN slot) {
  return stmt.ard->array_status_ptr != nullptr && stmt.ard->array_status_ptr[slot] == SQL_ROW_IGNORE;
}

SQLULEN array_rows(const my_statement& stmt) { return stmt.ard->array_size == 0 ? 1 : stmt.ard->array_size; }

bool row_deleted(const my_statement& stmt, std::int64_t number) {
  const auto m = stmt.row_marks.find(number);
  return m != stmt.row_marks.end() && m->second == SQL_ROW_DELETED;
}

// The statement that changes one row; empty (with a diagnostic posted) when it cannot be made.
std::string change_text(my_statement& stmt, row_change kind, const row_job& job) {
  if (kind == row_change::remove)
    return "DELETE FROM " + target_name(stmt) + " WHERE " + row_address_condition(stmt, job.number) +
           " RETURNING tableoid, ctid";
  std::vector<column_value> values;
  if (!row_literals(stmt, job.slot, values)) return {};
  const auto& names = stmt.positioned->column_names;
  if (kind == row_change::update) {
    if (values.empty()) {
      post_c_error(&stmt, "21S02", 0, "no bound column holds a value for the row");
      return {};
    }
    std::string text = "UPDATE " + target_name(stmt) + " SET ";
    for (std::size_t i = 0; i < values.size(); ++i)
      text += (i > 0 ? ", " : "") + names[values[i].column] + " = " + values[i].literal;
    return text + " WHERE " + row_address_condition(stmt, job.number) + returning_clause(stmt);
  }
  std::string text = "INSERT INTO " + target_name(stmt);
  if (values.empty()) return text + " DEFAULT VALUES" + returning_clause(stmt);
  std::string list, literals;
  for (std::size_t i = 0; i < values.size(); ++i) {
    list += (i > 0 ? ", " : "") + names[values[i].column];
    literals += (i > 0 ? ", " : "") + values[i].literal;
  }
  return text + " (" + list + ") VALUES (" + literals + ")" + returning_clause(stmt);
}

// Puts the changes into what the statement holds: its rows, the rows' addresses, the marks a
// scrollable cursor reports, and the current row.
void apply(my_statement& stmt, std::vector<staged_change>& changes) {
  auto& p = *stmt.positioned;
  for (staged_change& c : changes) {
    switch (c.kind) {
      case row_change::update: {
        if (value_row* held = held_row(stmt, c.job.number)) *held = c.row.values;
        p.rows[static_cast<std::size_t>(c.job.number - 1)] = std::move(c.row);
        if (stmt.scroll_materialized) stmt.row_marks[c.job.number] = SQL_ROW_UPDATED;
        break;
      }
      case row_change::remove:
        p.rows[static_cast<std::size_t>(c.job.number - 1)].gone = true;
        stmt.row_marks[c.job.number] = SQL_ROW_DELETED;
        break;
      case row_change::add:
        // A scrollable cursor shows the rows added through it at the end of its result.
        if (stmt.scroll_materialized) {
          for (auto& v : c.row.values) v.result_set = stmt.result_set_number;
          stmt.scroll_rows.push_back(c.row.values);
          const auto number = static_cast<std::int64_t>(stmt.scroll_rows.size());
          my_statement::positioned_row gone;
          gone.gone = true;
          p.rows.resize(static_cast<std::size_t>(number - 1), gone);
          p.rows.push_back(std::move(c.row));
          stmt.row_marks[number] = SQL_ROW_ADDED;
        }
        break;
    }
  }
  // The current row shows its new values.
  if (stmt.row_valid != 0)
    if (const value_row* held = held_row(stmt, stmt.row_bookmark)) load_row_values(&stmt, *held, stmt.row_bookmark);
}

// Asks for the values that come at execution, when a row has any: the operation then waits
// for SQLParamData and SQLPutData.
bool wants_data(my_statement& stmt, const std::vector<row_job>& jobs, int function, int operation,
                std::int64_t row_number) {
  stmt.dae_values.clear();
  const std::size_t columns = std::min<std::size_t>(static_cast<std::size_t>(std::max(stmt.ard->count(), 0)),
                                                     stmt.ird->records.size());
  for (const row_job& job : jobs)
    for (std::size_t i = 0; i < columns; ++i)
      if (column_at_execution(stmt, i, job.slot))
        stmt.dae_values.push_back({static_cast<std::int64_t>(job.slot), static_cast<std::int32_t>(i), {}, false, false});
  if (stmt.dae_values.empty()) return false;
  stmt.dae_function = function;
  stmt.dae_operation = operation;
  stmt.dae_row_number = row_number;
  stmt.dae_current = -1;
  stmt.dae_cancel_mark = stmt.cancel_mark;
  return true;
}

// Changes the rows of `jobs` one by one. Each row's status tells how it went; the result is
// SQL_SUCCESS when every row changed, SQL_ERROR when none did.
SQLRETURN change_rows(my_statement& stmt, row_change kind, const std::vector<row_job>& jobs) {
  if (!ensure_positioned(stmt)) return SQL_ERROR;
  std::vector<staged_change> changes;
  std::vector<row_job> failed;
  bool rolled_back = false;
  for (const row_job& job : jobs) {
    stmt.diag_row = static_cast<std::int64_t>(job.slot) + 1;
    std::string text;
    if (kind != row_change::add) {
      const auto& rows = stmt.positioned->rows;
      if (job.number > static_cast<std::int64_t>(rows.size()) || rows[static_cast<std::size_t>(job.number - 1)].gone ||
          row_deleted(stmt, job.number)) {
        post_c_error(&stmt, "HY109", 0, "row %d of the rowset has been deleted", static_cast<int>(job.slot) + 1);
        failed.push_back(job);
        continue;
      }
      // A row that is no longer what the cursor read is not changed: another change came in
      // between, and the new values would overwrite it.
      if (!row_unchanged(stmt, job.number)) {
        post_c_error(&stmt, "01001", 0, "row %d of the rowset was changed since it was read", static_cast<int>(job.slot) + 1);
        failed.push_back(job);
        continue;
      }
    }
    text = change_text(stmt, kind, job);
    if (text.empty()) {
      failed.push_back(job);
      continue;
    }
    staged_change change{job, kind, {}};
    const change_outcome outcome = run_row_change(stmt, text, change.row);
    if (outcome == change_outcome::changed) {
      changes.push_back(std::move(change));
      continue;
    }
    failed.push_back(job);
    if (outcome == change_outcome::conflict) {
      post_c_error(&stmt, "01001", 0, "row %d of the rowset was changed or deleted by another transaction",
                   static_cast<int>(job.slot) + 1);
    } else if (stmt.connection->autocommit == SQL_AUTOCOMMIT_OFF) {
      // The failure aborted the application's transaction: the rows changed before it will
      // not be kept, and nothing after it runs.
      rolled_back = true;
      break;
    }
  }
  stmt.diag_row = -1;
  if (rolled_back) {
    post_c_error(&stmt, "HY000", 0, "the transaction is aborted: no row of the operation was changed; end it with a rollback");
    for (const staged_change& c : changes) set_status(stmt, c.job.slot, SQL_ROW_ERROR);
    for (const row_job& j : failed) set_status(stmt, j.slot, SQL_ROW_ERROR);
    return SQL_ERROR;
  }
  const SQLUSMALLINT done = kind == row_change::update ? SQL_ROW_UPDATED
                            : kind == row_change::remove ? SQL_ROW_DELETED
                                                         : SQL_ROW_ADDED;
  for (const staged_change& c : changes) set_status(stmt, c.job.slot, done);
  for (const row_job& j : failed) set_status(stmt, j.slot, SQL_ROW_ERROR);
  const bool all_changed = failed.empty();
  const bool none_changed = changes.empty() && !jobs.empty();
  apply(stmt, changes);
  if (none_changed) return SQL_ERROR;
  return all_changed && get_msg_count(&stmt) == 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

// Puts the held values of a row into the rowset's buffers again.
SQLRETURN refresh_rows(my_statement& stmt, const std::vector<row_job>& jobs) {
  bool warning = false;
  SQLULEN failures = 0;
  for (const row_job& job : jobs) {
    const value_row* held = held_row(stmt, job.number);
    if (held == nullptr) {
      set_status(stmt, job.slot, SQL_ROW_NOROW);
      continue;
    }
    if (row_deleted(stmt, job.number)) {
      set_status(stmt, job.slot, SQL_ROW_DELETED);
      continue;
    }
    load_row_values(&stmt, *held, job.number);
    stmt.rowset_row = static_cast<std::int32_t>(job.slot);
    const int converted = transfer_bound_columns(&stmt);
    const auto mark = stmt.row_marks.find(job.number);
    if (converted == -1) {
      ++failures;
      set_status(stmt, job.slot, SQL_ROW_ERROR);
    } else {
      warning |= converted == 1;
      set_status(stmt, job.slot, mark != stmt.row_marks.end() ? mark->second
                                 : converted == 1           ? SQL_ROW_SUCCESS_WITH_INFO
                                                            : SQL_ROW_SUCCESS);
    }
  }
  if (!jobs.empty() && failures == jobs.size()) return SQL_ERROR;
  return warning || failures > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The rows of the rowset SQLSetPos works on: one, or every row (RowNumber 0) that the row
// operation array does not tell to ignore.
std::vector<row_job> rowset_jobs(const my_statement& stmt, SQLSETPOSIROW row_number) {
  std::vector<row_job> jobs;
  const auto rows = static_cast<SQLULEN>(stmt.rowset_rows);
  for (SQLULEN slot = 0; slot < rows; ++slot) {
    if (row_number != 0 ? slot + 1 != row_number : ignored(stmt, slot)) continue;
    jobs.push_back({slot, stmt.rowset_first + static_cast<std::int64_t>(slot)});
  }
  return jobs;
}

// The rows of the application's rowset buffers SQLBulkOperations works on; for the operations
// by bookmark, each with the row its bookmark names.
std::vector<row_job> buffer_jobs(const my_statement& stmt, bool by_bookmark) {
  std::vector<row_job> jobs;
  for (SQLULEN slot = 0; slot < array_rows(stmt); ++slot) {
    if (ignored(stmt, slot)) continue;
    jobs.push_back({slot, by_bookmark ? bound_bookmark(stmt, slot) : 0});
  }
  return jobs;
}

// Bookmarks that name no row the statement holds are refused row by row.
std::vector<row_job> known_bookmarks(my_statement& stmt, const std::vector<row_job>& jobs, SQLULEN& refused) {
  std::vector<row_job> known;
  refused = 0;
  for (const row_job& job : jobs) {
    if (held_row(stmt, job.number) != nullptr) {
      known.push_back(job);
      continue;
    }
    stmt.diag_row = static_cast<std::int64_t>(job.slot) + 1;
    post_c_error(&stmt, "HY111", 0, "the bookmark of row %d names no row of the result", static_cast<int>(job.slot) + 1);
    stmt.diag_row = -1;
    set_status(stmt, job.slot, SQL_ROW_ERROR);
    ++refused;
  }
  return known;
}

SQLRETURN fail(my_statement& stmt, diag_state state, const char* text = nullptr) {
  post_c_error(&stmt, state, 0, text);
  return SQL_ERROR;
}

bool has_result(const my_statement& stmt) { return stmt.result_set_number != 0 && !stmt.ird->records.empty(); }

SQLRETURN run_set_position(my_statement& stmt, SQLSETPOSIROW row_number, SQLUSMALLINT operation, bool completing) {
  std::vector<row_job> jobs = rowset_jobs(stmt, row_number);
  switch (operation) {
    case SQL_POSITION: {
      const row_job& job = jobs.front();
      if (const value_row* held = held_row(stmt, job.number)) load_row_values(&stmt, *held, job.number);
      stmt.rowset_row = static_cast<std::int32_t>(job.slot);
      return SQL_SUCCESS;
    }
    case SQL_REFRESH: return refresh_rows(stmt, jobs);
    case SQL_DELETE: return change_rows(stmt, row_change::remove, jobs);
    case SQL_UPDATE:
      if (!completing && wants_data(stmt, jobs, SQL_API_SQLSETPOS, operation, static_cast<std::int64_t>(row_number)))
        return SQL_NEED_DATA;
      return change_rows(stmt, row_change::update, jobs);
    default: {  // SQL_ADD (ODBC 2): the buffers' rows are added, or the one RowNumber names
      jobs = row_number == 0 ? buffer_jobs(stmt, false) : std::vector<row_job>{{row_number - 1, 0}};
      if (!completing && wants_data(stmt, jobs, SQL_API_SQLSETPOS, operation, static_cast<std::int64_t>(row_number)))
        return SQL_NEED_DATA;
      return change_rows(stmt, row_change::add, jobs);
    }
  }
}

SQLRETURN run_bulk_operation(my_statement& stmt, SQLSMALLINT operation, bool completing) {
  const bool by_bookmark = operation != SQL_ADD;
  std::vector<row_job> jobs = buffer_jobs(stmt, by_bookmark);
  SQLULEN refused = 0;
  if (by_bookmark) jobs = known_bookmarks(stmt, jobs, refused);
  SQLRETURN rc = SQL_SUCCESS;
  switch (operation) {
    case SQL_ADD:
      if (!completing && wants_data(stmt, jobs, SQL_API_SQLBULKOPERATIONS, operation, 0)) return SQL_NEED_DATA;
      rc = jobs.empty() ? SQL_SUCCESS : change_rows(stmt, row_change::add, jobs);
      break;
    case SQL_UPDATE_BY_BOOKMARK:
      if (!completing && wants_data(stmt, jobs, SQL_API_SQLBULKOPERATIONS, operation, 0)) return SQL_NEED_DATA;
      rc = jobs.empty() ? SQL_SUCCESS : change_rows(stmt, row_change::update, jobs);
      break;
    case SQL_DELETE_BY_BOOKMARK:
      rc = jobs.empty() ? SQL_SUCCESS : change_rows(stmt, row_change::remove, jobs);
      break;
    default: {  // SQL_FETCH_BY_BOOKMARK: the cursor stays where it is
      const std::int32_t slot = stmt.rowset_row;
      const std::int64_t current = stmt.row_valid != 0 ? stmt.row_bookmark : 0;
      rc = jobs.empty() ? SQL_SUCCESS : refresh_rows(stmt, jobs);
      stmt.rowset_row = slot;
      if (const value_row* held = held_row(stmt, current)) load_row_values(&stmt, *held, current);
      break;
    }
  }
  if (refused == 0) return rc;
  if (jobs.empty() || rc == SQL_ERROR) return SQL_ERROR;
  return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

SQLRETURN set_position(my_statement& stmt, SQLSETPOSIROW row_number, SQLUSMALLINT operation, SQLUSMALLINT lock_type) {
  if (stmt.dae_function != 0 && !data_at_execution_cancelled(&stmt)) return fail(stmt, "HY010");
  if (operation > SQL_ADD) return fail(stmt, "HY092", "unknown operation");
  if (lock_type > SQL_LOCK_UNLOCK) return fail(stmt, "HY092", "unknown lock type");
  if (lock_type != SQL_LOCK_NO_CHANGE) return fail(stmt, "HYC00", "rows are not locked through the cursor");
  if (!has_result(stmt)) return stmt.executed != 0 ? fail(stmt, "24000") : fail(stmt, "HY010");
  if (operation != SQL_ADD && stmt.rowset_rows == 0) return fail(stmt, "24000", "no rowset has been fetched");
  if (operation != SQL_POSITION && operation != SQL_REFRESH && stmt.attrs.concurrency == SQL_CONCUR_READ_ONLY)
    return fail(stmt, "HY092", "the cursor is read-only (SQL_ATTR_CONCURRENCY)");
  const SQLULEN rows = operation == SQL_ADD ? array_rows(stmt) : static_cast<SQLULEN>(stmt.rowset_rows);
  if (row_number > rows) return fail(stmt, "HY107");
  if (row_number == 0 && operation == SQL_POSITION) return fail(stmt, "HY109", "no row to position on");
  // A forward-only cursor that may not change its rows keeps only the rowset's last one.
  if (operation == SQL_POSITION && held_row(stmt, stmt.rowset_first + static_cast<std::int64_t>(row_number) - 1) == nullptr &&
      row_number != static_cast<SQLSETPOSIROW>(stmt.rowset_rows))
    return fail(stmt, "HYC00", "a forward-only read-only cursor is positioned on the last row of its rowset only");
  return run_set_position(stmt, row_number, operation, false);
}

SQLRETURN bulk_operation(my_statement& stmt, SQLSMALLINT operation) {
  if (stmt.dae_function != 0 && !data_at_execution_cancelled(&stmt)) return fail(stmt, "HY010");
  if (operation < SQL_ADD || operation > SQL_FETCH_BY_BOOKMARK) return fail(stmt, "HY092", "unknown operation");
  if (!has_result(stmt)) return stmt.executed != 0 ? fail(stmt, "24000") : fail(stmt, "HY010");
  if (operation != SQL_FETCH_BY_BOOKMARK && stmt.attrs.concurrency == SQL_CONCUR_READ_ONLY)
    return fail(stmt, "HY092", "the cursor is read-only (SQL_ATTR_CONCURRENCY)");
  if (operation != SQL_ADD && stmt.attrs.use_bookmarks == SQL_UB_OFF)
    return fail(stmt, "HY092", "bookmarks are off (SQL_ATTR_USE_BOOKMARKS)");
  return run_bulk_operation(stmt, operation, false);
}

SQLRETURN complete_positioned_operation(my_statement* stmt) {
  const int function = stmt->dae_function;
  const int operation = stmt->dae_operation;
  const auto row_number = static_cast<SQLSETPOSIROW>(stmt->dae_row_number);
  SQLRETURN rc = function == SQL_API_SQLSETPOS
                     ? run_set_position(*stmt, row_number, static_cast<SQLUSMALLINT>(operation), true)
                     : run_bulk_operation(*stmt, static_cast<SQLSMALLINT>(operation), true);
  cancel_data_at_execution(stmt);
  stmt->dae_operation = 0;
  stmt->dae_row_number = 0;
  return rc;
}
