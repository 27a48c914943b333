#include "driver_result.h"

#include <utility>

#include "handles.h"
#include "pg_types.h"
#include "postgres_stmt.h"

namespace {

// The size the server gives values of a fixed-size type (-1: variable).
std::int64_t type_size_of(std::uint32_t oid) {
  const pg_type* t = find_pg_type(oid);
  return t != nullptr ? t->typlen : -1;
}

}  // namespace

void set_driver_result(my_statement* stmt, const std::vector<driver_column>& columns,
                       std::vector<driver_row> rows) {
  claim_connection(stmt);
  my_close_stmt(stmt, 0);
  // The statement's result is no longer that of a text: none is prepared, and no text tells
  // which table the columns come from.
  stmt->prepared = 0;
  stmt->sql_text.reset();
  stmt->sql_utf8.clear();
  stmt->found_param_count = 0;
  stmt->call_escape = 0;
  // The description a RowDescription of these columns would give, kept as a set-aside reply's.
  stmt->saved_descriptions.clear();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    column_description d;
    d.result_set = 1;
    d.column_number = static_cast<std::int64_t>(i) + 1;
    d.name = columns[i].name;
    d.type_oid = columns[i].type_oid;
    d.type_modifier = columns[i].type_modifier;
    d.type_size = type_size_of(columns[i].type_oid);
    stmt->saved_descriptions.push_back(std::move(d));
  }
  stmt->saved_result_set_count = 1;
  stmt->descriptions_saved = true;
  stmt->data_list.clear();
  for (driver_row& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      row_value& v = stmt->data_list.emplace_back();
      v.result_set = 1;
      v.size = -1;
      if (i < row.size() && row[i]) {
        v.size = static_cast<std::int64_t>(row[i]->size());
        v.bytes = std::move(*row[i]);
      }
    }
    row = driver_row();  // each row's storage goes back as soon as its values are moved
  }
  describe_result_set(stmt, 1);
  stmt->row_count_set = 1;
  stmt->row_count = -1;
  stmt->more_results = 1;
  stmt->data_waiting = 1;
  stmt->executed = 1;
}
