// Output parameters: the values a call returns for its output and input/output parameters
// (and a {?= call}'s result) arrive as the columns of its result's first row.
#pragma once

#include "odbc.h"

struct my_statement;

// Stores the first row's columns, in order, into the buffers of the statement's output and
// input/output parameters, converted to their C types; the result is then closed.
SQLRETURN deliver_output_parameters(my_statement* stmt);
