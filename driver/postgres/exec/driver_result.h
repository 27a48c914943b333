// Results the driver builds itself (type information, catalog answers assembled from several
// queries): given the columns as the server would describe them and the rows as text, the
// statement reads them exactly like a server reply whose rows were set aside, with the same
// description, fetch, scrolling, conversions and SQLGetData in pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pg_types.h"

struct my_statement;

struct driver_column {
  std::string name;
  std::uint32_t type_oid = pg_oid::text;  // a PostgreSQL type (pg_types.h)
  std::int32_t type_modifier = -1;   // as the server sends it (varchar(n): n + 4)
};

// A value in its text form, as the server would send it; nullopt is NULL.
using driver_row = std::vector<std::optional<std::string>>;

// Makes the rows the statement's result (its previous cursor is closed first, and the text it
// executed or prepared is forgotten: nothing describes the rows but the columns). Every row has
// one value per column. The values are moved into the statement.
void set_driver_result(my_statement* stmt, const std::vector<driver_column>& columns,
                       std::vector<driver_row> rows);
