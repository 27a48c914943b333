// The per-connection result cache: the column descriptions of every result set of the current
// reply, a ring of row values that the message loop fills and the row pipeline drains, the
// rows-affected count and the result-set counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "column_description.h"
#include "odbc.h"

struct my_connection;
struct my_statement;


struct cache_cell {
  std::int64_t result_set = 0;
  std::int64_t column_index = 0;  // from 0 within the row
  std::int64_t length = -1;       // byte count of the value; -1: NULL
  // the value (empty for NULL; NUL-terminated either way); its buffer is reused from row to
  // row, or traded for the buffer of the statement's storage the value is taken into
  std::string data;
  // A value of a large row is not copied: it is viewed in the row's message block, which
  // `block` keeps alive while the cell holds it (then `data` is unused).
  std::shared_ptr<const void> block;
  const char* in_block = nullptr;

  // The value's bytes (empty for NULL), wherever they are held.
  std::string_view bytes() const {
    const std::size_t n = length < 0 ? 0 : static_cast<std::size_t>(length);
    return {block ? in_block : data.data(), n};
  }
};

// Cells in a new ring; the ring grows (keeping order) instead of overwriting an unread cell.
// A streaming fetch holds about one row at a time, so a small ring, reused round and round,
// stays in the processor's first-level cache with the value buffers its cells own.
inline constexpr std::size_t result_cache_initial_cells = 64;
// The longest column name kept (the server sends at most 63 bytes).
inline constexpr std::size_t column_name_limit = 135;
// Type OID of blank-padded character columns, whose trailing blanks are trimmed.
inline constexpr std::uint32_t bpchar_type_oid = 1042;

struct result_cache {
  std::int64_t result_set_count = 0;
  std::vector<std::int64_t> columns_per_result_set;
  // index in `descriptions` of each result set's first description, by result set - 1
  std::vector<std::size_t> first_description;
  std::vector<column_description> descriptions;

  // ring of cells: [read_index, read_index + used) are unread, wrapping at cells.size();
  // it grows instead of ever overwriting an unread cell
  std::vector<cache_cell> cells;
  std::size_t read_index = 0;
  std::size_t used = 0;
  // no ring for the current reply (new connection, or freed): values are dropped until the
  // next RowDescription; the cells themselves are kept for the connection's life
  bool ring_needs_allocation = true;

  std::int64_t rows_affected = 0;


  std::int32_t deferred_autocommit = 0;
  bool deferred_autocommit_requested = false;
  std::int32_t deferred_isolation = 0;
  bool deferred_isolation_requested = false;
};

// The ring position of the k-th unread cell (k below the ring's size): a wrap, not a division.
inline std::size_t ring_index(const result_cache& c, std::size_t k) {
  const std::size_t i = c.read_index + k;
  return i >= c.cells.size() ? i - c.cells.size() : i;
}

// Drops the first unread cell, and the message block it may view.
inline void pop_cell(result_cache& c) {
  cache_cell& cell = c.cells[c.read_index];
  if (cell.block) cell.block.reset();
  c.read_index = c.read_index + 1 == c.cells.size() ? 0 : c.read_index + 1;
  --c.used;
}

// --- filling (called by the message loop) ---------------------------------------------------
// Each comes in two forms: on the cache itself (the message loop), and on a connection's cache.
int prepare_to_cache_rows_with_num_columns(result_cache& c, std::int64_t n);
int set_column_description(result_cache& c, std::int64_t column_number, std::uint32_t type_oid,
                           std::int64_t type_size, std::string_view name, std::int32_t type_modifier,
                           std::int64_t result_set, std::uint32_t table_oid = 0, std::int16_t table_column = 0);
int cache_column(result_cache& c, std::int64_t column_index, const char* data, std::int64_t length,
                 std::int64_t result_set);
// Every value of one DataRow whose length words were checked against the message:
// `values` points at the first value's length word and the row holds `columns` values. The
// same as cache_column for each, in one pass.
void cache_row(result_cache& c, const unsigned char* values, std::size_t columns,
               std::int64_t result_set);
// kept_value_length for a value that ends in a byte at most ' ': its column's type decides.
std::size_t trimmed_value_length(const result_cache& c, const char* data, std::size_t n,
                                 std::int64_t column_index, std::int64_t result_set);
// The number of bytes of a value of column `column_index` (from 0) that are kept: a
// blank-padded character value loses its trailing white space. Only a value that ends in
// white space (every such byte is at most ' ') can lose any; only then is its column's type
// looked up.
inline std::size_t kept_value_length(const result_cache& c, const char* data, std::size_t n,
                                     std::int64_t column_index, std::int64_t result_set) {
  if (n < 2 || static_cast<unsigned char>(data[n - 1]) > ' ') return n;
  return trimmed_value_length(c, data, n, column_index, result_set);
}
// One DataRow value viewed in place in `block`, which the cell keeps alive until the value is
// taken or dropped.
int cache_column_in_place(result_cache& c, std::int64_t column_index, const char* data,
                          std::int64_t length, std::int64_t result_set,
                          std::shared_ptr<const void> block);
void set_number_of_rows_returned_from_sql_command_response(result_cache& c, std::int64_t n);
std::int64_t increase_num_result_sets(result_cache& c);
int prepare_to_cache_rows_with_num_columns(my_connection* conn, std::int64_t n);
// table_oid and table_column name the table column the values come from (0: computed).
int set_column_description(my_connection* conn, std::int64_t column_number, std::uint32_t type_oid,
                           std::int64_t type_size, std::string_view name,
                           std::int32_t type_modifier, std::int64_t result_set,
                           std::uint32_t table_oid = 0, std::int16_t table_column = 0);
// One DataRow value; data is null for SQL NULL (length -1).
int cache_column(my_connection* conn, std::int64_t column_index, const char* data,
                 std::int64_t length, std::int64_t result_set);
void set_number_of_rows_returned_from_sql_command_response(my_connection* conn, std::int64_t n);

// --- reading --------------------------------------------------------------------------------
std::int64_t get_number_of_rows_returned_from_sql_command_response(const my_connection* conn);
const column_description* get_column_description(const my_connection* conn,
                                                 std::int64_t column_number,
                                                 std::int64_t result_set);
int get_num_columns_in_result_set(const my_connection* conn, std::int64_t* count, std::int64_t n);
std::int64_t get_num_result_sets(const my_connection* conn);
// Counts a RowDescription (before prepare_to_cache_rows_with_num_columns); returns the new count.
std::int64_t increase_num_result_sets(my_connection* conn);
void reset_num_result_sets(my_connection* conn);
bool cache_has_data(const my_connection* conn);
// The next unread value (each tagged with its result set), or null when the ring is empty. It
// stays valid until pop_cache or until the next message is read.
const cache_cell* peek_cache(const my_connection* conn);
// Drops the value peek_cache handed out.
void pop_cache(my_connection* conn);
void free_postgres_data(my_connection* conn);



void set_defered_auto_commit_value(my_connection* conn, std::int32_t value);
std::int32_t get_defered_auto_commit_value(const my_connection* conn);
bool get_is_defered_auto_commit_request(const my_connection* conn);
void set_defered_tx_isolation_value(my_connection* conn, std::int32_t value);
std::int32_t get_defered_tx_isolation_value(const my_connection* conn);
bool get_is_defered_tx_isolation_request(const my_connection* conn);
