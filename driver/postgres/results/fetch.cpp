#include "fetch.h"

#include <algorithm>
#include <cstring>

#include "descriptor.h"
#include "diag.h"
#include "entry.h"
#include "my_data.h"
#include "param_values.h"
#include "postgres_stmt.h"
#include "trace.h"
#include "unaligned.h"

namespace {

// Element size of a column-wise bound buffer of this C type.
SQLLEN element_size(const desc_field& record) {
  const SQLLEN fixed = c_type_size(static_cast<SQLSMALLINT>(record.concise_type));
  return fixed != 0 ? fixed : record.octet_length;
}

template <class T>
T* offset_pointer(T* base, SQLLEN bytes) {
  if (base == nullptr) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + bytes);
}

// The data, indicator and octet-length addresses of one bound column for the rowset row.
struct bound_addresses {
  SQLPOINTER data;
  SQLLEN* indicator;
  SQLLEN* octet_length;
};

bound_addresses get_pointers_from_cols(const my_statement* stmt, const desc_field& record,
                                       const my_descriptor* ard) {
  const SQLLEN row = stmt->rowset_row;
  SQLLEN data_step = 0, length_step = 0;  // the first row of a rowset is at the bound addresses
  if (row == 0) {
  } else if (ard->bind_type != SQL_BIND_BY_COLUMN) {
    data_step = length_step = static_cast<SQLLEN>(ard->bind_type) * row;
  } else {
    data_step = get_actual_length(ard, record) * row;
    length_step = static_cast<SQLLEN>(sizeof(SQLLEN)) * row;
  }
  const SQLLEN offset = ard->bind_offset_ptr != nullptr ? static_cast<SQLLEN>(*ard->bind_offset_ptr) : 0;
  return {offset_pointer(static_cast<char*>(record.data_ptr), data_step + offset),
          offset_pointer(record.indicator_ptr, length_step + offset),
          offset_pointer(record.octet_length_ptr, length_step + offset)};
}

}  // namespace

int transfer_bound_columns(my_statement* stmt) {
  my_descriptor* ard = stmt->ard;
  const std::int32_t columns = std::min(ard->count(), get_field_count(stmt->ird));
  trace(stmt, LOG_DETAIL, "transfer_bound_columns, ard count=%d, %d", ard->count(), columns);
  int result = 0;
  for (std::int32_t i = 0; i < columns; ++i) {
    const desc_field& record = ard->records[static_cast<std::size_t>(i)];
    if (record.data_ptr == nullptr && record.indicator_ptr == nullptr && record.octet_length_ptr == nullptr)
      continue;
    bound_addresses at = get_pointers_from_cols(stmt, record, ard);
    SQLLEN* octet = at.octet_length == at.indicator ? nullptr : at.octet_length;
    int rc = my_get_data(stmt, i + 1, static_cast<SQLSMALLINT>(record.concise_type), at.data,
                         record.octet_length, at.indicator, octet);
    if (rc == -1) return -1;
    if (rc == 1) result = 1;
  }
  return result;
}

namespace {

void set_status(const my_descriptor* ird, SQLULEN row, SQLUSMALLINT status) {
  if (ird->array_status_ptr != nullptr) ird->array_status_ptr[row] = status;
}

}  // namespace

SQLLEN get_actual_length(const my_descriptor* ard, const desc_field& record) {
  (void)ard;
  return element_size(record);
}

namespace {

// After a failed fetch: when it lost the connection (08S01) the cursor keeps the record, so
// that the next fetch reports it again instead of ending the result as if it were whole.
void remember_lost_connection(my_statement* stmt) {
  for (const diag_record& r : stmt->errors)
    if (r.sqlstate.units == u"08S01") {
      stmt->lost_connection = r;
      return;
    }
}

bool scrollable(const my_statement* stmt) {
  return stmt->attrs.cursor_scrollable != SQL_NONSCROLLABLE || stmt->attrs.cursor_type != SQL_CURSOR_FORWARD_ONLY;
}

// Keeps every remaining row of the current result set, so that the cursor can move freely.
int materialize(my_statement* stmt) {
  if (stmt->scroll_materialized) return 0;
  const std::size_t columns = stmt->ird->records.size();
  stmt->scroll_materialized = true;
  stmt->scroll_rows.clear();
  if (columns == 0) return 0;
  for (;;) {
    int r = my_fetch_row(stmt);
    if (r == no_more) break;
    if (r == -1) {
      remember_lost_connection(stmt);
      return -1;
    }
    std::vector<row_value> row(columns);
    for (std::size_t i = 0; i < columns; ++i) {
      const data_storage& st = stmt->ird->records[i].storage;
      row[i].result_set = stmt->result_set_number;
      row[i].size = st.isnull ? -1 : st.alloc_length;
      row[i].bytes = st.value;
    }
    stmt->scroll_rows.push_back(std::move(row));
  }
  stmt->row_valid = 0;
  return 0;
}

}  // namespace

void load_row_values(my_statement* stmt, const std::vector<row_value>& row, std::int64_t n) {
  for (std::size_t i = 0; i < row.size() && i < stmt->ird->records.size(); ++i) {
    data_storage& st = stmt->ird->records[i].storage;
    st.start_row_value(row[i].size);
    st.value = row[i].bytes;
  }
  stmt->row_valid = 1;
  stmt->row_bookmark = n;
}

namespace {

// Puts row `n` (1-based) of a materialized result into the IRD.
void load_row(my_statement* stmt, std::int64_t n) {
  load_row_values(stmt, stmt->scroll_rows[static_cast<std::size_t>(n - 1)], n);
}

// The values of the row in the IRD, as a row of the row list holds them.
std::vector<row_value> current_values(const my_statement* stmt) {
  std::vector<row_value> row(stmt->ird->records.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const data_storage& st = stmt->ird->records[i].storage;
    row[i].result_set = stmt->result_set_number;
    row[i].size = st.isnull ? -1 : st.alloc_length;
    if (!st.isnull) row[i].bytes = st.value.prefix(static_cast<std::size_t>(st.alloc_length));
  }
  return row;
}

// The first row of the rowset a scroll request asks for; 0 before the start, total + 1 after
// the end. -1 for an orientation that does not exist.
std::int64_t scroll_target(my_statement* stmt, SQLSMALLINT orientation, SQLLEN offset, std::int64_t rowset) {
  const auto total = static_cast<std::int64_t>(stmt->scroll_rows.size());
  const std::int64_t current = stmt->scroll_start;
  switch (orientation) {
    case SQL_FETCH_NEXT: return current <= 0 ? 1 : current + rowset;
    case SQL_FETCH_FIRST: return 1;
    case SQL_FETCH_LAST: return std::max<std::int64_t>(1, total - rowset + 1);
    case SQL_FETCH_PRIOR:
      if (current <= 1) return 0;
      return current > total ? std::max<std::int64_t>(1, total - rowset + 1) : std::max<std::int64_t>(1, current - rowset);
    case SQL_FETCH_ABSOLUTE:
      if (offset < 0) return -offset > total ? 0 : total + offset + 1;
      return offset;
    case SQL_FETCH_RELATIVE: return (current <= 0 ? 0 : current) + offset;
    case SQL_FETCH_BOOKMARK: {
      SQLLEN bookmark = 0;
      if (stmt->fetch_bookmark_ptr != nullptr) std::memcpy(&bookmark, stmt->fetch_bookmark_ptr, sizeof(SQLINTEGER));
      return static_cast<std::int64_t>(static_cast<SQLINTEGER>(bookmark)) + offset;
    }
    default: return -1;
  }
}

// Writes the bookmark of the current row into the bound column 0.
void transfer_bookmark(my_statement* stmt) {
  desc_field& b = stmt->ard->bookmark;
  if (stmt->attrs.use_bookmarks == SQL_UB_OFF || b.data_ptr == nullptr) return;
  bound_addresses at = get_pointers_from_cols(stmt, b, stmt->ard);
  if (b.concise_type == SQL_C_UBIGINT) {
    auto v = static_cast<SQLUBIGINT>(stmt->row_bookmark);
    std::memcpy(at.data, &v, sizeof v);
    if (at.indicator != nullptr) write_unaligned(at.indicator, SQLLEN{sizeof v});
  } else {
    auto v = static_cast<SQLINTEGER>(stmt->row_bookmark);
    // A variable-length bookmark buffer says how long it is: one too short for the bookmark
    // gets nothing written into it, only the length it would need.
    const bool fits = b.concise_type != SQL_C_VARBOOKMARK ||
                      b.octet_length >= static_cast<SQLLEN>(sizeof v);
    if (fits) std::memcpy(at.data, &v, sizeof v);
    if (at.indicator != nullptr) write_unaligned(at.indicator, SQLLEN{sizeof v});
  }
}

}  // namespace

SQLRETURN my_fetch(my_statement* stmt, SQLSMALLINT orientation, SQLLEN offset) {
  const bool scroll = scrollable(stmt);
  if (orientation != SQL_FETCH_NEXT && !scroll) {
    post_c_error(stmt, "HY106", 0, nullptr);
    return SQL_ERROR;
  }
  if (stop_cancelled_fetch(stmt)) return SQL_ERROR;
  if (stmt->lost_connection) {
    duplicate_err_msg(stmt, *stmt->lost_connection);
    return SQL_ERROR;
  }
  if (stmt->data_waiting == 0 && !stmt->scroll_materialized) return SQL_NO_DATA;
  my_descriptor* ird = stmt->ird;
  my_descriptor* ard = stmt->ard;
  const SQLULEN rows = ard->array_size == 0 ? 1 : ard->array_size;
  if (ird->rows_processed_ptr != nullptr) *ird->rows_processed_ptr = 0;
  for (SQLULEN r = 0; r < rows; ++r) set_status(ird, r, SQL_ROW_NOROW);

  std::int64_t first = 0;
  if (scroll) {
    if (materialize(stmt) != 0) return SQL_ERROR;
    first = scroll_target(stmt, orientation, offset, static_cast<std::int64_t>(rows));
    if (first == -1) {
      post_c_error(stmt, "HY106", 0, nullptr);
      return SQL_ERROR;
    }
    const auto total = static_cast<std::int64_t>(stmt->scroll_rows.size());
    if (first < 1 || first > total) {
      stmt->scroll_start = first < 1 ? 0 : total + 1;
      stmt->row_valid = 0;
      stmt->row_bookmark = 0;
      return SQL_NO_DATA;
    }
    stmt->scroll_start = first;
  }

  SQLULEN fetched = 0, failed = 0;
  bool any_warning = false;
  bool server_error = false;
  bool cancelled = false;  // SQLCancel from another thread stopped the fetch
  // A forward-only cursor keeps the values of its rowset when its rows may be changed through
  // it: positioned operations compare and address them.
  const bool keep_values = !scroll && stmt->attrs.concurrency != SQL_CONCUR_READ_ONLY;
  stmt->rowset_values.clear();
  stmt->rowset_rows = 0;
  stmt->rowset_first = scroll ? first : 0;
  for (stmt->rowset_row = 0; static_cast<SQLULEN>(stmt->rowset_row) < rows; ++stmt->rowset_row) {
    const auto r = static_cast<SQLULEN>(stmt->rowset_row);
    SQLUSMALLINT mark = SQL_ROW_SUCCESS;
    if (scroll) {
      const std::int64_t n = first + static_cast<std::int64_t>(r);
      if (n > static_cast<std::int64_t>(stmt->scroll_rows.size())) break;
      load_row(stmt, n);
      if (!stmt->row_marks.empty()) {
        const auto m = stmt->row_marks.find(n);
        if (m != stmt->row_marks.end()) mark = m->second;
      }
    } else {
      if (r > 0 && stop_cancelled_fetch(stmt)) {
        cancelled = true;
        break;
      }
      int got = my_fetch_row(stmt);
      if (got == no_more) {
        stmt->data_waiting = 0;
        break;
      }
      if (got == -1) {
        // The server failed in the middle of the result: this row and the rest are errors.
        set_status(ird, r, SQL_ROW_ERROR);
        stmt->data_waiting = 0;
        server_error = true;
        remember_lost_connection(stmt);
        break;
      }
      if (stmt->rowset_first == 0) stmt->rowset_first = stmt->row_bookmark;
      if (keep_values) stmt->rowset_values.push_back(current_values(stmt));
    }
    transfer_bookmark(stmt);
    if (mark == SQL_ROW_DELETED) {
      // a row deleted through the cursor keeps its place but has no values
      set_status(ird, r, SQL_ROW_DELETED);
    } else {
      int converted = transfer_bound_columns(stmt);
      if (converted == -1) {
        set_status(ird, r, SQL_ROW_ERROR);
        ++failed;
      } else {
        set_status(ird, r, mark != SQL_ROW_SUCCESS ? mark : converted == 1 ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS);
        if (converted == 1) any_warning = true;
      }
    }
    ++fetched;
    stmt->rowset_rows = static_cast<std::int64_t>(fetched);
    if (ird->rows_processed_ptr != nullptr) *ird->rows_processed_ptr = fetched;
  }
  // The cursor stays on the rowset's last row for SQLGetData.
  if (stmt->rowset_row > 0) --stmt->rowset_row;
  if (cancelled) return SQL_ERROR;
  if (fetched == 0) {
    stmt->row_bookmark = 0;
    return server_error ? SQL_ERROR : SQL_NO_DATA;
  }
  if (failed == fetched && !server_error) return SQL_ERROR;
  if (failed > 0 || server_error || any_warning) return SQL_SUCCESS_WITH_INFO;
  return SQL_SUCCESS;
}

