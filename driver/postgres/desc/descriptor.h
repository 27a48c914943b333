// Descriptor records: growing and shrinking the record array, filling IRD records from the
// server's column descriptions (the type mapping), keeping the type fields of a record
// consistent, and the C/SQL type codes the driver accepts.
#pragma once

#include <cstdint>

#include "handles.h"

// Replaces every record with n fresh ones (count = n).
void new_descriptor_fields(my_descriptor* desc, std::int32_t n);
// Number of records the application sees (visible_count once described, else count).
inline std::int32_t get_field_count(const my_descriptor* desc) {
  if (desc->described != 0 && desc->visible_count < desc->count()) return desc->visible_count;
  return desc->count();
}
// Grows to at least n records (1), or 0 when memory ran out.
int expand_desc(my_descriptor* desc, std::int32_t n);
// Shrinks to n records when there are more (1), or 0 when memory ran out.
int contract_desc(my_descriptor* desc, std::int32_t n);
// Copies one record's description into another (names duplicated).
void my_copy_desc(const desc_field& source, desc_field& target);

// Fills record `index` (0-based) of `desc` from one column description. Strings may be null.
void setup_descriptor_fields(my_statement* stmt, my_descriptor* desc, std::int32_t index,
                             const my_string* catalog_name, const my_string* schema_name,
                             const my_string* table_name, const my_string* base_table_name,
                             const my_string* column_name, const my_string* base_column_name,
                             std::int32_t origin, std::int64_t type_size, std::uint32_t type_oid,
                             std::int32_t flags, std::int32_t unused, std::int32_t type_modifier);

// Fills the type fields of a record from a server type alone (a parameter's, say), as a
// result column of that type would be described; `type_size` is the type's pg_type.typlen
// when known (a column description carries it), -1 otherwise.
void describe_server_type(desc_field& r, const my_connection& conn, std::uint32_t type_oid,
                          std::int32_t type_modifier = -1, std::int64_t type_size = -1);

// Keeps type, concise_type and datetime_interval_code consistent after one of them was set
// (mode 0: concise_type, 1: interval code, 2: type). 0, or -1 with a diagnostic on `handle`.
int my_update_desc_type(handle_header* handle, desc_field& record, int mode);
// The ODBC consistency check of a record: 0, or -1 with HY021 on `handle`.
int my_perform_consistency_checks(handle_header* handle, const desc_field& record);
// The C type that SQL_C_DEFAULT stands for with a column of this SQL type.
std::int32_t my_map_default(std::int32_t sql_type, int numeric_as_text);
bool my_c_type_check(std::int32_t c_type);
bool my_sql_type_check(std::int32_t sql_type);
// The bookmark record templates.
