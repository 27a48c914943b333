// One diagnostic record of a handle.
#pragma once

#include <cstdint>

#include "my_string.h"

struct diag_record {
  std::int32_t native = 0;
  my_string sqlstate;  // five units
  my_string message;   // the full text, prefix included
  std::int64_t row_number = 0;
  std::int64_t column_number = -1;
};
