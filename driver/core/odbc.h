// The ODBC headers of the driver manager, in one place.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqltypes.h>
#include <sqlucode.h>

// unixODBC's SQLWCHAR; an application of another driver manager may use other wide units
// (see app_wide_size).
static_assert(sizeof(SQLWCHAR) == 2, "the driver expects 2-byte SQLWCHAR");
static_assert(sizeof(SQLLEN) == 8, "the driver expects 8-byte SQLLEN");
