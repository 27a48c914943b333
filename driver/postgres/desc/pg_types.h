// The PostgreSQL types the driver knows: their OIDs, the server's names for them, and the facts
// from which a column of each type is described to ODBC (the type mapping reads them).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

// The OIDs of the server's built-in types that the driver names in its code. They never change.
namespace pg_oid {
inline constexpr std::uint32_t bool_ = 16;
inline constexpr std::uint32_t bytea = 17;
inline constexpr std::uint32_t char_ = 18;
inline constexpr std::uint32_t name = 19;
inline constexpr std::uint32_t int8 = 20;
inline constexpr std::uint32_t int2 = 21;
inline constexpr std::uint32_t int4 = 23;
inline constexpr std::uint32_t text = 25;
inline constexpr std::uint32_t oid = 26;
inline constexpr std::uint32_t tid = 27;
inline constexpr std::uint32_t xid = 28;
inline constexpr std::uint32_t cid = 29;
inline constexpr std::uint32_t json = 114;
inline constexpr std::uint32_t xml = 142;
inline constexpr std::uint32_t float4 = 700;
inline constexpr std::uint32_t float8 = 701;
inline constexpr std::uint32_t abstime = 702;
inline constexpr std::uint32_t unknown = 705;
inline constexpr std::uint32_t money = 790;
inline constexpr std::uint32_t char_array = 1002;
inline constexpr std::uint32_t name_array = 1003;
inline constexpr std::uint32_t int2_array = 1005;
inline constexpr std::uint32_t text_array = 1009;
inline constexpr std::uint32_t bpchar_array = 1014;
inline constexpr std::uint32_t bpchar = 1042;
inline constexpr std::uint32_t varchar = 1043;
inline constexpr std::uint32_t date = 1082;
inline constexpr std::uint32_t time = 1083;
inline constexpr std::uint32_t timestamp = 1114;
inline constexpr std::uint32_t timestamptz = 1184;
inline constexpr std::uint32_t interval = 1186;
inline constexpr std::uint32_t legacy_timestamp = 1296;
inline constexpr std::uint32_t bit = 1560;
inline constexpr std::uint32_t varbit = 1562;
inline constexpr std::uint32_t numeric = 1700;
inline constexpr std::uint32_t void_ = 2278;
inline constexpr std::uint32_t uuid = 2950;
inline constexpr std::uint32_t pg_lsn = 3220;
inline constexpr std::uint32_t tsvector = 3614;
inline constexpr std::uint32_t jsonb = 3802;
}  // namespace pg_oid

// How a column of a type is described; the rules other than `fixed` depend on the column's
// type modifier or size, or on the connection's settings.
enum class pg_rule : std::uint8_t {
  other,          // text of the declared length (or 255), else undeclared text
  fixed,          // the entry's SQL type and sizes
  boolean,        // TINYINT 0/1, or a one-character VARCHAR with BoolsAsChar
  bytea,          // LONGVARBINARY, or bounded (VAR)BINARY/CHAR with the disguise settings
  money,          // VARCHAR, or NUMERIC(19,2) with MoneyAsNumeric
  date,           // DATE, or VARCHAR with the old date setting
  time,           // TIME with the modifier's fraction digits, or VARCHAR with the old date setting
  timestamp,      // TIMESTAMP with six fraction digits
  numeric,        // NUMERIC with the modifier's precision and scale
  declared_text,  // the entry's SQL type with the declared length, else undeclared text
  long_text,      // undeclared text
  bit_string,     // the entry's SQL type with the modifier as length, else undeclared text
  abstime,        // VARCHAR of 26 characters whose length is the column's type size
  unknown,        // VARCHAR of the type size, else of the declared length, else of 255
  reference,      // a reg* type: an OID shown as a name, VARCHAR of 1024
};

// The sizes undeclared text takes when a disguise setting describes it as bounded: `bounded`
// keeps the byte length apart from the character length, `whole` gives one size for all.
enum class pg_long_form : std::uint8_t { bounded, whole };

struct pg_sizes {
  std::int32_t display = 0, precision = 0, length = 0, octet = 0;
};

// What SQLGetTypeInfo tells of a type offered for CREATE TABLE, beyond how a column of it is
// described (sizes, SQL type codes and literal affixes come from the mapping, so that they
// agree with SQLDescribeCol and SQLColAttribute and follow the connection's settings).
struct pg_offer {
  const char* local_name;         // LOCAL_TYPE_NAME: the name the server shows for the type
  std::int32_t widest = -1;       // the type modifier of its widest column (-1: none)
  std::int32_t narrowest = -1;    // and of the column with the fewest decimals
  const char* create_params = nullptr;
  // The SQL type this server type is the closest match for: other server types described as
  // that SQL type come after it.
  SQLSMALLINT closest_for = 0;
  bool case_sensitive = false;    // text compared with its case (for character types only)
  SQLSMALLINT searchable = SQL_PRED_BASIC;
  bool is_unsigned = false;       // for numeric types only
  bool fixed_prec_scale = false;  // (money) for numeric types only
  const char* serial_name = nullptr;  // the auto-incrementing form of an integer type
};

struct pg_type {
  std::uint32_t oid;
  const char* name;                 // pg_type.typname: "int4", "_int4", "timestamptz"
  std::int16_t typlen = -1;         // the fixed size given for the driver's own result columns
  pg_rule rule = pg_rule::other;
  SQLSMALLINT sql_type = 0;         // fixed, declared_text, bit_string
  pg_long_form long_form = pg_long_form::whole;  // declared_text, long_text
  pg_sizes sizes{};                 // fixed
  std::int8_t radix = 0;            // fixed: 10 counts decimal digits, 2 bits
  bool is_unsigned = false;         // fixed
  SQLSMALLINT searchable = 0;       // fixed: 0 leaves the record's value
  bool quoted = true;               // literals are written between single quotes
  const pg_offer* offer = nullptr;  // offered by SQLGetTypeInfo
};

// The entry of a type built into the server (or one the mapping names, such as the pseudo-types
// void and unknown); null for a type that a database adds (an enum, a domain, a composite type,
// an extension's type).
const pg_type* find_pg_type(std::uint32_t oid);
