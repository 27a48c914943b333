// Where the application keeps the values of its bound parameters, and what a parameter row's
// value is: the address rules of column-wise and row-wise binding with bind offsets, NULL,
// lengths, and values that come at execution.
#pragma once

#include "handles.h"
#include "odbc.h"

// SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC(n).
bool is_data_at_exec(SQLLEN indicator);
// Whether the parameter's value is sent (input and input/output parameters).
bool sends_value(const desc_field& rec);
// Whether the parameter receives a value (output and input/output parameters).
bool receives_value(const desc_field& rec);
bool is_character(SQLSMALLINT c_type);
bool is_wide(SQLSMALLINT c_type);
// The size of a value of a fixed-size C type (a number, date, time, GUID ...); 0 for character
// and binary data, whose values have lengths of their own.
SQLLEN c_type_size(SQLSMALLINT c_type);
// Character and binary C types: their values have a length of their own.
bool is_variable_size(SQLSMALLINT c_type);
// Bytes bound as binary SQL data are bytea to the server: an untyped literal would be taken
// for text wherever the statement does not say otherwise.
bool is_binary_sql_type(const desc_field& rec);
// The server type a parameter is declared with when its statement is prepared, from the SQL
// type the application bound: character data is "unknown", its type inferred from where the
// marker stands (as for a literal); numbers, dates, times, booleans, GUIDs and binary data
// keep the kind of value the application said it sends, so that 2.5 stays 2.5 where the
// statement would have taken an integer, as the same value written as a literal would.
const char* declared_server_type(const desc_field& rec);

// Where the value of one parameter row lives, by the binding's layout: column-wise arrays step
// by the element size (the buffer length for character and binary data, the type's size for
// the others) and by SQLLEN for the length arrays; row-wise binding steps by the row size;
// the bind offset moves everything. A row the application packs puts the lengths at any
// address: they are read and written through read_unaligned and write_unaligned only.
struct value_place {
  const char* data = nullptr;
  SQLLEN* indicator = nullptr;
  SQLLEN* octet_length = nullptr;
};
value_place place_of(const my_descriptor& apd, const desc_field& rec, SQLULEN row);

enum class value_kind { null, data, at_execution, bad_length };

struct param_value {
  value_kind kind = value_kind::null;
  const void* data = nullptr;
  SQLLEN length = 0;
};

// The value of one parameter in one parameter row. NULL only for SQL_NULL_DATA or a null data
// pointer. Without a length, character data is measured to its terminator, binary data by its
// buffer length; a negative length that means nothing is bad_length.
param_value value_of(const my_descriptor& apd, const desc_field& rec, SQLULEN row);

// Whether the operation array tells to skip the row (SQL_PARAM_IGNORE).
bool row_ignored(const my_descriptor& apd, SQLULEN row);
