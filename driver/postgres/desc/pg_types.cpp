// The table of the server's types: every base, range and multirange type of its catalog, the
// pseudo-types a result may carry, and how the driver describes each.
#include "pg_types.h"

#include <algorithm>
#include <iterator>

namespace {

// Type modifiers as the server keeps them: a length n is n + 4, numeric(p, s) is (p << 16 | s) + 4.
constexpr std::int32_t length_modifier(std::int32_t n) { return n + 4; }
// Packs precision into the bits above 16 and the scale into the low bits, then adds 4. For
// example, numeric(10, 2) is (655360 | 2) + 4 = 655366. map_numeric in the descriptor code undoes
// this: it subtracts 4, takes bits 16 and up as the precision (10) and the low 11 bits,
// sign-extended, as the scale (2). Every call in this file passes a scale that is not negative.
constexpr std::int32_t numeric_modifier(std::int32_t precision, std::int32_t scale) {
  return (precision << 16 | scale) + 4;
}
// The longest char(n) and varchar(n) and the widest numeric(p, s) the server declares.
constexpr std::int32_t longest_text = 10485760;
// The precision used for both bounds of numeric_offer. longest_text, above, is a plain character
// count that length_modifier turns into modifier form.
constexpr std::int32_t widest_numeric = 1000;

// read as the numbers 0 and 1
constexpr pg_offer bool_offer{.local_name = "boolean", .closest_for = SQL_TINYINT,
                              .is_unsigned = true};
// The three integer offers differ only in their local name, the SQL type they are closest for, and
// the serial name that goes with them. They leave widest, narrowest and create_params unset, since
// the integer types take no modifier.
constexpr pg_offer int2_offer{.local_name = "smallint", .closest_for = SQL_SMALLINT,
                              .serial_name = "smallserial"};
constexpr pg_offer int4_offer{.local_name = "integer", .closest_for = SQL_INTEGER,
                              .serial_name = "serial"};
constexpr pg_offer int8_offer{.local_name = "bigint", .closest_for = SQL_BIGINT,
                              .serial_name = "bigserial"};
// Both bounds are in modifier form and share precision 1000; they differ only in scale. widest is
// (65536000 | 1000) + 4 = 65537004, and narrowest is (65536000 | 0) + 4 = 65536004. create_params
// names the two parts in the same order that numeric_modifier takes them.
constexpr pg_offer numeric_offer{.local_name = "numeric",
                                 .widest = numeric_modifier(widest_numeric, widest_numeric),
                                 .narrowest = numeric_modifier(widest_numeric, 0),
                                 .create_params = "precision,scale", .closest_for = SQL_NUMERIC};
// The floating-point offers set only a local name and a closest SQL type. Their table rows already
// carry the sizes and radix 2 that map_fixed copies.
constexpr pg_offer float4_offer{.local_name = "real", .closest_for = SQL_REAL};
constexpr pg_offer float8_offer{.local_name = "double precision", .closest_for = SQL_DOUBLE};
// widest is length_modifier(10485760) = 10485764. This is the modifier form that declared_size in
// the descriptor code turns back into a length of 10485760 by subtracting 4. The character offers
// are the only ones marked searchable with SQL_SEARCHABLE, along with text and bytea below.
constexpr pg_offer bpchar_offer{.local_name = "character", .widest = length_modifier(longest_text),
                                .create_params = "max. length", .closest_for = SQL_CHAR,
                                .case_sensitive = true, .searchable = SQL_SEARCHABLE};
// Only a local name is set, with no closest SQL type. The uuid row itself describes the column as
// a 36-character SQL_CHAR.
constexpr pg_offer uuid_offer{.local_name = "uuid"};
// Matches bpchar_offer except for the local name and the closest type, SQL_VARCHAR. The bound is
// the same 10485764 in modifier form.
constexpr pg_offer varchar_offer{.local_name = "character varying",
                                 .widest = length_modifier(longest_text),
                                 .create_params = "max. length", .closest_for = SQL_VARCHAR,
                                 .case_sensitive = true, .searchable = SQL_SEARCHABLE};
// There is no widest bound and no create_params, because text takes no length. Its table row uses
// the long_text rule, so the connection's disguise settings decide whether the column is described
// as VARCHAR, WVARCHAR or LONGVARCHAR.
constexpr pg_offer text_offer{.local_name = "text", .closest_for = SQL_LONGVARCHAR,
                              .case_sensitive = true, .searchable = SQL_SEARCHABLE};
// xml and json values have no comparison operators
constexpr pg_offer xml_offer{.local_name = "xml", .searchable = SQL_PRED_NONE};
// Unlike jsonb below, json is not marked case-sensitive, and its searchable value is set
// explicitly.
constexpr pg_offer json_offer{.local_name = "json", .searchable = SQL_PRED_NONE};
// searchable is left at the offer's default here, while json and xml set SQL_PRED_NONE.
constexpr pg_offer jsonb_offer{.local_name = "jsonb", .case_sensitive = true};
// LIKE takes bytea values too; bytes compare exactly when they are read as text
constexpr pg_offer bytea_offer{.local_name = "bytea", .closest_for = SQL_LONGVARBINARY,
                               .case_sensitive = true, .searchable = SQL_SEARCHABLE};
// The date row uses the date rule. That rule gives the {d ' ... '} literal and concise type
// SQL_TYPE_DATE, or SQL_DATE under ODBC 2, unless the old date setting turns it into VARCHAR.
constexpr pg_offer date_offer{.local_name = "date", .closest_for = SQL_TYPE_DATE};
// Unlike the character and numeric bounds, 6 and 0 here are plain counts of fractional-second
// digits with no added 4. map_time reads the column's modifier the same way, as min(modifier, 6)
// digits. For example, time(3) is 12 characters wide: 8 for HH:MM:SS, plus the point, plus 3
// digits.
constexpr pg_offer time_offer{.local_name = "time without time zone", .widest = 6, .narrowest = 0,
                              .create_params = "precision", .closest_for = SQL_TYPE_TIME};
// Offers the same 0 to 6 digit range as time. map_timestamp, however, describes every timestamp
// column with scale 6 and width 26, whatever its modifier.
constexpr pg_offer timestamp_offer{.local_name = "timestamp without time zone", .widest = 6,
                                   .narrowest = 0, .create_params = "precision",
                                   .closest_for = SQL_TYPE_TIMESTAMP};
// Only the local name is set. The timestamptz row describes the column as a fixed VARCHAR of 255,
// with no datetime code.
constexpr pg_offer timestamptz_offer{.local_name = "timestamp with time zone"};
// The interval row describes its values as a fixed VARCHAR of 100 characters.
constexpr pg_offer interval_offer{.local_name = "interval"};
// fixed_prec_scale is set only here. The money rule describes the column either as NUMERIC(19, 2)
// or as a 32-character VARCHAR, depending on the money_as_numeric setting.
constexpr pg_offer money_offer{.local_name = "money", .fixed_prec_scale = true};

// In OID order (checked below), so that a lookup is a binary search and no OID appears twice.
// A type without a rule is described as the text the server writes for it.
constexpr pg_type pg_types[] = {
    {.oid = pg_oid::bool_, .name = "bool", .typlen = 1, .rule = pg_rule::boolean, .quoted = false,
     .offer = &bool_offer},
    {.oid = pg_oid::bytea, .name = "bytea", .rule = pg_rule::bytea, .offer = &bytea_offer},
    {.oid = pg_oid::char_, .name = "char", .typlen = 1, .rule = pg_rule::declared_text,
     .sql_type = SQL_CHAR, .long_form = pg_long_form::whole},
    {.oid = pg_oid::name, .name = "name", .rule = pg_rule::declared_text, .sql_type = SQL_VARCHAR,
     .long_form = pg_long_form::bounded},
    {.oid = pg_oid::int8, .name = "int8", .typlen = 8, .rule = pg_rule::fixed,
     .sql_type = SQL_BIGINT, .sizes = {20, 19, 19, 8}, .radix = 10,
     .searchable = SQL_ALL_EXCEPT_LIKE, .quoted = false, .offer = &int8_offer},
    {.oid = pg_oid::int2, .name = "int2", .typlen = 2, .rule = pg_rule::fixed,
     .sql_type = SQL_SMALLINT, .sizes = {6, 5, 5, 2}, .radix = 10, .searchable = SQL_ALL_EXCEPT_LIKE,
     .quoted = false, .offer = &int2_offer},
    {.oid = 22, .name = "int2vector"},
    {.oid = pg_oid::int4, .name = "int4", .typlen = 4, .rule = pg_rule::fixed,
     .sql_type = SQL_INTEGER, .sizes = {11, 10, 10, 4}, .radix = 10,
     .searchable = SQL_ALL_EXCEPT_LIKE, .quoted = false, .offer = &int4_offer},
    {.oid = 24, .name = "regproc", .rule = pg_rule::reference},
    {.oid = pg_oid::text, .name = "text", .rule = pg_rule::long_text,
     .long_form = pg_long_form::bounded, .offer = &text_offer},
    {.oid = pg_oid::oid, .name = "oid", .typlen = 4, .rule = pg_rule::fixed, .sql_type = SQL_BIGINT,
     .sizes = {10, 10, 10, 8}, .radix = 10, .is_unsigned = true, .searchable = SQL_ALL_EXCEPT_LIKE,
     .quoted = false},
    {.oid = pg_oid::tid, .name = "tid", .rule = pg_rule::fixed, .sql_type = SQL_VARCHAR,
     .sizes = {18, 18, 18, 18}},
    {.oid = pg_oid::xid, .name = "xid", .rule = pg_rule::fixed, .sql_type = SQL_BIGINT,
     .sizes = {10, 10, 10, 8}, .radix = 10, .is_unsigned = true, .searchable = SQL_ALL_EXCEPT_LIKE,
     .quoted = false},
    {.oid = pg_oid::cid, .name = "cid", .rule = pg_rule::fixed, .sql_type = SQL_BIGINT,
     .sizes = {10, 10, 10, 8}, .radix = 10, .is_unsigned = true, .searchable = SQL_ALL_EXCEPT_LIKE,
     .quoted = false},
    {.oid = 30, .name = "oidvector"}, {.oid = pg_oid::json, .name = "json", .offer = &json_offer},
    {.oid = pg_oid::xml, .name = "xml", .rule = pg_rule::long_text,
     .long_form = pg_long_form::bounded, .offer = &xml_offer},
    {.oid = 143, .name = "_xml"}, {.oid = 194, .name = "pg_node_tree"}, {.oid = 199,
     .name = "_json"},
    {.oid = 210, .name = "_pg_type"}, {.oid = 270, .name = "_pg_attribute"},
    {.oid = 271, .name = "_xid8"}, {.oid = 272, .name = "_pg_proc"}, {.oid = 273,
     .name = "_pg_class"},
    {.oid = 600, .name = "point"}, {.oid = 601, .name = "lseg"}, {.oid = 602, .name = "path"},
    {.oid = 603, .name = "box"}, {.oid = 604, .name = "polygon"}, {.oid = 628, .name = "line"},
    {.oid = 629, .name = "_line"}, {.oid = 650, .name = "cidr"}, {.oid = 651, .name = "_cidr"},
    {.oid = pg_oid::float4, .name = "float4", .typlen = 4, .rule = pg_rule::fixed,
     .sql_type = SQL_REAL, .sizes = {14, 24, 24, 4}, .radix = 2, .searchable = SQL_ALL_EXCEPT_LIKE,
     .quoted = false, .offer = &float4_offer},
    {.oid = pg_oid::float8, .name = "float8", .typlen = 8, .rule = pg_rule::fixed,
     .sql_type = SQL_DOUBLE, .sizes = {24, 53, 53, 8}, .radix = 2, .searchable = SQL_ALL_EXCEPT_LIKE,
     .quoted = false, .offer = &float8_offer},
    {.oid = pg_oid::abstime, .name = "abstime", .rule = pg_rule::abstime},
    {.oid = pg_oid::unknown, .name = "unknown", .rule = pg_rule::unknown},
    {.oid = 718, .name = "circle"}, {.oid = 719, .name = "_circle"}, {.oid = 774,
     .name = "macaddr8"},
    {.oid = 775, .name = "_macaddr8"},
    {.oid = pg_oid::money, .name = "money", .rule = pg_rule::money, .quoted = false,
     .offer = &money_offer},
    {.oid = 791, .name = "_money"}, {.oid = 829, .name = "macaddr"}, {.oid = 869, .name = "inet"},
    {.oid = 1000, .name = "_bool"}, {.oid = 1001, .name = "_bytea"},
    {.oid = pg_oid::char_array, .name = "_char", .rule = pg_rule::declared_text,
     .sql_type = SQL_CHAR, .long_form = pg_long_form::whole},
    {.oid = pg_oid::name_array, .name = "_name", .rule = pg_rule::long_text,
     .long_form = pg_long_form::bounded},
    {.oid = pg_oid::int2_array, .name = "_int2", .rule = pg_rule::declared_text,
     .sql_type = SQL_VARCHAR, .long_form = pg_long_form::bounded},
    {.oid = 1006, .name = "_int2vector"}, {.oid = 1007, .name = "_int4"},
    {.oid = 1008, .name = "_regproc"},
    {.oid = pg_oid::text_array, .name = "_text", .rule = pg_rule::long_text,
     .long_form = pg_long_form::bounded},
    {.oid = 1010, .name = "_tid"}, {.oid = 1011, .name = "_xid"}, {.oid = 1012, .name = "_cid"},
    {.oid = 1013, .name = "_oidvector"},
    {.oid = pg_oid::bpchar_array, .name = "_bpchar", .rule = pg_rule::declared_text,
     .sql_type = SQL_CHAR, .long_form = pg_long_form::bounded},
    {.oid = 1015, .name = "_varchar"}, {.oid = 1016, .name = "_int8"}, {.oid = 1017,
     .name = "_point"},
    {.oid = 1018, .name = "_lseg"}, {.oid = 1019, .name = "_path"}, {.oid = 1020, .name = "_box"},
    {.oid = 1021, .name = "_float4"}, {.oid = 1022, .name = "_float8"},
    {.oid = 1027, .name = "_polygon"}, {.oid = 1028, .name = "_oid"}, {.oid = 1033,
     .name = "aclitem"},
    {.oid = 1034, .name = "_aclitem"}, {.oid = 1040, .name = "_macaddr"},
    {.oid = 1041, .name = "_inet"},
    {.oid = pg_oid::bpchar, .name = "bpchar", .rule = pg_rule::declared_text, .sql_type = SQL_CHAR,
     .long_form = pg_long_form::bounded, .offer = &bpchar_offer},
    {.oid = pg_oid::varchar, .name = "varchar", .rule = pg_rule::declared_text,
     .sql_type = SQL_VARCHAR, .long_form = pg_long_form::bounded, .offer = &varchar_offer},
    {.oid = pg_oid::date, .name = "date", .typlen = 4, .rule = pg_rule::date, .quoted = false,
     .offer = &date_offer},
    {.oid = pg_oid::time, .name = "time", .typlen = 8, .rule = pg_rule::time, .quoted = false,
     .offer = &time_offer},
    {.oid = pg_oid::timestamp, .name = "timestamp", .typlen = 8, .rule = pg_rule::timestamp,
     .quoted = false, .offer = &timestamp_offer},
    {.oid = 1115, .name = "_timestamp"}, {.oid = 1182, .name = "_date"}, {.oid = 1183,
     .name = "_time"},
    {.oid = pg_oid::timestamptz, .name = "timestamptz", .typlen = 8, .rule = pg_rule::fixed,
     .sql_type = SQL_VARCHAR, .sizes = {255, 255, 255, 255}, .offer = &timestamptz_offer},
    {.oid = 1185, .name = "_timestamptz"},
    {.oid = pg_oid::interval, .name = "interval", .rule = pg_rule::fixed, .sql_type = SQL_VARCHAR,
     .sizes = {100, 100, 100, 100}, .offer = &interval_offer},
    {.oid = 1187, .name = "_interval"}, {.oid = 1231, .name = "_numeric"},
    {.oid = 1263, .name = "_cstring"}, {.oid = 1266, .name = "timetz"},
    {.oid = 1270, .name = "_timetz"},
    {.oid = pg_oid::legacy_timestamp, .name = "timestamp", .rule = pg_rule::timestamp,
     .quoted = false},
    {.oid = pg_oid::bit, .name = "bit", .rule = pg_rule::bit_string, .sql_type = SQL_CHAR},
    {.oid = 1561, .name = "_bit"},
    {.oid = pg_oid::varbit, .name = "varbit", .rule = pg_rule::bit_string, .sql_type = SQL_VARCHAR},
    {.oid = 1563, .name = "_varbit"},
    {.oid = pg_oid::numeric, .name = "numeric", .rule = pg_rule::numeric, .quoted = false,
     .offer = &numeric_offer},
    {.oid = 1790, .name = "refcursor"}, {.oid = 2201, .name = "_refcursor"},
    {.oid = 2202, .name = "regprocedure", .rule = pg_rule::reference},
    {.oid = 2203, .name = "regoper", .rule = pg_rule::reference},
    {.oid = 2204, .name = "regoperator", .rule = pg_rule::reference},
    {.oid = 2205, .name = "regclass", .rule = pg_rule::reference},
    {.oid = 2206, .name = "regtype", .rule = pg_rule::reference},
    {.oid = 2207, .name = "_regprocedure"}, {.oid = 2208, .name = "_regoper"},
    {.oid = 2209, .name = "_regoperator"}, {.oid = 2210, .name = "_regclass"},
    {.oid = 2211, .name = "_regtype"},
    {.oid = pg_oid::void_, .name = "void", .rule = pg_rule::fixed, .sql_type = SQL_VARCHAR,
     .sizes = {1, 1, 1, 1}},
    {.oid = 2949, .name = "_txid_snapshot"},
    {.oid = pg_oid::uuid, .name = "uuid", .typlen = 16, .rule = pg_rule::fixed, .sql_type = SQL_CHAR,
     .sizes = {36, 36, 36, 36}, .offer = &uuid_offer},
    {.oid = 2951, .name = "_uuid"}, {.oid = 2970, .name = "txid_snapshot"},
    {.oid = pg_oid::pg_lsn, .name = "pg_lsn", .rule = pg_rule::fixed, .sql_type = SQL_VARCHAR,
     .sizes = {32, 32, 3236, 32}},
    {.oid = 3221, .name = "_pg_lsn"}, {.oid = 3361, .name = "pg_ndistinct"},
    {.oid = 3402, .name = "pg_dependencies"},
    {.oid = pg_oid::tsvector, .name = "tsvector", .rule = pg_rule::long_text,
     .long_form = pg_long_form::bounded},
    {.oid = 3615, .name = "tsquery"}, {.oid = 3642, .name = "gtsvector"},
    {.oid = 3643, .name = "_tsvector"}, {.oid = 3644, .name = "_gtsvector"},
    {.oid = 3645, .name = "_tsquery"},
    {.oid = 3734, .name = "regconfig", .rule = pg_rule::reference},
    {.oid = 3735, .name = "_regconfig"},
    {.oid = 3769, .name = "regdictionary", .rule = pg_rule::reference},
    {.oid = 3770, .name = "_regdictionary"}, {.oid = pg_oid::jsonb, .name = "jsonb",
     .offer = &jsonb_offer},
    {.oid = 3807, .name = "_jsonb"}, {.oid = 3904, .name = "int4range"},
    {.oid = 3905, .name = "_int4range"}, {.oid = 3906, .name = "numrange"},
    {.oid = 3907, .name = "_numrange"}, {.oid = 3908, .name = "tsrange"},
    {.oid = 3909, .name = "_tsrange"}, {.oid = 3910, .name = "tstzrange"},
    {.oid = 3911, .name = "_tstzrange"}, {.oid = 3912, .name = "daterange"},
    {.oid = 3913, .name = "_daterange"}, {.oid = 3926, .name = "int8range"},
    {.oid = 3927, .name = "_int8range"}, {.oid = 4072, .name = "jsonpath"},
    {.oid = 4073, .name = "_jsonpath"},
    {.oid = 4089, .name = "regnamespace", .rule = pg_rule::reference},
    {.oid = 4090, .name = "_regnamespace"},
    {.oid = 4096, .name = "regrole", .rule = pg_rule::reference},
    {.oid = 4097, .name = "_regrole"},
    {.oid = 4191, .name = "regcollation", .rule = pg_rule::reference},
    {.oid = 4192, .name = "_regcollation"}, {.oid = 4451, .name = "int4multirange"},
    {.oid = 4532, .name = "nummultirange"}, {.oid = 4533, .name = "tsmultirange"},
    {.oid = 4534, .name = "tstzmultirange"}, {.oid = 4535, .name = "datemultirange"},
    {.oid = 4536, .name = "int8multirange"}, {.oid = 4600, .name = "pg_brin_bloom_summary"},
    {.oid = 4601, .name = "pg_brin_minmax_multi_summary"}, {.oid = 5017, .name = "pg_mcv_list"},
    {.oid = 5038, .name = "pg_snapshot"}, {.oid = 5039, .name = "_pg_snapshot"},
    {.oid = 5069, .name = "xid8"}, {.oid = 6150, .name = "_int4multirange"},
    {.oid = 6151, .name = "_nummultirange"}, {.oid = 6152, .name = "_tsmultirange"},
    {.oid = 6153, .name = "_tstzmultirange"}, {.oid = 6155, .name = "_datemultirange"},
    {.oid = 6157, .name = "_int8multirange"},
};

// Compares each neighbouring pair with >=, so a duplicate OID fails just as an out-of-order one
// does. Being constexpr, the check runs at compile time through the static_assert below.
constexpr bool in_oid_order() {
  // Starts at 1 so that every row after the first is compared with the row before it.
  for (std::size_t i = 1; i < std::size(pg_types); ++i)
    if (pg_types[i - 1].oid >= pg_types[i].oid) return false;
  // Reached only when every pair was strictly ascending.
  return true;
}
// A row added in the wrong place, or with an OID already listed, stops the build. Without this
// check, the binary search in find_pg_type could silently miss entries.
static_assert(in_oid_order(), "the type table is kept in strictly ascending OID order");

}  // namespace

// Returns a pointer into the static table, which stays valid for the life of the program, or null
// for an OID that is not listed. map_type falls back to added_type when it gets null.
const pg_type* find_pg_type(std::uint32_t oid) {
  const auto* end = std::end(pg_types);
  // lower_bound gives the first row whose OID is not below the one asked for. Looking up 601 lands
  // on "lseg" and matches. Looking up 605 lands on 628 ("line") and does not.
  const auto* found = std::lower_bound(std::begin(pg_types), end, oid,
                                       [](const pg_type& t, std::uint32_t o) { return t.oid < o; });
  // The end check comes before the dereference. An OID above the last row (6157), such as 7000,
  // yields end and so null. An OID between rows, as with 605, fails the equality test and also
  // yields null.
  return found != end && found->oid == oid ? found : nullptr;
}
