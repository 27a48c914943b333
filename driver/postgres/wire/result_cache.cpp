// The per-connection result cache: column descriptions, the ring of row values, the
// rows-affected count, the result-set counters and a few values parked per connection.
#include "result_cache.h"

#include <algorithm>
#include <cstring>

#include "handles.h"
#include "protocol_state.h"
#include "trace.h"
#include "unicode.h"
#include "wire.h"

namespace {

// Every wrapper below that takes a connection goes through here, so a null connection or one
// without a protocol state makes it return 0, false or null, or do nothing.
result_cache* cache_of(my_connection* conn) {
  return conn != nullptr && conn->pg ? &conn->pg->cache : nullptr;
}

const result_cache* cache_of(const my_connection* conn) {
  return conn != nullptr && conn->pg ? &conn->pg->cache : nullptr;
}

// Only the six ASCII whitespace bytes count, whatever the locale, so a byte of a multi-byte UTF-8
// sequence is never taken for a space.
inline bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// At most `limit` bytes of a name, cut before a UTF-8 sequence rather than inside it.
std::string_view bounded_name(std::string_view name, std::size_t limit) {
  // name[n] stays in range because the name is longer than the limit. For example, with limit 4
  // and "abcé…" where é takes bytes 3 and 4, name[4] is a continuation byte, so n falls to 3 and
  // "abc" is kept.
  if (name.size() <= limit) return name;
  std::size_t n = limit;
  while (n > 0 && is_utf8_continuation(static_cast<unsigned char>(name[n]))) --n;
  return name.substr(0, n);
}

// Doubles a full ring, unrolled into read order, so that an unread value is never
// overwritten however many columns a row has; gives an empty ring its first cells.
[[gnu::noinline]] void grow_ring(result_cache& c) {
  // Rotating puts the unread cells, in read order, at the front; the cells the doubling appends
  // then lie after them. This holds whether or not the ring is full. For example, 4 cells with
  // read_index 2 give the order 2,3,0,1 as positions 0 to 3, and the size becomes 8.
  if (c.cells.empty()) {
    c.cells.resize(result_cache_initial_cells);
    return;
  }
  std::rotate(c.cells.begin(), c.cells.begin() + static_cast<std::ptrdiff_t>(c.read_index),
              c.cells.end());
  c.read_index = 0;
  c.cells.resize(c.cells.size() * 2);
}

// Makes room for one more unread cell; only a full (or empty) ring leaves the inline test.
inline void make_room(result_cache& c) {
  // Growth happens only when every cell holds an unread value (used == size), which includes the
  // empty ring (0 == 0).
  if (c.used < c.cells.size()) return;
  grow_ring(c);
}

// Drops the unread cells, and the message blocks they view.
void drop_unread(result_cache& c) {
  // Only each cell's block reference is released, which frees a viewed message block once no cell
  // holds it. The cells' data strings keep their storage for the next values.
  for (std::size_t i = 0; i < c.used; ++i) c.cells[ring_index(c, i)].block.reset();
  c.read_index = 0;
  c.used = 0;
}

// The cell the next value goes into.
inline cache_cell& next_cell(result_cache& c, std::int64_t column_index, std::int64_t result_set) {
  // The cell is not yet counted: the caller must store the value and then raise `used`, because
  // the cell's position is derived from `used`.
  make_room(c);
  cache_cell& cell = c.cells[ring_index(c, c.used)];
  cell.result_set = result_set;
  cell.column_index = column_index;
  return cell;
}

// The description of a column when the descriptions lie in arrival order, as the message loop
// stores them: found by position, without a search.
const column_description* description_at(const result_cache& c, std::int64_t column_number,
                                         std::int64_t result_set) {
  // first_description[rs-1] is where result set rs begins in `descriptions`, and columns count
  // from 1. For example, if set 2 begins at 5, its column 3 is at 7. A mismatch returns null, so
  // callers can fall back to a search.
  if (column_number < 1 || result_set < 1) return nullptr;
  const auto rs = static_cast<std::size_t>(result_set);
  if (rs > c.first_description.size()) return nullptr;
  const std::size_t at = c.first_description[rs - 1] + static_cast<std::size_t>(column_number - 1);
  if (at < c.descriptions.size() && c.descriptions[at].result_set == result_set &&
      c.descriptions[at].column_number == column_number)
    return &c.descriptions[at];
  return nullptr;
}

// A copy of the value (data null and length -1 for NULL) into the cell, trimmed as the
// column's type asks.
inline void store_value(const result_cache& c, cache_cell& cell, const char* data, std::int64_t length) {
  // The cell now holds a copied value, so any block it viewed before is released.
  if (cell.block) cell.block.reset();
  if (length < 0) {
    cell.data.clear();
    cell.length = -1;
    return;
  }
  const auto n = static_cast<std::size_t>(length);
  const std::size_t kept = kept_value_length(c, data, n, cell.column_index, cell.result_set);
  cell.data.assign(data, kept);
  cell.length = static_cast<std::int64_t>(kept);
}

}  // namespace

// --- filling --------------------------------------------------------------------------------

int prepare_to_cache_rows_with_num_columns(my_connection* conn, std::int64_t n) {
  result_cache* c = cache_of(conn);
  return c != nullptr ? prepare_to_cache_rows_with_num_columns(*c, n) : 0;
}

// A result-set count below 1 is taken as 1. Result set 1 means a new reply, so the previous
// reply's unread values and descriptions are dropped. Always returns 1.
int prepare_to_cache_rows_with_num_columns(result_cache& cache, std::int64_t n) {
  result_cache* c = &cache;
  if (c->result_set_count < 1) c->result_set_count = 1;
  const auto rs = static_cast<std::size_t>(c->result_set_count);
  if (rs == 1) {
    // A new reply: whatever the previous one left behind goes.
    drop_unread(*c);
    c->descriptions.clear();
    c->first_description.clear();
    c->columns_per_result_set.clear();
  }
  c->columns_per_result_set.resize(rs, 0);
  c->columns_per_result_set[rs - 1] = n;
  // Any result sets skipped since the last call get the current end of `descriptions` as their
  // start, and 0 columns on the line above.
  c->first_description.resize(rs, c->descriptions.size());
  // Descriptions appended from now on belong to this result set; description_at finds them by
  // position from this index.
  c->first_description[rs - 1] = c->descriptions.size();
  if (n > 0) c->descriptions.reserve(c->descriptions.size() + static_cast<std::size_t>(n));
  // After free_postgres_data, ring_needs_allocation was set, which made every caching call drop
  // its values. Clearing the flag here lets caching resume.
  if (rs == 1 || c->ring_needs_allocation) {
    if (c->cells.size() < result_cache_initial_cells) c->cells.resize(result_cache_initial_cells);
    c->ring_needs_allocation = false;
  }
  return 1;
}

int set_column_description(my_connection* conn, std::int64_t column_number, std::uint32_t type_oid,
                           std::int64_t type_size, std::string_view name,
                           std::int32_t type_modifier, std::int64_t result_set,
                           std::uint32_t table_oid, std::int16_t table_column) {
  result_cache* c = cache_of(conn);
  return c != nullptr ? set_column_description(*c, column_number, type_oid, type_size, name, type_modifier,
                                               result_set, table_oid, table_column)
                      : 0;
}

int set_column_description(result_cache& cache, std::int64_t column_number, std::uint32_t type_oid,
                           std::int64_t type_size, std::string_view name,
                           std::int32_t type_modifier, std::int64_t result_set,
                           std::uint32_t table_oid, std::int16_t table_column) {
  // The description is appended with no check of its order; only calls made in arrival order after
  // prepare_to_cache_rows_with_num_columns let description_at find it by position.
  result_cache* c = &cache;
  column_description d;
  d.result_set = result_set;
  d.type_size = type_size;
  d.column_number = column_number;
  d.name.assign(bounded_name(name, column_name_limit));
  d.type_oid = type_oid;
  d.type_modifier = type_modifier;
  d.table_oid = table_oid;
  d.table_column = table_column;
  c->descriptions.push_back(std::move(d));
  return 1;
}

int cache_column(my_connection* conn, std::int64_t column_index, const char* data,
                 std::int64_t length, std::int64_t result_set) {
  result_cache* c = cache_of(conn);
  return c != nullptr ? cache_column(*c, column_index, data, length, result_set) : 0;
}

int cache_column(result_cache& cache, std::int64_t column_index, const char* data,
                 std::int64_t length, std::int64_t result_set) {
  result_cache* c = &cache;
  // A length below -1, or a positive length without data, is refused with 0. A length of -1 is
  // stored as NULL.
  if (length < -1 || (length > 0 && data == nullptr)) return 0;
  // Returns 1 so the reader goes on consuming the discarded reply.
  if (c->ring_needs_allocation) return 1;  // the reply was discarded: drop the value

  store_value(*c, next_cell(*c, column_index, result_set), data, length);
  ++c->used;
  return 1;
}

// The fast path: when the last byte is not a space, there is no description lookup. Only columns
// whose type is bpchar are trimmed, and never below one byte. For example, "ab  " keeps 2 bytes
// and "   " keeps 1. The column index counts from 0, hence the +1.
std::size_t trimmed_value_length(const result_cache& c, const char* data, std::size_t n,
                                 std::int64_t column_index, std::int64_t result_set) {
  if (!is_ascii_space(data[n - 1])) return n;
  const column_description* d = description_at(c, column_index + 1, result_set);
  if (d == nullptr || d->type_oid != bpchar_type_oid) return n;
  while (n > 1 && is_ascii_space(data[n - 1])) --n;
  return n;
}

// `values` holds, per column, a 4-byte big-endian length followed by that many bytes; -1 stands
// for NULL and has no bytes. The ring grows first until the whole row fits, so no cell is checked
// inside the loop.
void cache_row(result_cache& c, const unsigned char* values, std::size_t columns,
               std::int64_t result_set) {
  if (c.ring_needs_allocation) return;  // the reply was discarded: drop the row
  while (c.cells.size() - c.used < columns) grow_ring(c);
  std::size_t at = ring_index(c, c.used);
  for (std::size_t column = 0; column < columns; ++column) {
    cache_cell& cell = c.cells[at];
    // Positions wrap to 0 at the end of the ring, because the free cells can continue at the
    // start.
    at = at + 1 == c.cells.size() ? 0 : at + 1;
    cell.result_set = result_set;
    cell.column_index = static_cast<std::int64_t>(column);
    const auto length = static_cast<std::int32_t>(read_be32(values));
    values += 4;
    store_value(c, cell, reinterpret_cast<const char*>(values), length);
    // A NULL (-1) or empty value has no bytes to skip.
    if (length > 0) values += length;
  }
  // The whole row becomes readable at once, after all its columns are stored.
  c.used += columns;
}

int cache_column_in_place(result_cache& c, std::int64_t column_index, const char* data,
                          std::int64_t length, std::int64_t result_set,
                          std::shared_ptr<const void> block) {
  // A NULL takes the copying path, since there is nothing to view. Otherwise the cell keeps a
  // reference to the block, so `data` stays valid for as long as the cell holds it.
  if (length < -1 || (length > 0 && data == nullptr)) return 0;
  if (c.ring_needs_allocation) return 1;  // the reply was discarded: drop the value
  if (length < 0) return cache_column(c, column_index, nullptr, -1, result_set);
  cache_cell& cell = next_cell(c, column_index, result_set);
  cell.block = std::move(block);
  cell.in_block = data;
  cell.length = static_cast<std::int64_t>(
      kept_value_length(c, data, static_cast<std::size_t>(length), column_index, result_set));
  ++c.used;
  return 1;
}

void set_number_of_rows_returned_from_sql_command_response(my_connection* conn, std::int64_t n) {
  if (result_cache* c = cache_of(conn)) c->rows_affected = n;
}

void set_number_of_rows_returned_from_sql_command_response(result_cache& c, std::int64_t n) {
  c.rows_affected = n;
}

// --- reading --------------------------------------------------------------------------------

std::int64_t get_number_of_rows_returned_from_sql_command_response(const my_connection* conn) {
  // 0 without a protocol state.
  const result_cache* c = cache_of(conn);
  return c != nullptr ? c->rows_affected : 0;
}

const column_description* get_column_description(const my_connection* conn,
                                                 std::int64_t column_number,
                                                 std::int64_t result_set) {
  const result_cache* c = cache_of(conn);
  if (c == nullptr) return nullptr;
  // The positional lookup covers descriptions stored in arrival order; the linear search below
  // finds any others.
  if (const column_description* d = description_at(*c, column_number, result_set)) return d;
  // Descriptions not laid out in arrival order (set without their RowDescription): search.
  for (const auto& d : c->descriptions)
    if (d.result_set == result_set && d.column_number == column_number) return &d;
  return nullptr;
}

// `n` counts result sets from 1. Returns 0 with *count untouched for a null pointer, a missing
// state or an out-of-range set, and 1 with the count otherwise.
int get_num_columns_in_result_set(const my_connection* conn, std::int64_t* count, std::int64_t n) {
  const result_cache* c = cache_of(conn);
  if (c == nullptr || count == nullptr || n < 1 ||
      static_cast<std::size_t>(n) > c->columns_per_result_set.size())
    return 0;
  *count = c->columns_per_result_set[static_cast<std::size_t>(n - 1)];
  return 1;
}

std::int64_t get_num_result_sets(const my_connection* conn) {
  const result_cache* c = cache_of(conn);
  return c != nullptr ? c->result_set_count : 0;
}

std::int64_t increase_num_result_sets(my_connection* conn) {
  result_cache* c = cache_of(conn);
  // Returns the new count, or 0 when there is no protocol state.
  return c != nullptr ? ++c->result_set_count : 0;
}

std::int64_t increase_num_result_sets(result_cache& c) { return ++c.result_set_count; }

void reset_num_result_sets(my_connection* conn) {
  // With the count at 0, the next prepare_to_cache_rows_with_num_columns treats its result set as
  // 1 and clears the cache.
  if (result_cache* c = cache_of(conn)) c->result_set_count = 0;
}

bool cache_has_data(const my_connection* conn) {
  const result_cache* c = cache_of(conn);
  return c != nullptr && c->used != 0;
}

// The oldest unread cell sits at read_index. The pointer is good until more values are cached,
// because growing the ring can move its cells.
const cache_cell* peek_cache(const my_connection* conn) {
  const result_cache* c = cache_of(conn);
  if (c == nullptr || c->used == 0) return nullptr;
  return &c->cells[c->read_index];
}

void pop_cache(my_connection* conn) {
  result_cache* c = cache_of(conn);
  // Does nothing when no value is unread.
  if (c == nullptr || c->used == 0) return;
  pop_cell(*c);
}

void free_postgres_data(my_connection* conn) {
  result_cache* c = cache_of(conn);
  // Until the next prepare_to_cache_rows_with_num_columns, ring_needs_allocation makes
  // cache_column, cache_row and cache_column_in_place drop what they are given. A result-set count
  // of 0 makes that prepare call start a new reply.
  if (c == nullptr) return;
  trace(conn, LOG_DETAIL, "free_postgres_data() enter");
  // The cells and their buffers stay for the next reply; only the indexes go back.
  drop_unread(*c);
  c->ring_needs_allocation = true;
  c->descriptions.clear();
  c->first_description.clear();
  c->columns_per_result_set.clear();
  c->result_set_count = 0;
  trace(conn, LOG_DETAIL, "free_postgres_data() leave");
}


// --- values parked per connection -------------------------------------------------------------

void set_defered_auto_commit_value(my_connection* conn, std::int32_t value) {
  // The value and the flag saying it was requested are set together; nothing here clears the flag.
  if (result_cache* c = cache_of(conn)) {
    c->deferred_autocommit = value;
    c->deferred_autocommit_requested = true;
  }
}

std::int32_t get_defered_auto_commit_value(const my_connection* conn) {
  // The getters return 0 or false when there is no protocol state, the same as when nothing was
  // requested.
  const result_cache* c = cache_of(conn);
  return c != nullptr ? c->deferred_autocommit : 0;
}

bool get_is_defered_auto_commit_request(const my_connection* conn) {
  const result_cache* c = cache_of(conn);
  return c != nullptr && c->deferred_autocommit_requested;
}

void set_defered_tx_isolation_value(my_connection* conn, std::int32_t value) {
  if (result_cache* c = cache_of(conn)) {
    c->deferred_isolation = value;
    c->deferred_isolation_requested = true;
  }
}

std::int32_t get_defered_tx_isolation_value(const my_connection* conn) {
  const result_cache* c = cache_of(conn);
  return c != nullptr ? c->deferred_isolation : 0;
}

bool get_is_defered_tx_isolation_request(const my_connection* conn) {
  const result_cache* c = cache_of(conn);
  return c != nullptr && c->deferred_isolation_requested;
}
