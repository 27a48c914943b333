/*
 * Turns the values an application holds in its bound columns for one rowset row into SQL literals.
 * bound_place_of finds each buffer as a fetch would, from the ARD's bind type, element size and
 * bind offset. row_literals visits the columns that have a table column name and reads each
 * indicator and length. It takes data-at-execution values from the statement's pending pieces and
 * renders each value through append_literal, posting an SQLSTATE when a value cannot be written.
 * bound_bookmark reads the bookmark column with the same addressing.
 */
#include "row_values.h"

#include <cstdint>
#include <cstring>

#include "data_at_execution.h"
#include "describe.h"
#include "descriptor.h"
#include "diag.h"
#include "fetch.h"
#include "my_string.h"
#include "param_render.h"
#include "param_values.h"
#include "protocol_state.h"
#include "text_encoding.h"
#include "unaligned.h"

namespace {

template <class T>
T* offset_by(T* base, SQLLEN bytes) {
  // A null base stays null, so offsets never turn an unbound pointer into an address.
  if (base == nullptr) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + bytes);
}

bool bound(const desc_field& rec) {
  // Any one of the three pointers makes the column bound.
  return rec.data_ptr != nullptr || rec.indicator_ptr != nullptr || rec.octet_length_ptr != nullptr;
}

SQLSMALLINT c_type_of(const my_statement& stmt, const desc_field& rec, std::size_t column) {
  // SQL_C_DEFAULT is resolved from the IRD column's SQL type.
  if (rec.concise_type != SQL_C_DEFAULT) return static_cast<SQLSMALLINT>(rec.concise_type);
  return static_cast<SQLSMALLINT>(my_map_default(stmt.ird->records[column].concise_type, 0));
}

// The length of character or binary data in a buffer of `size` bytes, when the application
// gave none: up to the terminator, never past the buffer.
SQLLEN measured_length(SQLSMALLINT c_type, const char* data, SQLLEN size) {
  // Binary data has no terminator, so the whole buffer counts.
  if (c_type == SQL_C_BINARY) return size;
  if (is_wide(c_type)) {
    const SQLLEN unit = app_wide_size();
    // Counts characters within size/unit, then returns bytes: with a unit of 2 and 20 bytes, at
    // most 10 characters.
    return static_cast<SQLLEN>(app_wide_strlen(data, static_cast<std::size_t>(size / unit))) * unit;
  }
  // strnlen stops at the buffer's end when there is no terminator.
  return static_cast<SQLLEN>(::strnlen(data, static_cast<std::size_t>(size)));
}

diag_state state_of(render_outcome r) {
  switch (r) {
    case render_outcome::unsupported: return "HYC00";
    case render_outcome::not_convertible: return "22018";
    case render_outcome::out_of_range: return "22003";
    case render_outcome::bad_datetime: return "22007";
    case render_outcome::ok: break;
  }
  // HY000 is reached only for ok, which callers never pass here.
  return "HY000";
}

}  // namespace

bound_place bound_place_of(const my_descriptor& ard, const desc_field& rec, SQLULEN row) {
  const auto r = static_cast<SQLLEN>(row);
  SQLLEN data_step, length_step;
  // Row-wise binding moves every pointer by bind_type per row: bind_type 64 and row 3 give 192
  // bytes. Column-wise binding moves data by the element length and the length arrays by
  // sizeof(SQLLEN).
  if (ard.bind_type != SQL_BIND_BY_COLUMN) {
    data_step = length_step = static_cast<SQLLEN>(ard.bind_type) * r;
  } else {
    data_step = get_actual_length(&ard, rec) * r;
    length_step = static_cast<SQLLEN>(sizeof(SQLLEN)) * r;
  }
  // The bind offset is added to every pointer alike.
  const SQLLEN offset = ard.bind_offset_ptr != nullptr ? static_cast<SQLLEN>(*ard.bind_offset_ptr) : 0;
  return {offset_by(static_cast<char*>(rec.data_ptr), data_step + offset), offset_by(rec.indicator_ptr, length_step + offset),
          offset_by(rec.octet_length_ptr, length_step + offset)};
}

bool column_at_execution(const my_statement& stmt, std::size_t column, SQLULEN row) {
  const desc_field& rec = stmt.ard->records[column];
  if (!bound(rec)) return false;
  const bound_place at = bound_place_of(*stmt.ard, rec, row);
  // Row-wise layouts can misalign the indicator, hence the unaligned read.
  return at.indicator != nullptr && is_data_at_exec(read_unaligned<SQLLEN>(at.indicator));
}

bool row_literals(my_statement& stmt, SQLULEN row, std::vector<column_value>& out) {
  out.clear();
  const my_descriptor& ard = *stmt.ard;
  const auto& names = stmt.positioned->column_names;
  // Only columns both in the ARD and named for the table are visited; a negative count counts as
  // 0.
  const std::size_t columns = std::min(static_cast<std::size_t>(std::max(ard.count(), 0)), names.size());
  narrow_decoder decoder(narrow_character_set(stmt.connection));
  literal_context ctx;
  ctx.standard_conforming_strings = standard_conforming_strings_of(stmt.connection);
  ctx.narrow = &decoder;
  for (std::size_t i = 0; i < columns; ++i) {
    const desc_field& rec = ard.records[i];
    if (!bound(rec) || names[i].empty()) continue;
    const bound_place at = bound_place_of(ard, rec, row);
    // The octet length pointer is preferred over the indicator for the length.
    const SQLLEN* length_at = at.octet_length != nullptr ? at.octet_length : at.indicator;
    // 0 stands for no indicator: it is none of the values looked for below.
    const SQLLEN indicator = at.indicator != nullptr ? read_unaligned<SQLLEN>(at.indicator) : 0;
    if (indicator == SQL_COLUMN_IGNORE) continue;
    // Defaults to NULL, which each NULL path below pushes unchanged.
    column_value v{i, "NULL"};
    const SQLSMALLINT c_type = c_type_of(stmt, rec, i);
    const void* data = at.data;
    SQLLEN length = 0;
    std::string sent_in_pieces;
    if (indicator == SQL_NULL_DATA) {
      out.push_back(std::move(v));
      continue;
    }
    if (is_data_at_exec(indicator)) {
      const my_statement::pending_value* p = pending_for(stmt, row, static_cast<int>(i));
      // A value never sent and one sent as NULL are both written as NULL.
      if (p == nullptr || p->null) {
        out.push_back(std::move(v));
        continue;
      }
      // `data` points into sent_in_pieces, which lives until the end of this iteration, past
      // append_literal.
      sent_in_pieces = p->bytes.joined();
      data = sent_in_pieces.data();
      length = static_cast<SQLLEN>(sent_in_pieces.size());
    } else if (data == nullptr) {
      out.push_back(std::move(v));
      continue;
    } else if (is_variable_size(c_type)) {
      // A negative buffer length counts as 0.
      const SQLLEN buffer = std::max<SQLLEN>(rec.octet_length, 0);
      const SQLLEN given = length_at != nullptr ? read_unaligned<SQLLEN>(length_at) : SQL_NTS;
      // SQL_NTS, or no length pointer, means measuring: with a unit of 2, a given length of 7 is
      // HY090.
      length = given != SQL_NTS ? given : measured_length(c_type, at.data, buffer);
      // Wide-character data ends with a whole character.
      if (length < 0 || (is_wide(c_type) && length % app_wide_size() != 0)) {
        post_c_error(&stmt, "HY090", 0, "column %d has an invalid length", static_cast<int>(i) + 1);
        return false;
      }
      // A value the fetch cut short is not the row's value: writing it back would lose the rest.
      if (length > buffer) {
        post_c_error(&stmt, "22001", 0, "the value of column %d is longer than its buffer", static_cast<int>(i) + 1);
        return false;
      }
    }
    // Each literal is wrapped in parentheses.
    std::string literal = "(";
    const render_outcome r = append_literal(c_type, data, length, ctx, literal);
    if (r != render_outcome::ok) {
      post_c_error(&stmt, state_of(r), 0, "the value of column %d cannot be written", static_cast<int>(i) + 1);
      return false;
    }
    literal += ')';
    v.literal = std::move(literal);
    out.push_back(std::move(v));
  }
  return true;
}

std::int64_t bound_bookmark(const my_statement& stmt, SQLULEN row) {
  const desc_field& b = stmt.ard->bookmark;
  // No bound bookmark buffer is the same as no bookmark: 0.
  if (b.data_ptr == nullptr) return 0;
  const bound_place at = bound_place_of(*stmt.ard, b, row);
  const SQLLEN indicator = at.indicator != nullptr ? read_unaligned<SQLLEN>(at.indicator) : 0;
  if (indicator == SQL_NULL_DATA) return 0;
  // Bookmarks are row numbers: 8 bytes as SQL_C_UBIGINT (or a variable-length bookmark of 8
  // bytes), 4 bytes otherwise, as a fetch writes them.
  const bool wide = b.concise_type == SQL_C_UBIGINT ||
                    (b.concise_type == SQL_C_BINARY && indicator == 8);
  // Never read past the buffer the application bound: a bookmark that cannot be in it is none.
  const SQLLEN fixed = c_type_size(static_cast<SQLSMALLINT>(b.concise_type));
  // Fixed-size C types use their own size, other types the bound octet length. Example:
  // SQL_C_BINARY with octet length 4 and indicator 8 needs 8 bytes, so 0 is returned.
  const SQLLEN room = fixed != 0 ? fixed : b.octet_length;
  if (room < (wide ? 8 : 4)) return 0;
  if (wide) {
    SQLUBIGINT v = 0;
    // memcpy reads a bookmark whatever its alignment.
    std::memcpy(&v, at.data, sizeof v);
    // A value above INT64_MAX does not fit the signed result and is treated as no bookmark.
    return v > static_cast<SQLUBIGINT>(INT64_MAX) ? 0 : static_cast<std::int64_t>(v);
  }
  SQLUINTEGER v = 0;
  std::memcpy(&v, at.data, sizeof v);
  return static_cast<std::int64_t>(v);
}
