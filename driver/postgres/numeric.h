// Decimal text to SQL_NUMERIC_STRUCT, the form ODBC hands exact numbers to applications in.
#pragma once

#include <string_view>

#include "odbc.h"

// Reads `text` (optional leading spaces, an optional sign, decimal digits with at most one
// point, nothing else) into `out`: precision as given, scale = `scale` plus the number of
// digits after the point, sign 1 for positive (and zero) or 0 for negative, and the magnitude
// as an unsigned 128-bit integer, least significant byte first.
// Returns 0; -1 when the text is not of that form; -2 when the magnitude needs more than 128
// bits or the scale does not fit its signed byte. `out` is left untouched on failure.
int string_to_numeric(std::string_view text, SQL_NUMERIC_STRUCT& out, int precision, int scale);
