// Descriptor records: the record array, the mapping of PostgreSQL column types to ODBC types,
// the type fields of application and implementation records, and the accepted type codes.
#include "descriptor.h"

#include <algorithm>
#include <new>
#include <optional>

#include "diag.h"
#include "my_string.h"
#include "pg_types.h"

namespace {

// --- record helpers -------------------------------------------------------------------------

my_string_ptr text(const char* s) { return my_create_string_from_cstr(s); }

my_string_ptr copy_of(const my_string* s) {
  return s != nullptr ? my_string_duplicate(s) : nullptr;
}

void clear_type_texts(desc_field& r) {
  r.literal_prefix.reset();
  r.literal_suffix.reset();
  r.local_type_name.reset();
  r.type_name.reset();
}

void set_sizes(desc_field& r, std::int64_t display, std::int64_t precision, std::int64_t length,
               std::int64_t octet) {
  r.display_size = static_cast<SQLLEN>(display);
  r.precision = static_cast<std::int32_t>(precision);
  r.length = static_cast<SQLULEN>(length);
  r.octet_length = static_cast<SQLLEN>(octet);
}

void set_all_sizes(desc_field& r, std::int64_t n) { set_sizes(r, n, n, n, n); }

void set_types(desc_field& r, std::int32_t concise, std::int32_t type, std::int32_t code = 0) {
  r.concise_type = concise;
  r.type = type;
  r.datetime_interval_code = code;
}

// The type's name is the server's own (pg_type.typname), as SQLColumns and SQLGetTypeInfo
// give it and as CREATE TABLE takes it: "int4", "bool", "_int4", "timestamptz".
void set_name(desc_field& r, const char* server_name) {
  r.local_type_name = text(server_name);
  r.type_name = text(server_name);
}

void quote(desc_field& r) {
  r.literal_prefix = text("'");
  r.literal_suffix = text("'");
}

void literal(desc_field& r, const char* prefix, const char* suffix) {
  r.literal_prefix = text(prefix);
  r.literal_suffix = text(suffix);
}

// --- the size rules of the type mapping -----------------------------------------------------

constexpr std::int64_t long_size = 2147483647;

// The length a column declares through its type size or its type modifier. A negative type
// size (-1 varlena, -2 C string) declares nothing.
std::optional<std::int64_t> declared_size(std::int64_t type_size, std::int32_t modifier) {
  if (type_size >= 0) return type_size;
  if (modifier >= 5) return modifier - 4;
  return std::nullopt;
}

// The type size, else the modifier's length, else 255.
std::int64_t size_or_255(std::int64_t type_size, std::int32_t modifier) {
  return declared_size(type_size, modifier).value_or(255);
}

// The text length of a type the mapping does not know: a type modifier of 5 or more declares
// it as for varchar. A fixed type size is the size of the binary value, not of its text (a
// 6-byte macaddr reads "08:00:2b:01:02:03"); every fixed-size server type writes well under
// 255 characters.
std::optional<std::int64_t> text_length_of_other_type(std::int64_t type_size,
                                                      std::int32_t modifier) {
  if (type_size < 0 && modifier >= 5) return modifier - 4;
  if (type_size >= 0) return 255;
  return std::nullopt;
}

// Long text the application may still bind as a bounded string: `bounded` keeps the byte length
// apart from the character length, `whole` gives one size for all.
void long_form(desc_field& r, const my_connection& c, pg_long_form form) {
  if (form == pg_long_form::whole)
    set_all_sizes(r, c.settings.limit_long >= 1 ? c.settings.limit_long : long_size);
  else if (c.settings.limit_long >= 1)
    set_all_sizes(r, c.settings.limit_long);
  else
    set_sizes(r, 1073741823, 1073741823, 1073741823, 2147483646);
}

// Character columns without a declared length: the disguise settings decide between VARCHAR,
// WVARCHAR and LONGVARCHAR.
void undeclared_text(desc_field& r, const my_connection& c, pg_long_form form) {
  if (c.settings.disguise_long != 0) {
    set_types(r, SQL_VARCHAR, SQL_VARCHAR);
    long_form(r, c, form);
  } else if (c.settings.disguise_wlong != 0) {
    set_types(r, SQL_WVARCHAR, SQL_WVARCHAR);
    long_form(r, c, form);
  } else {
    set_types(r, SQL_LONGVARCHAR, SQL_LONGVARCHAR);
    set_all_sizes(r, long_size);
  }
}

// The reg* types: an OID given and shown as the name of what it refers to ("pg_class",
// "integer", "sum(integer)"). A qualified name with both parts quoted takes 257 characters;
// a function or operator with its argument types takes more, and 1024 leaves room for those.
constexpr std::int64_t reference_text_length = 1024;

// --- the rules of the type mapping ----------------------------------------------------------

void map_fixed(desc_field& r, const pg_type& t) {
  set_types(r, t.sql_type, t.sql_type);
  set_sizes(r, t.sizes.display, t.sizes.precision, t.sizes.length, t.sizes.octet);
  if (t.radix != 0) r.num_prec_radix = t.radix;
  if (t.is_unsigned) r.unsigned_ = SQL_TRUE;
  if (t.searchable != 0) r.searchable = t.searchable;
}

void map_bool(desc_field& r, const my_connection& c) {
  if (c.settings.old_bool != 0) {
    set_types(r, SQL_VARCHAR, SQL_VARCHAR);
    set_sizes(r, 1, 1, 1, 1);
  } else {
    set_types(r, SQL_TINYINT, SQL_TINYINT);
    set_sizes(r, 4, 3, 3, 1);
    r.num_prec_radix = 10;
  }
}

void map_bytea(desc_field& r, const my_connection& c) {
  const bool disguised = c.settings.disguise_long != 0 || c.settings.disguise_wlong != 0;
  if (disguised) {
    const std::int32_t t = c.settings.disguise_bytea != 0 ? SQL_VARCHAR : SQL_VARBINARY;
    set_types(r, t, t);
    long_form(r, c, pg_long_form::bounded);
  } else {
    const std::int32_t t = c.settings.disguise_bytea != 0 ? SQL_LONGVARCHAR : SQL_LONGVARBINARY;
    set_types(r, t, t);
    set_all_sizes(r, long_size);
  }
}

void map_money(desc_field& r, const my_connection& c) {
  if (c.settings.money_as_numeric != 0) {
    set_types(r, SQL_NUMERIC, SQL_NUMERIC);
    set_sizes(r, 22, 19, 22, 19);
    r.scale = 2;
    r.num_prec_radix = 10;
    r.searchable = SQL_ALL_EXCEPT_LIKE;
  } else {
    set_types(r, SQL_VARCHAR, SQL_VARCHAR);
    // "-$92,233,720,368,547,758.08" is 27; a locale's currency symbol may take more bytes
    set_all_sizes(r, 32);
  }
}

// A date or time as text, with the old date setting.
void map_old_date(desc_field& r) {
  set_types(r, SQL_VARCHAR, SQL_VARCHAR);
  set_sizes(r, 255, 255, 1, 255);
}

void map_date(desc_field& r, bool odbc2) {
  set_types(r, odbc2 ? SQL_DATE : SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE);
  set_sizes(r, 10, 0, 6, 6);
  literal(r, "{d '", "'}");
}

void map_time(desc_field& r, bool odbc2, std::int32_t modifier) {
  // HH:MM:SS and, unless the column has no fraction, the point and up to six digits.
  const std::int64_t digits = modifier >= 0 ? std::min<std::int64_t>(modifier, 6) : 6;
  const std::int64_t width = digits > 0 ? 9 + digits : 8;
  set_types(r, odbc2 ? SQL_TIME : SQL_TYPE_TIME, SQL_DATETIME, SQL_CODE_TIME);
  set_sizes(r, width, digits, width, 6);
  r.scale = static_cast<std::int32_t>(digits);
  literal(r, "{t '", "'}");
}

void map_timestamp(desc_field& r, bool odbc2) {
  set_types(r, odbc2 ? SQL_TIMESTAMP : SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP);
  set_sizes(r, 26, 6, 26, 16);
  r.scale = 6;
  r.datetime_interval_precision = 6;
  literal(r, "{ts '", "'}");
}

// How a numeric without a type modifier is described. The server takes up to 131072 digits
// before the point and 16383 after it, which no client sizes a buffer for: it is described as
// the widest numeric an SQL_NUMERIC_STRUCT carries, with six decimals. A longer value still
// arrives whole through SQLGetData as text, and a bound buffer that is too short for it is
// reported as truncated (01004), never cut silently.
constexpr std::int32_t unconstrained_numeric_precision = 38;
constexpr std::int32_t unconstrained_numeric_scale = 6;

void map_numeric(desc_field& r, std::int32_t modifier) {
  set_types(r, SQL_NUMERIC, SQL_NUMERIC);
  std::int32_t precision = unconstrained_numeric_precision;
  std::int32_t scale = unconstrained_numeric_scale;
  if (modifier >= 4) {
    // The modifier holds (precision << 16 | scale) + 4; the scale is an 11-bit signed field.
    const std::int32_t packed = modifier - 4;
    precision = (packed >> 16) & 0xFFFF;
    scale = ((packed & 0x7FF) ^ 0x400) - 0x400;
    // numeric(2,-3) rounds to thousands and holds 5 digits; numeric(3,5) holds 5 decimals.
    // ODBC knows neither a negative scale nor a scale above the precision.
    if (scale < 0) {
      precision -= scale;
      scale = 0;
    }
    precision = std::max({precision, scale, 1});
  }
  r.precision = precision;
  r.scale = scale;
  // the sign, the integer digits (at least the 0 of "0.5"), and the point with the decimals
  const std::int64_t width = 1 + std::max(precision - scale, 1) + (scale > 0 ? 1 + scale : 0);
  set_sizes(r, width, precision, width, width);
  r.num_prec_radix = 10;
  r.searchable = SQL_ALL_EXCEPT_LIKE;
}

// Text of the length the column declares, else undeclared text.
void map_text(desc_field& r, const my_connection& c, std::int32_t sql_type,
              std::optional<std::int64_t> length, pg_long_form form) {
  if (length) {
    set_types(r, sql_type, sql_type);
    set_all_sizes(r, *length);
  } else {
    undeclared_text(r, c, form);
  }
}

// A type that a database adds is named generically: its name is in that database's catalog,
// which SQLColumns reads. It is described as the text the server writes for it.
constexpr pg_type added_type{.oid = 0, .name = "USER-DEFINED-TYPE"};

// Fills the type-dependent fields of an IRD record from the column's type: the type table's
// entry and the rule it names. Exact numbers count their precision in decimal digits
// (radix 10), floating-point numbers in bits (radix 2).
void map_type(desc_field& r, const my_connection& c, std::uint32_t oid, std::int64_t type_size,
              std::int32_t modifier) {
  const bool odbc2 = c.environment != nullptr && c.environment->odbc_version == SQL_OV_ODBC2;
  const pg_type* found = find_pg_type(oid);
  const pg_type& t = found != nullptr ? *found : added_type;
  const bool old_date = c.settings.old_date != 0;
  switch (t.rule) {
    case pg_rule::fixed: map_fixed(r, t); break;
    case pg_rule::boolean: map_bool(r, c); break;
    case pg_rule::bytea: map_bytea(r, c); break;
    case pg_rule::money: map_money(r, c); break;
    case pg_rule::date: old_date ? map_old_date(r) : map_date(r, odbc2); break;
    case pg_rule::time: old_date ? map_old_date(r) : map_time(r, odbc2, modifier); break;
    case pg_rule::timestamp: map_timestamp(r, odbc2); break;
    case pg_rule::numeric: map_numeric(r, modifier); break;
    case pg_rule::declared_text:
      map_text(r, c, t.sql_type, declared_size(type_size, modifier), t.long_form);
      break;
    case pg_rule::long_text: undeclared_text(r, c, t.long_form); break;
    case pg_rule::bit_string:
      // strings of 0 and 1 ("10110"): the modifier of bit(n) and varbit(n) is n itself
      map_text(r, c, t.sql_type, modifier >= 1 ? std::optional<std::int64_t>(modifier) : std::nullopt,
               pg_long_form::whole);
      break;
    case pg_rule::abstime:
      set_types(r, SQL_VARCHAR, SQL_VARCHAR);
      set_sizes(r, 26, 26, type_size, type_size);
      break;
    case pg_rule::unknown:
      set_types(r, SQL_VARCHAR, SQL_VARCHAR);
      set_all_sizes(r, size_or_255(type_size, modifier));
      break;
    case pg_rule::reference:
      // object references that the server writes as names ("int4", "pg_class")
      set_types(r, SQL_VARCHAR, SQL_VARCHAR);
      set_all_sizes(r, reference_text_length);
      break;
    case pg_rule::other:
      map_text(r, c, SQL_VARCHAR, text_length_of_other_type(type_size, modifier),
               pg_long_form::whole);
      break;
  }
  if (t.quoted) quote(r);
  set_name(r, t.name);
}

// --- type defaults of my_update_desc_type ---------------------------------------------------

struct type_defaults {
  std::optional<SQLLEN> octet_length = std::nullopt;  // none: unchanged
  // display size: display_size, half the octet length, or twice the octet length plus two
  enum class display_rule { fixed, half_octets, twice_octets_plus_two };
  display_rule display = display_rule::fixed;
  SQLLEN display_size = 0;
  std::int32_t precision = 0;
  enum class length_rule { fixed, octets };  // length: `length`, or the octet length
  length_rule length_from = length_rule::fixed;
  SQLULEN length = 0;
  std::int32_t radix = 0;
  const char* prefix = nullptr;
  const char* suffix = nullptr;
  const char* name = nullptr;
  std::int32_t interval_precision = 0;
};

using disp = type_defaults::display_rule;
using len = type_defaults::length_rule;

// The defaults a record takes for a C type code.
std::optional<type_defaults> c_type_defaults(std::int32_t concise) {
  switch (concise) {
    case SQL_C_CHAR:
      return type_defaults{.length = 1, .prefix = "'", .suffix = "'", .name = "char"};
    case SQL_C_NUMERIC:
      return type_defaults{
          .octet_length = 19, .precision = 38, .length = 38, .radix = 10, .name = "numeric"};
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
      return type_defaults{.octet_length = 4, .display_size = 11, .length = 10, .name = "int"};
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return type_defaults{.octet_length = 2, .display_size = 5, .length = 5, .name = "smallint"};
    case SQL_C_FLOAT:
      return type_defaults{.octet_length = 4, .display_size = 15, .precision = 24, .length = 15,
                           .radix = 2, .name = "float"};
    case SQL_C_DOUBLE:
      return type_defaults{.octet_length = 8, .display_size = 15, .precision = 53, .length = 15,
                           .radix = 2, .name = "double"};
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
      return type_defaults{.octet_length = 6, .display_size = 10, .length = 10, .prefix = "{d '",
                           .suffix = "'}", .name = "date"};
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
      return type_defaults{.octet_length = 6, .display_size = 8, .length = 8, .prefix = "{d '",
                           .suffix = "'}", .name = "time"};
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      return type_defaults{.octet_length = 16, .display_size = 23, .precision = 3, .length = 23,
                           .prefix = "{ts '", .suffix = "'}", .name = "timestamp",
                           .interval_precision = 3};
    case SQL_C_TINYINT:
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
      return type_defaults{.octet_length = 1, .display_size = 1, .length = 1, .name = "bit"};
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      return type_defaults{.octet_length = 8, .display_size = 20, .length = 20, .name = "bigint"};
    case SQL_C_GUID:
      return type_defaults{.octet_length = 16, .display_size = 36, .precision = 36, .length = 36,
                           .name = "uniqueidentifier"};
    case SQL_C_WCHAR:
      return type_defaults{.display = disp::half_octets, .length = 1, .prefix = "N'",
                           .suffix = "'", .name = "nchar"};
    case SQL_C_BINARY:
      return type_defaults{.display = disp::twice_octets_plus_two, .length_from = len::octets,
                           .prefix = "0x", .suffix = "", .name = "binary"};
    default:
      return std::nullopt;
  }
}

// An implementation descriptor carries SQL type codes; those that are no C type code take the
// defaults of the C type that holds them.
std::int32_t c_type_for_sql_type(std::int32_t sql_type) {
  switch (sql_type) {
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: return SQL_C_CHAR;
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return SQL_C_BINARY;
    case SQL_DECIMAL: return SQL_C_NUMERIC;
    case SQL_FLOAT: return SQL_C_DOUBLE;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    default: return sql_type;
  }
}

bool is_implementation_descriptor(const handle_header* h) {
  return h != nullptr && h->type == MY_DESCRIPTOR_HANDLE &&
         static_cast<const my_descriptor*>(h)->is_application == 0;
}

bool in_type_code_list(std::int32_t t) {
  return (t >= 1 && t <= 8) || t == 12 || (t >= -11 && t <= -1) || (t >= -18 && t <= -15) ||
         (t >= -28 && t <= -25);
}

bool is_datetime_code(std::int32_t code) { return code >= 1 && code <= 3; }

int inconsistent(handle_header* h, const char* message) {
  if (message != nullptr)
    post_c_error(h, "HY021", 0, "%s", message);
  else
    post_c_error(h, "HY021", 0, nullptr);
  return -1;
}

}  // namespace

// --- the record array -----------------------------------------------------------------------

void new_descriptor_fields(my_descriptor* desc, std::int32_t n) {
  desc->release_fields();
  if (n > 0) desc->records.resize(static_cast<std::size_t>(n));
}

int expand_desc(my_descriptor* desc, std::int32_t n) {
  if (desc->count() >= n) return 1;
  try {
    desc->records.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int contract_desc(my_descriptor* desc, std::int32_t n) {
  if (desc->count() < n) return 1;
  desc->records.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  desc->records.shrink_to_fit();
  return 1;
}

void my_copy_desc(const desc_field& s, desc_field& t) {
  t.name = copy_of(s.name.get());
  t.concise_type = s.concise_type;
  t.display_size = s.display_size;
  t.precision = s.precision;
  t.scale = s.scale;
  t.type = s.type;
  t.datetime_interval_code = s.datetime_interval_code;
  t.octet_length = s.octet_length;
  t.target_type = s.target_type;
  t.auto_unique_value = s.auto_unique_value;
  t.case_sensitive = s.case_sensitive;
  t.fixed_prec_scale = s.fixed_prec_scale;
  t.length = s.length;
  t.literal_prefix = copy_of(s.literal_prefix.get());
  t.literal_suffix = copy_of(s.literal_suffix.get());
  t.local_type_name = copy_of(s.local_type_name.get());
  t.nullable = s.nullable;
  t.num_prec_radix = s.num_prec_radix;
  t.searchable = s.searchable;
  t.type_name = copy_of(s.type_name.get());
  t.unsigned_ = s.unsigned_;
  t.updatable = s.updatable;
  t.rowver = s.rowver;
}

// --- server columns -------------------------------------------------------------------------

void setup_descriptor_fields(my_statement* stmt, my_descriptor* desc, std::int32_t index,
                             const my_string* catalog_name, const my_string* schema_name,
                             const my_string* table_name, const my_string* base_table_name,
                             const my_string* column_name, const my_string* base_column_name,
                             std::int32_t origin, std::int64_t type_size, std::uint32_t type_oid,
                             std::int32_t flags, std::int32_t /*unused*/,
                             std::int32_t type_modifier) {
  if (stmt == nullptr || desc == nullptr || index < 0) return;
  if (index >= desc->count() && expand_desc(desc, index + 1) == 0) throw std::bad_alloc();
  desc_field& r = desc->records[static_cast<std::size_t>(index)];

  r.searchable = SQL_PRED_SEARCHABLE;
  r.unsigned_ = (flags & 0x20) != 0 ? SQL_TRUE : SQL_FALSE;
  r.rowver = 0;
  r.auto_unique_value = (flags & 0x200) != 0 ? SQL_TRUE : SQL_FALSE;
  r.case_sensitive = 0;
  // Whether a result column holds NULLs is looked up only when an application asks
  // (resolve_nullability); until then it is unknown. Parameters may always be NULL.
  if ((flags & 0x1) != 0)
    r.nullable = SQL_NO_NULLS;
  else
    r.nullable = desc == stmt->ird ? SQL_NULLABLE_UNKNOWN : SQL_NULLABLE;
  r.updatable = SQL_ATTR_READWRITE_UNKNOWN;
  r.mysql_type = static_cast<std::int32_t>(type_oid);
  r.flags = flags;
  r.origin = origin;
  r.catalog_name = copy_of(catalog_name);
  r.schema_name = copy_of(schema_name);
  r.table_name = copy_of(table_name);
  r.base_table_name = copy_of(base_table_name);
  r.name = copy_of(column_name);
  r.base_column_name = copy_of(base_column_name);
  clear_type_texts(r);
  r.scale = 0;
  r.fixed_prec_scale = 0;
  r.num_prec_radix = 0;
  r.datetime_interval_code = 0;
  r.datetime_interval_precision = 0;

  map_type(r, *stmt->connection, type_oid, type_size, type_modifier);
}

void describe_server_type(desc_field& r, const my_connection& conn, std::uint32_t type_oid,
                          std::int32_t type_modifier, std::int64_t type_size) {
  r.searchable = SQL_PRED_SEARCHABLE;
  r.nullable = SQL_NULLABLE;
  r.mysql_type = static_cast<std::int32_t>(type_oid);
  clear_type_texts(r);
  r.scale = 0;
  r.fixed_prec_scale = 0;
  r.num_prec_radix = 0;
  r.datetime_interval_code = 0;
  r.datetime_interval_precision = 0;
  map_type(r, conn, type_oid, type_size, type_modifier);
}

// --- type fields ----------------------------------------------------------------------------

int my_update_desc_type(handle_header* handle, desc_field& r, int mode) {
  switch (mode) {
    case 0:
      switch (r.concise_type) {
        case SQL_DATE:
        case SQL_TYPE_DATE: set_types(r, r.concise_type, SQL_DATETIME, SQL_CODE_DATE); break;
        case SQL_TIME:
        case SQL_TYPE_TIME: set_types(r, r.concise_type, SQL_DATETIME, SQL_CODE_TIME); break;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
          set_types(r, r.concise_type, SQL_DATETIME, SQL_CODE_TIMESTAMP);
          break;
        default: set_types(r, r.concise_type, r.concise_type); break;
      }
      break;
    case 1:
      if (is_datetime_code(r.datetime_interval_code)) {
        r.type = SQL_DATETIME;
        r.concise_type = SQL_TYPE_DATE + r.datetime_interval_code - SQL_CODE_DATE;
      } else if (r.datetime_interval_code != 0) {
        return inconsistent(handle, nullptr);
      }
      break;
    case 2:
      if (r.type == SQL_DATETIME) {
        if (!is_datetime_code(r.datetime_interval_code)) return inconsistent(handle, nullptr);
        r.concise_type = SQL_TYPE_DATE + r.datetime_interval_code - SQL_CODE_DATE;
      } else {
        r.concise_type = r.type;
        r.datetime_interval_code = 0;
      }
      break;
    default: break;
  }

  std::int32_t defaults_code = r.concise_type;
  if (is_implementation_descriptor(handle)) defaults_code = c_type_for_sql_type(defaults_code);
  const std::optional<type_defaults> d = c_type_defaults(defaults_code);
  clear_type_texts(r);
  r.scale = 0;
  r.fixed_prec_scale = 0;
  if (!d) {
    post_c_error(handle, "HY003", 0, nullptr);
    return -1;
  }
  if (d->octet_length) r.octet_length = *d->octet_length;
  switch (d->display) {
    case disp::fixed: r.display_size = d->display_size; break;
    case disp::half_octets: r.display_size = r.octet_length / 2; break;
    case disp::twice_octets_plus_two: r.display_size = 2 * r.octet_length + 2; break;
  }
  r.precision = d->precision;
  r.length = d->length_from == len::octets ? static_cast<SQLULEN>(r.octet_length) : d->length;
  r.num_prec_radix = d->radix;
  r.datetime_interval_precision = d->interval_precision;
  if (d->prefix != nullptr) r.literal_prefix = text(d->prefix);
  if (d->suffix != nullptr) r.literal_suffix = text(d->suffix);
  r.local_type_name = text(d->name);
  r.type_name = text(d->name);
  return 0;
}

int my_perform_consistency_checks(handle_header* h, const desc_field& r) {
  const std::int32_t concise = r.concise_type;
  const bool datetime_concise = concise == SQL_DATE || concise == SQL_TIME ||
                                concise == SQL_TIMESTAMP || concise == SQL_TYPE_DATE ||
                                concise == SQL_TYPE_TIME || concise == SQL_TYPE_TIMESTAMP;
  if (datetime_concise) {
    if (r.type != SQL_DATETIME || !is_datetime_code(r.datetime_interval_code))
      return inconsistent(h, nullptr);
  } else if (!in_type_code_list(concise)) {
    return inconsistent(h, nullptr);
  }
  if (r.type == SQL_DATETIME) {
    if (!is_datetime_code(r.datetime_interval_code)) return inconsistent(h, nullptr);
  } else if (!in_type_code_list(r.type)) {
    return inconsistent(h, nullptr);
  }
  if ((concise == SQL_CHAR || concise == SQL_VARCHAR || concise == SQL_WCHAR ||
       concise == SQL_WVARCHAR) &&
      r.precision < 0 && r.precision != -1)
    return inconsistent(h, "Negative precision value");
  if (concise == SQL_NUMERIC || concise == SQL_DECIMAL) {
    if (r.scale < 0) return inconsistent(h, "Negative scale value");
    if (r.precision < 0) return inconsistent(h, "Negative precision value");
    if (r.precision == 0) return inconsistent(h, "Invalid precision value");
  }
  if (r.octet_length < 0) return inconsistent(h, "Negative octet length value");
  return 0;
}

// --- type codes -----------------------------------------------------------------------------

std::int32_t my_map_default(std::int32_t sql_type, int numeric_as_text) {
  switch (sql_type) {
    case SQL_NUMERIC:
    case SQL_DECIMAL: return numeric_as_text != 0 ? SQL_C_CHAR : SQL_C_NUMERIC;
    case SQL_INTEGER:
    case SQL_C_SLONG: return SQL_C_SLONG;
    case SQL_SMALLINT:
    case SQL_C_SSHORT: return SQL_C_SSHORT;
    case SQL_FLOAT:
    case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_DATE:
    case SQL_TYPE_DATE: return SQL_C_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME: return SQL_C_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return SQL_C_TIMESTAMP;
    case SQL_TINYINT:
    case SQL_C_UTINYINT: return SQL_C_UTINYINT;
    case SQL_BIGINT:
    case SQL_C_SBIGINT: return SQL_C_SBIGINT;
    case SQL_C_STINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_ULONG:
    case SQL_C_USHORT:
    case SQL_GUID:
    case SQL_BIT: return sql_type;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return SQL_C_BINARY;
    default: return SQL_C_CHAR;
  }
}

bool my_c_type_check(std::int32_t t) {
  return t == 1 || t == 2 || t == 4 || t == 5 || (t >= 7 && t <= 11) || (t >= 91 && t <= 93) ||
         t == 99 || (t >= 101 && t <= 113) || (t >= -28 && t <= -25) || (t >= -18 && t <= -15) ||
         t == -11 || (t >= -8 && t <= -6) || t == -2;
}

bool my_sql_type_check(std::int32_t t) {
  return (t >= 1 && t <= 12) || (t >= 91 && t <= 93) || (t >= -11 && t <= -1) ||
         (t >= -18 && t <= -15) || (t >= -28 && t <= -25);
}

// --- bookmark records -----------------------------------------------------------------------

