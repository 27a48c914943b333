/*
 * Gives positioned updates a per-result-set picture of the cursor's base table and the change
 * statements built on it. ensure_positioned checks that the text is a parameterless single-table
 * SELECT. It asks the catalog for the table's OID and column names, and maps result columns to
 * quoted names through the server's column sources. It then reruns the text with tableoid and ctid
 * in front, storing every row's address in stmt.positioned, after which later calls return at
 * once. held_row, row_unchanged and the string builders read that state, and each query goes
 * through run_internal on a private statement.
 */
#include "positioned_rows.h"

#include <optional>
#include <string_view>
#include <utility>

#include "describe.h"
#include "describe_session.h"
#include "diag.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "sql_quote.h"
#include "sql_target.h"
#include "trace.h"

namespace {

// Every row of a statement the driver ran, each value as the server sent it.
bool read_rows(my_statement& work, std::vector<value_row>& rows) {
  // The vector is cleared so that it holds only this run's rows.
  rows.clear();
  const std::size_t columns = work.ird->records.size();
  for (;;) {
    // -1 is a failure, 0 a row read into the IRD storage, and any other value the end of the rows.
    const int r = my_fetch_row(&work);
    if (r == -1) return false;
    if (r != 0) break;
    value_row row(columns);
    for (std::size_t i = 0; i < columns; ++i) {
      const data_storage& st = work.ird->records[i].storage;
      // A size of -1 marks SQL NULL; otherwise exactly alloc_length bytes are kept, the length
      // text_of and row_unchanged read.
      row[i].size = st.isnull ? -1 : st.alloc_length;
      if (!st.isnull) row[i].bytes = st.value.prefix(static_cast<std::size_t>(st.alloc_length));
    }
    rows.push_back(std::move(row));
  }
  return true;
}

void copy_records(const handle_header* from, my_statement& to) {
  const int n = get_msg_count(from);
  for (int i = 1; i <= n; ++i) duplicate_err_msg(&to, *get_msg_record(from, i));
}

// Runs `sql` on a statement of the driver's own and reads its rows; on failure its diagnostics
// go to `stmt` (a generic one when the server gave none).
bool run_internal(my_statement& stmt, const std::string& sql, std::vector<value_row>& rows) {
  trace(&stmt, LOG_DETAIL, "positioned: %s", sql.c_str());
  private_statement work(stmt.connection);
  // A null private statement means it could not be allocated, reported as HY001.
  if (work.get() == nullptr) {
    post_c_error(&stmt, "HY001", 0, nullptr);
    return false;
  }
  const SQLRETURN rc = my_exec_direct_utf8(work.get(), sql);
  // Failing to execute and failing while reading rows take the same path, so `rows` may hold a
  // partial result when false is returned.
  if (SQL_SUCCEEDED(rc) && read_rows(*work.get(), rows)) return true;
  copy_records(work.get(), stmt);
  // HY000 is posted only when the private statement left no diagnostics of its own to copy.
  if (get_msg_count(work.get()) == 0) post_c_error(&stmt, "HY000", 0, "the driver's statement failed");
  return false;
}

// NULL becomes the empty string, so callers cannot tell NULL from empty text.
std::string text_of(const row_value& v) { return v.size < 0 ? std::string() : std::string(v.bytes.view()); }

// The table's OID and its columns' names by attribute number.
bool look_up_table(my_statement& stmt, my_statement::positioned_rows& p,
                   std::vector<std::pair<std::int64_t, std::string>>& columns) {
  const bool standard = standard_conforming_strings_of(stmt.connection);
  const std::optional<std::string> name = sql::quote_literal(p.table, standard);
  if (!name) return false;
  std::vector<value_row> rows;
  // The LEFT JOIN keeps one row with a NULL attnum for a table with no live user columns, so an
  // existing table always yields at least one row.
  if (!run_internal(stmt,
                    "SELECT c.oid::pg_catalog.int8, a.attnum, a.attname FROM pg_catalog.pg_class c "
                    "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT "
                    "a.attisdropped WHERE c.oid = " + *name + "::pg_catalog.regclass",
                    rows))
    return false;
  if (rows.empty()) return false;
  // Every row carries the same OID; the first is taken.
  p.table_oid = text_of(rows[0][0]);
  for (const value_row& r : rows)
    if (r[1].size > 0) columns.emplace_back(std::stoll(std::string(r[1].bytes.view())), text_of(r[2]));
  return true;
}

}  // namespace

bool ensure_positioned(my_statement& stmt) {
  if (stmt.positioned) return true;
  const bool standard = standard_conforming_strings_of(stmt.connection);
  const std::optional<sql::select_target> target =
      stmt.sql_utf8.empty() ? std::nullopt : sql::find_select_target(stmt.sql_utf8, standard);
  if (!target) {
    post_c_error(&stmt, "HY109", 0, "the rows cannot be changed: the statement is not a SELECT of one table");
    return false;
  }
  // The text is rerun below with no parameter values, so its markers would have nothing to bind.
  if (stmt.found_param_count > 0) {
    post_c_error(&stmt, "HYC00", 0, "the rows of a statement with parameters cannot be changed through the cursor");
    return false;
  }
  my_statement::positioned_rows p;
  p.table = target->table;
  p.alias = target->alias;
  p.select_list = target->select_list;
  std::vector<std::pair<std::int64_t, std::string>> columns;
  if (!look_up_table(stmt, p, columns)) return false;
  // A result column is the table's own when the server said it comes from that table.
  const std::size_t n = stmt.ird->records.size();
  p.column_names.assign(n, std::string());
  // When the column sources don't match the column count, every name stays empty and row_literals
  // skips every column.
  if (stmt.ird_source.size() == n) {
    for (std::size_t i = 0; i < n; ++i) {
      const column_description& d = stmt.ird_source[i];
      // The OIDs are compared as text; a table column of 0 or less marks a computed or system
      // value, which is left unnamed.
      if (std::to_string(d.table_oid) != p.table_oid || d.table_column <= 0) continue;
      for (const auto& [number, name] : columns)
        if (number == d.table_column) p.column_names[i] = sql::quote_identifier(name).value_or(std::string());
    }
  }
  // The same rows again, each with its address in front; read once, from the first row on.
  const std::string copy = stmt.sql_utf8.substr(0, target->list_offset) + " tableoid, ctid," +
                           stmt.sql_utf8.substr(target->list_offset);
  std::vector<value_row> rows;
  // If list_offset sits just after SELECT, "SELECT a FROM t" is rerun as "SELECT tableoid, ctid, a
  // FROM t".
  if (!run_internal(stmt, copy, rows)) return false;
  p.rows.reserve(rows.size());
  for (value_row& r : rows) {
    // Each rerun row must be the two address columns plus the n result columns.
    if (r.size() != n + 2) {
      post_c_error(&stmt, "HY109", 0, "the rows cannot be changed: their addresses could not be read");
      return false;
    }
    my_statement::positioned_row row;
    row.table_oid = text_of(r[0]);
    row.ctid = text_of(r[1]);
    // Dropping the two address columns makes values[i] line up with result column i, as
    // row_unchanged compares it.
    row.values.assign(std::make_move_iterator(r.begin() + 2), std::make_move_iterator(r.end()));
    p.rows.push_back(std::move(row));
  }
  // Stored only after every row passed, so a failure leaves stmt.positioned empty and the next
  // call starts over.
  stmt.positioned = std::move(p);
  return true;
}

// Numbers start at 1. Example: rowset_first 11 with 5 held values maps 13 to index 2 and 16 to
// null.
value_row* held_row(my_statement& stmt, std::int64_t number) {
  if (number < 1) return nullptr;
  if (stmt.scroll_materialized) {
    if (number > static_cast<std::int64_t>(stmt.scroll_rows.size())) return nullptr;
    return &stmt.scroll_rows[static_cast<std::size_t>(number - 1)];
  }
  const std::int64_t k = number - stmt.rowset_first;
  if (k < 0 || k >= static_cast<std::int64_t>(stmt.rowset_values.size())) return nullptr;
  return &stmt.rowset_values[static_cast<std::size_t>(k)];
}

bool row_unchanged(const my_statement& stmt, std::int64_t number) {
  // The const_cast only reuses held_row; nothing is written through it.
  const value_row* held = held_row(const_cast<my_statement&>(stmt), number);
  // Row `number` is paired with the rerun's row at the same position.
  if (held == nullptr || !stmt.positioned || number > static_cast<std::int64_t>(stmt.positioned->rows.size()))
    return false;
  const my_statement::positioned_row& read = stmt.positioned->rows[static_cast<std::size_t>(number - 1)];
  if (read.gone || read.values.size() != held->size()) return false;
  for (std::size_t i = 0; i < held->size(); ++i) {
    const row_value& a = (*held)[i];
    const row_value& b = read.values[i];
    // Two NULLs are equal, NULL and non-NULL differ, and only each value's first `size` bytes are
    // compared.
    if ((a.size < 0) != (b.size < 0)) return false;
    if (a.size >= 0 && a.bytes.view().substr(0, static_cast<std::size_t>(a.size)) !=
                           b.bytes.view().substr(0, static_cast<std::size_t>(b.size)))
      return false;
  }
  return true;
}

change_outcome run_row_change(my_statement& stmt, const std::string& sql, my_statement::positioned_row& returned) {
  std::vector<value_row> rows;
  if (!run_internal(stmt, sql, rows)) return change_outcome::failed;
  // A change that matched no row is a conflict, not a failure.
  if (rows.empty()) return change_outcome::conflict;
  value_row& r = rows.front();
  returned.table_oid = text_of(r[0]);
  // A RETURNING row shorter than two columns gives an empty ctid and no values instead of reading
  // past its end.
  returned.ctid = r.size() > 1 ? text_of(r[1]) : std::string();
  returned.values.assign(std::make_move_iterator(r.begin() + std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(r.size()))),
                         std::make_move_iterator(r.end()));
  // The row exists again at its new address, so any earlier gone mark is cleared.
  returned.gone = false;
  return change_outcome::changed;
}

std::string row_address_condition(const my_statement& stmt, std::int64_t number) {
  const my_statement::positioned_row& row = stmt.positioned->rows[static_cast<std::size_t>(number - 1)];
  const bool standard = standard_conforming_strings_of(stmt.connection);
  // A value that cannot be quoted compares with NULL, which matches no row, so run_row_change
  // reports a conflict.
  return "tableoid = " + sql::quote_literal(row.table_oid, standard).value_or("NULL") +
         "::pg_catalog.oid AND ctid = " + sql::quote_literal(row.ctid, standard).value_or("NULL") +
         "::pg_catalog.tid";
}

std::string returning_clause(const my_statement& stmt) {
  // The address columns come first, the same layout as the rerun, which run_row_change splits
  // after two columns.
  return " RETURNING tableoid, ctid," + stmt.positioned->select_list;
}

std::string target_name(const my_statement& stmt) {
  const auto& p = *stmt.positioned;
  // Keeping the alias lets a select list that qualifies its columns by it still resolve in
  // RETURNING.
  return p.alias.empty() ? p.table : p.table + " AS " + p.alias;
}
