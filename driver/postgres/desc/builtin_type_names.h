// The names of the server's built-in types by OID.
#pragma once

#include <cstdint>

// pg_type.typname of a type built into the server ("int4", "_int4", "point"); null for an OID
// of a type that a database adds (an enum, a domain, a composite type, an extension's type).
const char* builtin_type_name(std::uint32_t oid);
