// Descriptor records: the mapping of PostgreSQL column types to ODBC types under the connection
// settings, the type fields of application and implementation records, the default C types,
// the record array, and the text scans used to describe a statement before it runs.
#include <gtest/gtest.h>

#include <string>

#include "describe.h"
#include "results_api.h"
#include "descriptor.h"
#include "diag.h"
#include "handles.h"
#include "my_string.h"
#include "protocol_state.h"

namespace {

// Renders an absent string as "(null)", so a row whose expected text is nullptr is compared
// through that same text.
std::string text_of(const my_string_ptr& s) { return s ? my_string_to_utf8(s.get()) : "(null)"; }

// Looks up the diagnostic whose number equals the current count, the newest one; with no record it
// gives an empty string, which never equals an expected SQLSTATE.
std::string last_sqlstate(const handle_header* h) {
  const diag_record* r = get_msg_record(h, get_msg_count(h));
  return r != nullptr ? my_string_to_utf8(&r->sqlstate) : "";
}

// Same lookup for the message text, used to search for a phrase and to explain a failed assertion.
std::string last_message(const handle_header* h) {
  const diag_record* r = get_msg_record(h, get_msg_count(h));
  return r != nullptr ? my_string_to_utf8(&r->message) : "";
}

// An environment, a connection that is never opened and one statement.
class Descriptors : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture starting in ODBC 3; the mapping test switches the environment
  // to ODBC 2 for single rows, and one column-description test switches it too.
  void SetUp() override {
    env = new_environment();
    env->odbc_version = SQL_OV_ODBC3;
    conn = new_connection(env, SQL_OV_ODBC3);
    attach_protocol_state(conn);
    stmt = new_statement(conn);
  }
  // Only the environment gets a release call; conn and stmt have none of their own.
  void TearDown() override { release_environment(env); }

  my_environment* env = nullptr;
  my_connection* conn = nullptr;
  my_statement* stmt = nullptr;
};

// --- type mapping ---------------------------------------------------------------------------

struct settings {
  // All settings start at 0, which the rows treat as off; each helper below turns on one or two,
  // so a row names only where it differs from the plain case.
  int old_bool = 0, old_date = 0, money_as_numeric = 0;
  int disguise_long = 0, disguise_wlong = 0, disguise_bytea = 0, limit_long = 0;
  bool odbc2 = false;
};

// oid, type_size, modifier and with are fed to setup_descriptor_fields; every later field is a
// value the resulting record must hold.
struct mapping_case {
  const char* label;
  std::uint32_t oid;
  std::int64_t type_size;
  // -1 when none is declared; for character types it is the length plus 4 (bpchar(5) has 9,
  // varchar(20) has 24, the unknown OID's 14 gives 10), for bit types the length itself.
  std::int32_t modifier;
  settings with;
  // Where type is 9, code is 1, 2 or 3 for date, time and timestamp and concise is 91, 92 or 93
  // (9, 10 or 11 under ODBC 2); in every other row concise equals type and code is 0.
  std::int32_t concise, type, code;
  // L marks a column with no bound on its length.
  std::int64_t display, precision, length, octet;
  std::int32_t scale;
  const char* prefix;  // nullptr: none
  const char* local_type_name;
  const char* type_name;  // nullptr: none
};

// The server's packing: the scale is an 11-bit two's complement field.
constexpr std::int32_t numeric_modifier(int precision, int scale) {
  // Worked: numeric(10,2) is (10<<16 | 2) + 4 = 655366; numeric(2,-3) masks -3 to 2045, so it is
  // (131072 | 2045) + 4 = 133121.
  return ((precision << 16) | (scale & 0x7FF)) + 4;
}

constexpr std::int64_t L = 2147483647;

settings s() { return {}; }
settings old_bool() { settings x; x.old_bool = 1; return x; }
settings old_date() { settings x; x.old_date = 1; return x; }
settings odbc2() { settings x; x.odbc2 = true; return x; }
settings money() { settings x; x.money_as_numeric = 1; return x; }
// limit 0 equals the plain default, so dl() alone sets only DisguiseLong.
settings dl(int limit = 0) { settings x; x.disguise_long = 1; x.limit_long = limit; return x; }
settings dwl() { settings x; x.disguise_wlong = 1; return x; }
settings limit(int n) { settings x; x.limit_long = n; return x; }
settings bytea_text(int disguise_long = 0, int limit_long = 0) {
  settings x;
  x.disguise_bytea = 1;
  x.disguise_long = disguise_long;
  x.limit_long = limit_long;
  return x;
}

// Rows vary one setting against a plain row of the same type: varchar under DisguiseLong reports
// 1073741823 as its sizes and twice that, 2147483646, as octet length; adding LimitLong 8000
// replaces all four with 8000, and LimitLong alone leaves text at L.
const mapping_case mapping_cases[] = {
    {"bool", 16, 1, -1, s(), -6, -6, 0, 4, 3, 3, 1, 0, nullptr, "bool", "bool"},
    {"bool OldBool", 16, 1, -1, old_bool(), 12, 12, 0, 1, 1, 1, 1, 0, nullptr, "bool", "bool"},
    {"int2", 21, 2, -1, s(), 5, 5, 0, 6, 5, 5, 2, 0, nullptr, "int2", "int2"},
    {"int4", 23, 4, -1, s(), 4, 4, 0, 11, 10, 10, 4, 0, nullptr, "int4", "int4"},
    {"int8", 20, 8, -1, s(), -5, -5, 0, 20, 19, 19, 8, 0, nullptr, "int8", "int8"},
    // 0 to 4294967295
    {"oid", 26, 4, -1, s(), -5, -5, 0, 10, 10, 10, 8, 0, nullptr, "oid", "oid"},
    {"xid", 28, 4, -1, s(), -5, -5, 0, 10, 10, 10, 8, 0, nullptr, "xid", "xid"},
    // references written as names
    {"regtype", 2206, 4, -1, s(), 12, 12, 0, 1024, 1024, 1024, 1024, 0, "'", "regtype", "regtype"},
    {"regclass", 2205, 4, -1, s(), 12, 12, 0, 1024, 1024, 1024, 1024, 0, "'", "regclass", "regclass"},
    {"float4", 700, 4, -1, s(), 7, 7, 0, 14, 24, 24, 4, 0, nullptr, "float4", "float4"},
    // strings of bits; the modifier is the length itself
    {"bit(8)", 1560, -1, 8, s(), 1, 1, 0, 8, 8, 8, 8, 0, "'", "bit", "bit"},
    {"varbit(16)", 1562, -1, 16, s(), 12, 12, 0, 16, 16, 16, 16, 0, "'", "varbit", "varbit"},
    {"varbit", 1562, -1, -1, s(), -1, -1, 0, L, L, L, L, 0, "'", "varbit", "varbit"},
    {"point: built in", 600, 16, -1, s(), 12, 12, 0, 255, 255, 255, 255, 0, "'", "point", "point"},
    {"int4[]: built in", 1007, -1, -1, s(), -1, -1, 0, L, L, L, L, 0, "'", "_int4", "_int4"},
    {"float8", 701, 8, -1, s(), 8, 8, 0, 24, 53, 53, 8, 0, nullptr, "float8", "float8"},
    {"numeric(10,2)", 1700, -1, numeric_modifier(10, 2), s(), 2, 2, 0, 12, 10, 12, 12, 2, nullptr, "numeric", "numeric"},
    {"numeric(10,0)", 1700, -1, numeric_modifier(10, 0), s(), 2, 2, 0, 11, 10, 11, 11, 0, nullptr, "numeric", "numeric"},
    {"numeric(2,-3): up to -99000", 1700, -1, numeric_modifier(2, -3), s(), 2, 2, 0, 6, 5, 6, 6, 0, nullptr, "numeric", "numeric"},
    {"numeric(3,5): up to -0.00999", 1700, -1, numeric_modifier(3, 5), s(), 2, 2, 0, 8, 5, 8, 8, 5, nullptr, "numeric", "numeric"},
    {"numeric", 1700, -1, -1, s(), 2, 2, 0, 40, 38, 40, 40, 6, nullptr, "numeric", "numeric"},
    {"money", 790, 8, -1, s(), 12, 12, 0, 32, 32, 32, 32, 0, nullptr, "money", "money"},
    {"money MoneyAsNumeric", 790, 8, -1, money(), 2, 2, 0, 22, 19, 22, 19, 2, nullptr, "money", "money"},
    {"\"char\"", 18, 1, -1, s(), 1, 1, 0, 1, 1, 1, 1, 0, "'", "char", "char"},
    {"bpchar(5)", 1042, -1, 9, s(), 1, 1, 0, 5, 5, 5, 5, 0, "'", "bpchar", "bpchar"},
    {"bpchar", 1042, -1, -1, s(), -1, -1, 0, L, L, L, L, 0, "'", "bpchar", "bpchar"},
    {"varchar(20)", 1043, -1, 24, s(), 12, 12, 0, 20, 20, 20, 20, 0, "'", "varchar", "varchar"},
    {"varchar", 1043, -1, -1, s(), -1, -1, 0, L, L, L, L, 0, "'", "varchar", "varchar"},
    {"varchar DisguiseLong", 1043, -1, -1, dl(), 12, 12, 0, 1073741823, 1073741823, 1073741823, 2147483646, 0, "'", "varchar", "varchar"},
    {"varchar DisguiseLong LimitLong", 1043, -1, -1, dl(8000), 12, 12, 0, 8000, 8000, 8000, 8000, 0, "'", "varchar", "varchar"},
    {"name", 19, 64, -1, s(), 12, 12, 0, 64, 64, 64, 64, 0, "'", "name", "name"},
    {"text", 25, -1, -1, s(), -1, -1, 0, L, L, L, L, 0, "'", "text", "text"},
    {"text LimitLong alone", 25, -1, -1, limit(100), -1, -1, 0, L, L, L, L, 0, "'", "text", "text"},
    {"text DisguiseWLong", 25, -1, -1, dwl(), -9, -9, 0, 1073741823, 1073741823, 1073741823, 2147483646, 0, "'", "text", "text"},
    {"xml DisguiseWLong", 142, -1, -1, dwl(), -9, -9, 0, 1073741823, 1073741823, 1073741823, 2147483646, 0, "'", "xml", "xml"},
    {"xml", 142, -1, -1, s(), -1, -1, 0, L, L, L, L, 0, "'", "xml", "xml"},
    {"bytea", 17, -1, -1, s(), -4, -4, 0, L, L, L, L, 0, "'", "bytea", "bytea"},
    {"bytea DisguiseBytea", 17, -1, -1, bytea_text(), -1, -1, 0, L, L, L, L, 0, "'", "bytea", "bytea"},
    {"bytea DisguiseLong", 17, -1, -1, dl(), -3, -3, 0, 1073741823, 1073741823, 1073741823, 2147483646, 0, "'", "bytea", "bytea"},
    {"bytea DisguiseBytea DisguiseLong LimitLong", 17, -1, -1, bytea_text(1, 100), 12, 12, 0, 100, 100, 100, 100, 0, "'", "bytea", "bytea"},
    {"date", 1082, 4, -1, s(), 91, 9, 1, 10, 0, 6, 6, 0, "{d '", "date", "date"},
    {"date ODBC 2", 1082, 4, -1, odbc2(), 9, 9, 1, 10, 0, 6, 6, 0, "{d '", "date", "date"},
    {"date OldDate", 1082, 4, -1, old_date(), 12, 12, 0, 255, 255, 1, 255, 0, nullptr, "date", "date"},
    // HH:MM:SS plus a fraction of up to six digits, or of the column's declared precision
    {"time", 1083, 8, -1, s(), 92, 9, 2, 15, 6, 15, 6, 6, "{t '", "time", "time"},
    {"time(3)", 1083, 8, 3, s(), 92, 9, 2, 12, 3, 12, 6, 3, "{t '", "time", "time"},
    {"time(0)", 1083, 8, 0, s(), 92, 9, 2, 8, 0, 8, 6, 0, "{t '", "time", "time"},
    {"time ODBC 2", 1083, 8, -1, odbc2(), 10, 9, 2, 15, 6, 15, 6, 6, "{t '", "time", "time"},
    {"timestamp", 1114, 8, -1, s(), 93, 9, 3, 26, 6, 26, 16, 6, "{ts '", "timestamp", "timestamp"},
    {"timestamp ODBC 2", 1114, 8, -1, odbc2(), 11, 9, 3, 26, 6, 26, 16, 6, "{ts '", "timestamp", "timestamp"},
    {"timestamptz", 1184, 8, -1, s(), 12, 12, 0, 255, 255, 255, 255, 0, "'", "timestamptz", "timestamptz"},
    {"interval", 1186, 16, -1, s(), 12, 12, 0, 100, 100, 100, 100, 0, "'", "interval", "interval"},
    {"tid", 27, 6, -1, s(), 12, 12, 0, 18, 18, 18, 18, 0, "'", "tid", "tid"},
    {"uuid", 2950, 16, -1, s(), 1, 1, 0, 36, 36, 36, 36, 0, "'", "uuid", "uuid"},
    {"void", 2278, 4, -1, s(), 12, 12, 0, 1, 1, 1, 1, 0, "'", "void", "void"},
    {"unknown OID, fixed size", 99999, 4, -1, s(), 12, 12, 0, 255, 255, 255, 255, 0, "'", "USER-DEFINED-TYPE", "USER-DEFINED-TYPE"},
    {"unknown OID, declared length", 99999, -1, 14, s(), 12, 12, 0, 10, 10, 10, 10, 0, "'", "USER-DEFINED-TYPE", "USER-DEFINED-TYPE"},
    {"unknown OID, no length", 99999, -1, -1, s(), -1, -1, 0, L, L, L, L, 0, "'", "USER-DEFINED-TYPE", "USER-DEFINED-TYPE"},
    {"unknown OID, DisguiseLong", 99999, -1, -1, dl(), 12, 12, 0, L, L, L, L, 0, "'", "USER-DEFINED-TYPE", "USER-DEFINED-TYPE"},
    {"unknown OID, C string size", 99999, -2, -1, s(), -1, -1, 0, L, L, L, L, 0, "'", "USER-DEFINED-TYPE", "USER-DEFINED-TYPE"},
};

// All rows share one fixture, so each row writes every setting and the ODBC version again;
// skipping one would let a row inherit the previous row's value.
TEST_F(Descriptors, ServerColumnTypesMapToOdbcTypesUnderTheSettings) {
  for (const mapping_case& c : mapping_cases) {
    SCOPED_TRACE(c.label);
    conn->settings.old_bool = c.with.old_bool;
    conn->settings.old_date = c.with.old_date;
    conn->settings.money_as_numeric = c.with.money_as_numeric;
    conn->settings.disguise_long = c.with.disguise_long;
    conn->settings.disguise_wlong = c.with.disguise_wlong;
    conn->settings.disguise_bytea = c.with.disguise_bytea;
    conn->settings.limit_long = c.with.limit_long;
    env->odbc_version = c.with.odbc2 ? SQL_OV_ODBC2 : SQL_OV_ODBC3;
    // Recreates the single record, so no field left by the previous row can pass for a result of
    // this one.
    new_descriptor_fields(stmt->ird, 1);
    my_string_ptr name = my_create_string_from_cstr("col");
    // Only the index, name, type size, OID and modifier vary; the other arguments are null or
    // zero, so the type inputs alone decide the fields checked.
    setup_descriptor_fields(stmt, stmt->ird, 0, nullptr, nullptr, nullptr, nullptr, name.get(),
                            nullptr, 0, c.type_size, c.oid, 0, 0, c.modifier);
    const desc_field& r = stmt->ird->records[0];
    EXPECT_EQ(r.concise_type, c.concise);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.datetime_interval_code, c.code);
    // Time displays are the 8 characters of HH:MM:SS plus a point and the fraction digits: 8+1+6 =
    // 15 for time, 8+1+3 = 12 for time(3), and 8 for time(0), which has no point.
    EXPECT_EQ(r.display_size, c.display);
    // Precision counts digits: numeric(2,-3) reaches -99000, five digits, so precision 5 and
    // display 6 with the sign; numeric(10,2) displays 12, ten digits with sign and point.
    EXPECT_EQ(r.precision, c.precision);
    EXPECT_EQ(static_cast<std::int64_t>(r.length), c.length);
    EXPECT_EQ(r.octet_length, c.octet);
    EXPECT_EQ(r.scale, c.scale);
    EXPECT_EQ(text_of(r.literal_prefix), c.prefix != nullptr ? c.prefix : "(null)");
    EXPECT_EQ(text_of(r.local_type_name), c.local_type_name);
    EXPECT_EQ(text_of(r.type_name), c.type_name != nullptr ? c.type_name : "(null)");
    // mysql_type holds the OID itself, even for an unknown one such as 99999.
    EXPECT_EQ(r.mysql_type, static_cast<std::int32_t>(c.oid));
    EXPECT_EQ(text_of(r.name), "col");
  }
}

// The three flag bits together turn nullable to SQL_NO_NULLS and both unsigned_ and
// auto_unique_value to SQL_TRUE; the test does not show which bit sets which.
TEST_F(Descriptors, ColumnFlagsAndTheCommonFields) {
  new_descriptor_fields(stmt->ird, 2);
  my_string_ptr old_name = my_create_string_from_cstr("old");
  setup_descriptor_fields(stmt, stmt->ird, 1, nullptr, nullptr, nullptr, nullptr, old_name.get(),
                          nullptr, 0, 4, 23, 0, 0, -1);
  const desc_field& plain = stmt->ird->records[1];
  EXPECT_EQ(plain.nullable, SQL_NULLABLE_UNKNOWN);  // a result column's is looked up when asked
  EXPECT_EQ(plain.unsigned_, SQL_FALSE);
  EXPECT_EQ(plain.updatable, SQL_ATTR_READWRITE_UNKNOWN);
  EXPECT_EQ(plain.searchable, SQL_ALL_EXCEPT_LIKE);  // numbers: all but LIKE

  my_string_ptr table = my_create_string_from_cstr("orders");
  // A second call on record 1 replaces its fields rather than merging them: the name from the
  // first call is dropped because this call passes none.
  setup_descriptor_fields(stmt, stmt->ird, 1, nullptr, nullptr, table.get(), nullptr, nullptr,
                          nullptr, 7, -1, 1043, 0x1 | 0x20 | 0x200, 0, 24);
  const desc_field& r = stmt->ird->records[1];
  EXPECT_EQ(r.nullable, SQL_NO_NULLS);
  EXPECT_EQ(r.unsigned_, SQL_TRUE);
  EXPECT_EQ(r.auto_unique_value, SQL_TRUE);
  // searchable follows the type: the int4 above gave SQL_ALL_EXCEPT_LIKE, this varchar gives
  // SQL_PRED_SEARCHABLE.
  EXPECT_EQ(r.searchable, SQL_PRED_SEARCHABLE);
  EXPECT_EQ(r.origin, 7);
  EXPECT_EQ(text_of(r.table_name), "orders");
  EXPECT_FALSE(r.name);  // the previous name is gone
  EXPECT_EQ(stmt->ird->records[0].concise_type, 0);  // other records untouched
}

// --- type fields of application and implementation records ----------------------------------

struct type_case {
  const char* label;
  bool implementation;
  // How the record was set: rows use 0 with a concise type, 2 with a type and 1 with an interval
  // code.
  int mode;
  std::int32_t concise, type, code;  // set before the call
  // Octet length before the call; the wide and binary rows show that a value already set is kept.
  SQLLEN octet_before;
  const char* sqlstate;  // "" when the call succeeds
  std::int32_t want_concise, want_type, want_code;
  SQLLEN want_octet, want_display;
  std::int32_t want_precision;
  SQLULEN want_length;
};

// Worked rows: type SQL_DATETIME with code 2 resolves to concise 92, and code 3 set alone to 93
// with octet length 16 and display 23; SQL_DATETIME without a code, or code 5, fails with HY021,
// and SQL_VARCHAR is refused on an application record with HY003 but accepted on an implementation
// one.
const type_case type_cases[] = {
    {"C date by concise type", false, 0, 91, 0, 0, 0, "", 91, 9, 1, 6, 10, 0, 10},
    {"C timestamp by concise type", false, 0, 93, 0, 0, 0, "", 93, 9, 3, 16, 23, 3, 23},
    {"C long by concise type", false, 0, SQL_C_SLONG, 0, 0, 0, "", SQL_C_SLONG, SQL_C_SLONG, 0, 4, 11, 0, 10},
    {"C wide characters keep their octet length", false, 0, SQL_C_WCHAR, 0, 0, 20, "", -8, -8, 0, 20, 10, 0, 1},
    {"C binary length follows the octet length", false, 2, 0, SQL_C_BINARY, 0, 10, "", -2, -2, 0, 10, 22, 0, 10},
    {"datetime type with its code", false, 2, 0, SQL_DATETIME, 2, 0, "", 92, 9, 2, 6, 8, 0, 8},
    {"datetime type without a code", false, 2, 0, SQL_DATETIME, 0, 0, "HY021", 0, 0, 0, 0, 0, 0, 0},
    {"interval code 3", false, 1, 0, 0, 3, 0, "", 93, 9, 3, 16, 23, 3, 23},
    {"interval code out of range", false, 1, 0, 0, 5, 0, "HY021", 0, 0, 0, 0, 0, 0, 0},
    {"SQL varchar on an application record", false, 0, SQL_VARCHAR, 0, 0, 0, "HY003", 0, 0, 0, 0, 0, 0, 0},
    {"SQL varchar on an implementation record", true, 2, 0, SQL_VARCHAR, 0, 40, "", 12, 12, 0, 40, 0, 0, 1},
    {"SQL decimal on an implementation record", true, 0, SQL_DECIMAL, 0, 0, 0, "", 3, 3, 0, 19, 0, 38, 38},
};

TEST_F(Descriptors, TypeFieldsFollowTheFieldThatWasSet) {
  for (const type_case& c : type_cases) {
    SCOPED_TRACE(c.label);
    my_descriptor* d = c.implementation ? stmt->ipd : stmt->ard;
    // Cleared so last_sqlstate reads this row's diagnostic, not one left by an earlier row.
    clear_errors(d);
    desc_field r;
    r.concise_type = c.concise;
    r.type = c.type;
    r.datetime_interval_code = c.code;
    r.octet_length = c.octet_before;
    // Scale is 4 before each call and every successful row expects 0, so the update resets it for
    // these types.
    r.scale = 4;
    const int rc = my_update_desc_type(d, r, c.mode);
    if (*c.sqlstate != '\0') {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(last_sqlstate(d), c.sqlstate);
      // A failed row checks only the return code and SQLSTATE; the record fields are not compared.
      continue;
    }
    ASSERT_EQ(rc, 0) << last_message(d);
    EXPECT_EQ(r.concise_type, c.want_concise);
    EXPECT_EQ(r.type, c.want_type);
    EXPECT_EQ(r.datetime_interval_code, c.want_code);
    EXPECT_EQ(r.octet_length, c.want_octet);
    EXPECT_EQ(r.display_size, c.want_display);
    EXPECT_EQ(r.precision, c.want_precision);
    EXPECT_EQ(r.length, c.want_length);
    EXPECT_EQ(r.scale, 0);
  }
}

// Each inconsistent record makes my_perform_consistency_checks return -1 and post HY021 with a
// message naming the problem; a consistent one returns 0 and posts nothing.
TEST_F(Descriptors, ConsistencyChecks) {
  struct check_case {
    const char* label;
    std::int32_t concise, type, code, precision, scale;
    SQLLEN octet;
    const char* message;  // nullptr: consistent
  };
  const check_case cases[] = {
      {"char", 1, 1, 0, 0, 0, 10, nullptr},
      {"timestamp", 93, 9, 3, 0, 0, 16, nullptr},
      {"timestamp without code", 93, 9, 0, 0, 0, 16, "Inconsistent descriptor information"},
      {"unknown concise type", 99, 99, 0, 0, 0, 0, "Inconsistent descriptor information"},
      {"numeric precision 0", 2, 2, 0, 0, 2, 19, "Invalid precision value"},
      {"numeric negative scale", 2, 2, 0, 10, -1, 19, "Negative scale value"},
      {"varchar precision -2", 12, 12, 0, -2, 0, 1, "Negative precision value"},
      {"negative octet length", 4, 4, 0, 0, 0, -1, "Negative octet length value"},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.label);
    clear_errors(stmt->ard);
    desc_field r;
    r.concise_type = c.concise;
    r.type = c.type;
    r.datetime_interval_code = c.code;
    r.precision = c.precision;
    r.scale = c.scale;
    r.octet_length = c.octet;
    const int rc = my_perform_consistency_checks(stmt->ard, r);
    if (c.message == nullptr) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(get_msg_count(stmt->ard), 0);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(last_sqlstate(stmt->ard), "HY021");
      // Matched as a substring, so the message may carry more text around the phrase.
      EXPECT_NE(last_message(stmt->ard).find(c.message), std::string::npos) << last_message(stmt->ard);
    }
  }
}

// With the flag 0 each SQL type maps to its default C type: SQL_TINYINT to the unsigned C tinyint,
// and SQL_GUID to the same code used as a C type.
TEST(DescriptorTypes, DefaultCTypes) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {SQL_INTEGER, SQL_C_SLONG},     {SQL_SMALLINT, SQL_C_SSHORT}, {SQL_FLOAT, SQL_C_DOUBLE},
      {SQL_REAL, SQL_C_FLOAT},        {SQL_TYPE_DATE, SQL_C_DATE},  {SQL_TIME, SQL_C_TIME},
      {SQL_TYPE_TIMESTAMP, SQL_C_TIMESTAMP}, {SQL_TINYINT, SQL_C_UTINYINT},
      {SQL_BIGINT, SQL_C_SBIGINT},    {SQL_BIT, SQL_C_BIT},         {SQL_GUID, SQL_GUID},
      {SQL_WVARCHAR, SQL_C_WCHAR},    {SQL_LONGVARBINARY, SQL_C_BINARY},
      {SQL_VARCHAR, SQL_C_CHAR},      {SQL_LONGVARCHAR, SQL_C_CHAR},
  };
  for (auto [sql, c] : cases) EXPECT_EQ(my_map_default(sql, 0), c) << sql;
  // With the flag 0 a number stays numeric; the next line shows the flag 1 turning a decimal into
  // text.
  EXPECT_EQ(my_map_default(SQL_NUMERIC, 0), SQL_C_NUMERIC);
  EXPECT_EQ(my_map_default(SQL_DECIMAL, 1), SQL_C_CHAR);  // numbers as text when asked
}

// The two checks differ on some codes: 101 is accepted as a C type but not as an SQL type, and 12
// and -1 as SQL types but not as C types.
TEST(DescriptorTypes, AcceptedTypeCodes) {
  for (std::int32_t c : {1, 2, 4, 5, 7, 8, 11, 91, 93, 99, 101, 113, -25, -28, -15, -18, -11, -8, -2})
    EXPECT_TRUE(my_c_type_check(c)) << c;
  for (std::int32_t c : {0, 3, 6, 12, 94, 100, 114, -1, -3, -9, -19, -24})
    EXPECT_FALSE(my_c_type_check(c)) << c;
  for (std::int32_t c : {1, 12, 91, 93, -1, -11, -15, -28})
    EXPECT_TRUE(my_sql_type_check(c)) << c;
  for (std::int32_t c : {0, 13, 90, 94, -12, -14, -19, -29, 101})
    EXPECT_FALSE(my_sql_type_check(c)) << c;
}

// --- records --------------------------------------------------------------------------------

TEST_F(Descriptors, RecordArrayGrowsShrinksAndIsReplaced) {
  // expand_desc only grows the array and contract_desc only shrinks it, each returning 1 also when
  // the count is left as is; new_descriptor_fields replaces every record.
  my_descriptor* d = stmt->ard;
  ASSERT_EQ(expand_desc(d, 3), 1);
  ASSERT_EQ(d->count(), 3);
  EXPECT_EQ(d->records[2].param_type, SQL_PARAM_INPUT);  // a fresh record
  EXPECT_EQ(d->records[2].unnamed, 1);
  // A mark on record 0 to show which calls keep existing records.
  d->records[0].octet_length = 77;
  EXPECT_EQ(expand_desc(d, 2), 1);
  EXPECT_EQ(d->count(), 3);  // never shrinks
  EXPECT_EQ(contract_desc(d, 1), 1);
  ASSERT_EQ(d->count(), 1);
  EXPECT_EQ(d->records[0].octet_length, 77);  // what stays is kept
  EXPECT_EQ(contract_desc(d, 5), 1);
  EXPECT_EQ(d->count(), 1);  // never grows
  new_descriptor_fields(d, 2);
  ASSERT_EQ(d->count(), 2);
  EXPECT_EQ(d->records[0].octet_length, 0);  // all records are new

  // With described set, get_field_count returns visible_count; cleared, it returns the record
  // count, here 1 and then 2.
  d->described = 1;
  d->visible_count = 1;
  EXPECT_EQ(get_field_count(d), 1);
  d->described = 0;
  EXPECT_EQ(get_field_count(d), 2);
}

// my_copy_desc copies the description fields from a source record to a target and gives the target
// its own name string, while the target's data_ptr keeps the application's buffer.
TEST_F(Descriptors, CopyingADescriptionDuplicatesNamesAndLeavesBuffers) {
  new_descriptor_fields(stmt->ird, 1);
  my_string_ptr name = my_create_string_from_cstr("amount");
  // numeric_modifier(12, 3) is (12<<16 | 3) + 4 = 786439, which comes out as precision 12 and
  // scale 3.
  setup_descriptor_fields(stmt, stmt->ird, 0, nullptr, nullptr, nullptr, nullptr, name.get(),
                          nullptr, 0, -1, 1700, 0, 0, numeric_modifier(12, 3));
  desc_field target;
  int buffer = 0;
  target.data_ptr = &buffer;
  my_copy_desc(stmt->ird->records[0], target);
  EXPECT_EQ(text_of(target.name), "amount");
  EXPECT_NE(target.name.get(), stmt->ird->records[0].name.get());
  EXPECT_EQ(target.concise_type, SQL_NUMERIC);
  EXPECT_EQ(target.precision, 12);
  EXPECT_EQ(target.scale, 3);
  EXPECT_EQ(text_of(target.type_name), "numeric");
  EXPECT_EQ(target.data_ptr, &buffer);
}

// Every descriptor of a new statement starts with an SQL_VARBINARY bookmark of octet length 4;
// my_fixed_bookmark_field gives the integer form, whose display size 10 and length 11 differ.
TEST_F(Descriptors, BookmarkRecords) {
  for (my_descriptor* d : {stmt->ard, stmt->apd, stmt->ird, stmt->ipd}) {
    EXPECT_EQ(d->bookmark.concise_type, SQL_VARBINARY);
    EXPECT_EQ(d->bookmark.octet_length, 4);
  }
  const desc_field fixed = my_fixed_bookmark_field();
  EXPECT_EQ(fixed.concise_type, SQL_INTEGER);
  EXPECT_EQ(fixed.display_size, 10);
  EXPECT_EQ(fixed.length, 11u);
  EXPECT_EQ(fixed.unsigned_, SQL_TRUE);
}

TEST_F(Descriptors, ParametersAreDescribedAsVarchar255) {
  my_string_ptr sql = my_create_string_from_cstr("INSERT INTO t VALUES (?, ?)");
  stmt->sql_text = std::move(sql);
  // describe_params gives each placeholder the same description, and found_param_count, set here
  // to 2, matches the number of IPD records it makes.
  stmt->found_param_count = 2;
  describe_params(stmt);
  ASSERT_EQ(stmt->ipd->count(), 2);
  EXPECT_EQ(stmt->params_described, 1);
  for (const desc_field& r : stmt->ipd->records) {
    EXPECT_EQ(r.concise_type, SQL_VARCHAR);
    EXPECT_EQ(r.length, 255u);
    EXPECT_EQ(r.nullable, SQL_NULLABLE);
  }
}

// --- column description answers -----------------------------------------------------------

class ColumnDescriptions : public Descriptors {
 protected:
  // Describes the statement's result as the columns (type OID, type size) given.
  void describe(std::initializer_list<std::pair<std::uint32_t, std::int64_t>> columns) {
    // Each column gets only an OID and a size, modifier -1 and no names; visible_count and
    // described are set afterwards so get_field_count reports every column.
    new_descriptor_fields(stmt->ird, static_cast<std::int32_t>(columns.size()));
    std::int32_t i = 0;
    for (auto [oid, size] : columns)
      setup_descriptor_fields(stmt, stmt->ird, i++, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, size, oid, 0, 0, -1);
    stmt->ird->visible_count = stmt->ird->count();
    stmt->ird->described = 1;
  }
  // Reads a numeric attribute into n with no text buffer; n starts at -1 so a call that stores
  // nothing shows.
  SQLLEN number(SQLUSMALLINT column, SQLUSMALLINT field, bool odbc2) {
    SQLLEN n = -1;
    EXPECT_EQ(col_attribute(stmt, column, field, nullptr, 0, nullptr, &n, text_form::narrow, odbc2),
              SQL_SUCCESS);
    return n;
  }
  std::string text(SQLUSMALLINT column, SQLUSMALLINT field, bool odbc2) {
    char buffer[32] = "unchanged";
    EXPECT_EQ(col_attribute(stmt, column, field, buffer, sizeof buffer, nullptr, nullptr,
                            text_form::narrow, odbc2),
              SQL_SUCCESS);
    return buffer;
  }
};

TEST_F(ColumnDescriptions, Odbc2AttributesDifferWhereTheyShould) {
  // Column 1 is a timestamp and column 2 a float8, by the OIDs of the mapping table.
  describe({{1114, 8}, {701, 8}});
  EXPECT_EQ(number(1, SQL_DESC_CONCISE_TYPE, false), SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(number(1, SQL_COLUMN_TYPE, true), SQL_TYPE_TIMESTAMP);  // the concise type
  EXPECT_EQ(number(1, SQL_DESC_TYPE, false), SQL_DATETIME);
  env->odbc_version = SQL_OV_ODBC2;  // in an ODBC 2 environment, with its own names
  EXPECT_EQ(number(1, SQL_COLUMN_TYPE, true), SQL_TIMESTAMP);
  EXPECT_EQ(number(2, SQL_DESC_PRECISION, false), 53);
  EXPECT_EQ(number(2, SQL_COLUMN_PRECISION, true), 24);  // the display size of floating types
  EXPECT_EQ(text(2, SQL_DESC_SCHEMA_NAME, false), "");  // no statement text names one
  EXPECT_EQ(text(2, SQL_COLUMN_OWNER_NAME, true), "");
  EXPECT_EQ(text(1, SQL_DESC_LOCAL_TYPE_NAME, false), "timestamp");
}

TEST_F(ColumnDescriptions, ColumnSizesAndBookmarkColumns) {
  // int2, int8, float4 and bool; the last comes out as SQL_TINYINT with size 3, as in the mapping
  // table's bool row.
  describe({{21, 2}, {20, 8}, {700, 4}, {16, 1}});
  const std::pair<SQLUSMALLINT, std::pair<SQLSMALLINT, SQLULEN>> cases[] = {
      {1, {SQL_SMALLINT, 5}}, {2, {SQL_BIGINT, 19}}, {3, {SQL_REAL, 24}}, {4, {SQL_TINYINT, 3}}};
  for (auto [column, want] : cases) {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    EXPECT_EQ(describe_col(stmt, column, nullptr, 0, nullptr, &type, &size, nullptr, nullptr,
                           text_form::narrow),
              SQL_SUCCESS);
    EXPECT_EQ(type, want.first) << column;
    EXPECT_EQ(size, want.second) << column;
  }
  // Column 0 is asked before use_bookmarks is set below, so with the default setting it fails with
  // 07009.
  EXPECT_EQ(describe_col(stmt, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                         text_form::narrow),
            SQL_ERROR);
  EXPECT_EQ(last_sqlstate(stmt), "07009");
  // With bookmarks on, column 0 is described instead: SQL_UB_VARIABLE gives SQL_VARBINARY of size
  // 8, SQL_UB_ON gives SQL_INTEGER of size 10.
  const std::pair<SQLULEN, std::pair<SQLSMALLINT, SQLULEN>> bookmarks[] = {
      {SQL_UB_VARIABLE, {SQL_VARBINARY, 8}}, {SQL_UB_ON, {SQL_INTEGER, 10}}};
  for (auto [setting, want] : bookmarks) {
    stmt->attrs.use_bookmarks = setting;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    EXPECT_EQ(describe_col(stmt, 0, nullptr, 0, nullptr, &type, &size, nullptr, nullptr,
                           text_form::narrow),
              SQL_SUCCESS);
    EXPECT_EQ(type, want.first);
    EXPECT_EQ(size, want.second);
  }
}

TEST_F(ColumnDescriptions, TableNamesFollowTheTextAndHowItsLiteralsRead) {
  describe({{23, 4}});
  auto table = [&](const char* text) {
    stmt->sql_text = my_create_string_from_cstr(text);
    return std::make_pair(this->text(1, SQL_DESC_SCHEMA_NAME, false),
                          this->text(1, SQL_DESC_TABLE_NAME, false));
  };
  using names = std::pair<std::string, std::string>;
  EXPECT_EQ(table("SELECT a FROM s.t"), names("s", "t"));
  EXPECT_EQ(table("SELECT a FROM u"), names("", "u"));  // a new text is read anew
  // A join gives neither name.
  EXPECT_EQ(table("SELECT a FROM u JOIN v ON true"), names("", ""));
  // the first result is not the table's when another query comes before its FROM
  EXPECT_EQ(table("SELECT 1 UNION SELECT a FROM u"), names("", ""));
  EXPECT_EQ(table("SELECT 1; SELECT a FROM u"), names("", ""));
  // ONLY is skipped and, of a three-part name, the last two parts give schema and table.
  EXPECT_EQ(table("SELECT a FROM ONLY db.s.t"), names("s", "t"));
  // Under standard_conforming_strings off, the backslash escapes the quote after it.
  const char* escaped = "SELECT 'x\\' FROM a' FROM b";
  // Here the result matches the run below with the setting on: the literal ends at the quote after
  // the backslash, leaving FROM a and an unclosed literal, and no table is reported.
  EXPECT_EQ(table(escaped), names("", ""));
  conn->pg->standard_conforming_strings = false;
  // With the setting off, the literal runs to the quote after a, so FROM b is the only FROM
  // outside it.
  EXPECT_EQ(table(escaped), names("", "b"));
  conn->pg->standard_conforming_strings = true;
  // Switching back shows the setting is read at each call, not kept from an earlier scan.
  EXPECT_EQ(table(escaped), names("", ""));
}

}  // namespace
