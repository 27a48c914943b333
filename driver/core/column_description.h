// The description of one result column as the server sent it (RowDescription).
#pragma once

#include <cstdint>
#include <string>

struct column_description {
  std::int64_t result_set = 0;
  std::int64_t type_size = 0;
  std::int64_t column_number = 0;  // from 1 within its result set
  std::string name;
  std::uint32_t type_oid = 0;
  std::int32_t type_modifier = -1;
  // The table column the value comes from: the table's OID and the column's attribute number,
  // both 0 for a computed column.
  std::uint32_t table_oid = 0;
  std::int16_t table_column = 0;
};
