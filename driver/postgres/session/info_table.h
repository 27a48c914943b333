// The answers of SQLGetInfo that are the same for every connection: what this driver does and
// what PostgreSQL's SQL accepts.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "odbc.h"

// One answer: text (UTF-8), a 16-bit or a 32-bit integer, as ODBC types the information.
using info_value = std::variant<std::string_view, SQLUSMALLINT, SQLUINTEGER>;

// The fixed answer for `type`; none for a type whose answer comes from the connection or that
// the driver does not know.
std::optional<info_value> constant_info(SQLUSMALLINT type);

// The ODBC 2 number of SQL_OJ_CAPABILITIES, which ODBC 2 applications still ask.
inline constexpr SQLUSMALLINT odbc2_oj_capabilities = 65003;
