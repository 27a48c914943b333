// The answer of the connect entry points while this build cannot reach a server yet.
#pragma once

#include "odbc.h"

SQLRETURN refuse_connect(SQLHDBC handle, const char* entry_name);
