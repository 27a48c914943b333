// The fixed answers of SQLGetInfo. Each states what the driver does today or what PostgreSQL's
// SQL accepts; tests/odbc/driver_info_test.cpp ties the answers to the behaviour they describe.
// When the driver learns something new (catalog functions, SQLSetPos, keyset cursors), the
// answers that describe it change with it.
#include "info_table.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

struct info_entry {
  SQLUSMALLINT type;
  info_value value;
};

constexpr SQLUSMALLINT u16(unsigned v) { return static_cast<SQLUSMALLINT>(v); }
constexpr SQLUINTEGER u32(unsigned long v) { return static_cast<SQLUINTEGER>(v); }

// PostgreSQL's reserved words (those that cannot name a table) that are not ODBC keywords.
constexpr std::string_view postgres_keywords =
    "ANALYSE,ANALYZE,ARRAY,ASYMMETRIC,BINARY,CONCURRENTLY,CURRENT_CATALOG,CURRENT_ROLE,"
    "CURRENT_SCHEMA,DO,FREEZE,ILIKE,ISNULL,LATERAL,LIMIT,LOCALTIME,LOCALTIMESTAMP,NOTNULL,"
    "OFFSET,PLACING,RETURNING,SIMILAR,SYMMETRIC,TABLESAMPLE,VARIADIC,VERBOSE,WINDOW";

// The {fn} escapes that work: those PostgreSQL knows by the ODBC name and those the escape
// translation renames (sql_escapes.cpp). INSERT, LOCATE, SPACE, SOUNDEX, DIFFERENCE, DAYNAME,
// the date part functions (YEAR, MONTH, ...), TIMESTAMPADD/DIFF, DATABASE and CONVERT have
// neither.
constexpr SQLUINTEGER string_functions =
    SQL_FN_STR_CONCAT | SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM | SQL_FN_STR_LENGTH | SQL_FN_STR_LCASE |
    SQL_FN_STR_REPEAT | SQL_FN_STR_REPLACE | SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM |
    SQL_FN_STR_SUBSTRING | SQL_FN_STR_UCASE | SQL_FN_STR_ASCII | SQL_FN_STR_CHAR |
    SQL_FN_STR_BIT_LENGTH | SQL_FN_STR_CHAR_LENGTH | SQL_FN_STR_CHARACTER_LENGTH |
    SQL_FN_STR_OCTET_LENGTH | SQL_FN_STR_POSITION;
constexpr SQLUINTEGER numeric_functions =
    SQL_FN_NUM_ABS | SQL_FN_NUM_ACOS | SQL_FN_NUM_ASIN | SQL_FN_NUM_ATAN | SQL_FN_NUM_ATAN2 |
    SQL_FN_NUM_CEILING | SQL_FN_NUM_COS | SQL_FN_NUM_COT | SQL_FN_NUM_EXP | SQL_FN_NUM_FLOOR |
    SQL_FN_NUM_LOG | SQL_FN_NUM_MOD | SQL_FN_NUM_SIGN | SQL_FN_NUM_SIN | SQL_FN_NUM_SQRT |
    SQL_FN_NUM_TAN | SQL_FN_NUM_PI | SQL_FN_NUM_RAND | SQL_FN_NUM_DEGREES | SQL_FN_NUM_LOG10 |
    SQL_FN_NUM_POWER | SQL_FN_NUM_RADIANS | SQL_FN_NUM_ROUND | SQL_FN_NUM_TRUNCATE;
constexpr SQLUINTEGER timedate_functions =
    SQL_FN_TD_NOW | SQL_FN_TD_CURDATE | SQL_FN_TD_CURTIME | SQL_FN_TD_CURRENT_DATE |
    SQL_FN_TD_CURRENT_TIME | SQL_FN_TD_CURRENT_TIMESTAMP | SQL_FN_TD_EXTRACT;
constexpr SQLUINTEGER system_functions = SQL_FN_SYS_USERNAME | SQL_FN_SYS_IFNULL;

// Outer joins of every kind; a FULL join's ON clause takes only equality (PostgreSQL refuses
// other operators there), so SQL_OJ_ALL_COMPARISON_OPS is not claimed.
constexpr SQLUINTEGER outer_joins = SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_FULL | SQL_OJ_NESTED |
                                    SQL_OJ_NOT_ORDERED | SQL_OJ_INNER;

constexpr SQLUINTEGER datetime_literals = 0xFFFF;  // DATE, TIME, TIMESTAMP and the 13 intervals

constexpr SQLUINTEGER isolation_levels = SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED |
                                         SQL_TXN_REPEATABLE_READ | SQL_TXN_SERIALIZABLE;

// Forward-only cursors go forward only; static cursors keep the whole result on the client and
// move anywhere in it, by bookmark too. SQL_ATTR_MAX_ROWS bounds SELECT statements only. With
// optimistic concurrency by values, SQLSetPos changes the rows of either kind in their table
// (a row is refused when it no longer has the values the cursor read), SQLBulkOperations adds
// rows, and on a static cursor works by bookmark; a static cursor shows its own changes.
constexpr SQLUINTEGER positioned_operations = SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_UPDATE |
                                              SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH | SQL_CA1_BULK_ADD;
constexpr SQLUINTEGER forward_only_attributes1 = SQL_CA1_NEXT | positioned_operations;
constexpr SQLUINTEGER static_attributes1 = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK |
                                           positioned_operations | SQL_CA1_BULK_UPDATE_BY_BOOKMARK |
                                           SQL_CA1_BULK_DELETE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK;
constexpr SQLUINTEGER cursor_attributes2 =
    SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT;
constexpr SQLUINTEGER static_attributes2 = cursor_attributes2 | SQL_CA2_SENSITIVITY_ADDITIONS |
                                           SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_UPDATES;
constexpr SQLUINTEGER fetch_directions = SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST |
                                         SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE |
                                         SQL_FD_FETCH_RELATIVE | SQL_FD_FETCH_BOOKMARK;

constexpr SQLUINTEGER alter_table =
    SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN | SQL_AT_ADD_CONSTRAINT | SQL_AT_ADD_COLUMN_SINGLE |
    SQL_AT_ADD_COLUMN_DEFAULT | SQL_AT_ADD_COLUMN_COLLATION | SQL_AT_SET_COLUMN_DEFAULT |
    SQL_AT_DROP_COLUMN_DEFAULT | SQL_AT_DROP_COLUMN_CASCADE | SQL_AT_DROP_COLUMN_RESTRICT |
    SQL_AT_ADD_TABLE_CONSTRAINT | SQL_AT_DROP_TABLE_CONSTRAINT_CASCADE |
    SQL_AT_DROP_TABLE_CONSTRAINT_RESTRICT | SQL_AT_CONSTRAINT_NAME_DEFINITION |
    SQL_AT_CONSTRAINT_INITIALLY_DEFERRED | SQL_AT_CONSTRAINT_INITIALLY_IMMEDIATE |
    SQL_AT_CONSTRAINT_DEFERRABLE | SQL_AT_CONSTRAINT_NON_DEFERRABLE;
// GLOBAL TEMPORARY is accepted but makes a session-local table: not claimed.
constexpr SQLUINTEGER create_table =
    SQL_CT_CREATE_TABLE | SQL_CT_COMMIT_PRESERVE | SQL_CT_COMMIT_DELETE | SQL_CT_LOCAL_TEMPORARY |
    SQL_CT_CONSTRAINT_INITIALLY_DEFERRED | SQL_CT_CONSTRAINT_INITIALLY_IMMEDIATE |
    SQL_CT_CONSTRAINT_DEFERRABLE | SQL_CT_CONSTRAINT_NON_DEFERRABLE | SQL_CT_COLUMN_CONSTRAINT |
    SQL_CT_COLUMN_DEFAULT | SQL_CT_COLUMN_COLLATION | SQL_CT_TABLE_CONSTRAINT |
    SQL_CT_CONSTRAINT_NAME_DEFINITION;
constexpr SQLUINTEGER create_domain = SQL_CDO_CREATE_DOMAIN | SQL_CDO_DEFAULT | SQL_CDO_CONSTRAINT |
                                      SQL_CDO_COLLATION | SQL_CDO_CONSTRAINT_NAME_DEFINITION;
constexpr SQLUINTEGER alter_domain = SQL_AD_CONSTRAINT_NAME_DEFINITION | SQL_AD_ADD_DOMAIN_CONSTRAINT |
                                     SQL_AD_DROP_DOMAIN_CONSTRAINT | SQL_AD_ADD_DOMAIN_DEFAULT |
                                     SQL_AD_DROP_DOMAIN_DEFAULT;
constexpr SQLUINTEGER sql92_grant =
    SQL_SG_USAGE_ON_DOMAIN | SQL_SG_WITH_GRANT_OPTION | SQL_SG_DELETE_TABLE | SQL_SG_INSERT_TABLE |
    SQL_SG_INSERT_COLUMN | SQL_SG_REFERENCES_TABLE | SQL_SG_REFERENCES_COLUMN | SQL_SG_SELECT_TABLE |
    SQL_SG_UPDATE_TABLE | SQL_SG_UPDATE_COLUMN;
constexpr SQLUINTEGER sql92_revoke =
    SQL_SR_USAGE_ON_DOMAIN | SQL_SR_GRANT_OPTION_FOR | SQL_SR_CASCADE | SQL_SR_RESTRICT |
    SQL_SR_DELETE_TABLE | SQL_SR_INSERT_TABLE | SQL_SR_INSERT_COLUMN | SQL_SR_REFERENCES_TABLE |
    SQL_SR_REFERENCES_COLUMN | SQL_SR_SELECT_TABLE | SQL_SR_UPDATE_TABLE | SQL_SR_UPDATE_COLUMN;
// No MATCH or UNIQUE predicates.
constexpr SQLUINTEGER sql92_predicates =
    SQL_SP_EXISTS | SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_OVERLAPS | SQL_SP_LIKE | SQL_SP_IN |
    SQL_SP_BETWEEN | SQL_SP_COMPARISON | SQL_SP_QUANTIFIED_COMPARISON;
// No CORRESPONDING and no UNION JOIN.
constexpr SQLUINTEGER sql92_joins =
    SQL_SRJO_CROSS_JOIN | SQL_SRJO_EXCEPT_JOIN | SQL_SRJO_FULL_OUTER_JOIN | SQL_SRJO_INNER_JOIN |
    SQL_SRJO_INTERSECT_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_NATURAL_JOIN |
    SQL_SRJO_RIGHT_OUTER_JOIN;
// CONVERT and TRANSLATE exist in PostgreSQL with other meanings.
constexpr SQLUINTEGER sql92_string_functions = SQL_SSF_LOWER | SQL_SSF_UPPER | SQL_SSF_SUBSTRING |
                                               SQL_SSF_TRIM_BOTH | SQL_SSF_TRIM_LEADING |
                                               SQL_SSF_TRIM_TRAILING;
// Everything but ASSERTIONS, SQL_LANGUAGES and TRANSLATIONS.
constexpr SQLUINTEGER info_schema_views =
    SQL_ISV_CHARACTER_SETS | SQL_ISV_CHECK_CONSTRAINTS | SQL_ISV_COLLATIONS |
    SQL_ISV_COLUMN_DOMAIN_USAGE | SQL_ISV_COLUMN_PRIVILEGES | SQL_ISV_COLUMNS |
    SQL_ISV_CONSTRAINT_COLUMN_USAGE | SQL_ISV_CONSTRAINT_TABLE_USAGE | SQL_ISV_DOMAIN_CONSTRAINTS |
    SQL_ISV_DOMAINS | SQL_ISV_KEY_COLUMN_USAGE | SQL_ISV_REFERENTIAL_CONSTRAINTS | SQL_ISV_SCHEMATA |
    SQL_ISV_TABLE_CONSTRAINTS | SQL_ISV_TABLE_PRIVILEGES | SQL_ISV_TABLES | SQL_ISV_USAGE_PRIVILEGES |
    SQL_ISV_VIEW_COLUMN_USAGE | SQL_ISV_VIEW_TABLE_USAGE | SQL_ISV_VIEWS;
constexpr SQLUINTEGER schema_usage = SQL_SU_DML_STATEMENTS | SQL_SU_PROCEDURE_INVOCATION |
                                     SQL_SU_TABLE_DEFINITION | SQL_SU_INDEX_DEFINITION |
                                     SQL_SU_PRIVILEGE_DEFINITION;

constexpr info_entry table[] = {
    // --- the driver and its conformance ---
    {SQL_DBMS_NAME, std::string_view("PostgreSQL")},
    {SQL_DRIVER_ODBC_VER, std::string_view("03.52")},
    {SQL_ODBC_VER, std::string_view("03.52.0000")},  // normally answered by the driver manager
    // The catalog functions and SQLGetTypeInfo are not there yet: the least levels there are.
    {SQL_ODBC_API_CONFORMANCE, u16(SQL_OAC_NONE)},
    {SQL_ODBC_INTERFACE_CONFORMANCE, u32(SQL_OIC_CORE)},
    {SQL_STANDARD_CLI_CONFORMANCE, u32(0)},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, u16(SQL_OSCC_NOT_COMPLIANT)},
    {SQL_ODBC_SQL_CONFORMANCE, u16(SQL_OSC_CORE)},
    {SQL_SQL_CONFORMANCE, u32(SQL_SC_SQL92_ENTRY)},
    {SQL_XOPEN_CLI_YEAR, std::string_view("1995")},
    {SQL_ACTIVE_ENVIRONMENTS, u16(0)},
    {SQL_MAX_DRIVER_CONNECTIONS, u16(0)},
    // Statements of one connection may all have results open at once.
    {SQL_MAX_CONCURRENT_ACTIVITIES, u16(0)},
    {SQL_FILE_USAGE, u16(SQL_FILE_NOT_SUPPORTED)},
    {SQL_DATA_SOURCE_READ_ONLY, std::string_view("N")},
    {SQL_NEED_LONG_DATA_LEN, std::string_view("N")},
    // SQLDescribeParam reports the types the server infers.
    {SQL_DESCRIBE_PARAMETER, std::string_view("Y")},
    {SQL_ACCESSIBLE_TABLES, std::string_view("N")},
    {SQL_ACCESSIBLE_PROCEDURES, std::string_view("N")},
    {SQL_PROCEDURES, std::string_view("Y")},
    {SQL_MULT_RESULT_SETS, std::string_view("Y")},
    {SQL_MULTIPLE_ACTIVE_TXN, std::string_view("Y")},

    // --- asynchronous execution: none ---
    {SQL_ASYNC_MODE, u32(SQL_AM_NONE)},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, u32(0)},
    {SQL_ASYNC_DBC_FUNCTIONS, u32(SQL_ASYNC_DBC_NOT_CAPABLE)},
    {SQL_ASYNC_NOTIFICATION, u32(SQL_ASYNC_NOTIFICATION_NOT_CAPABLE)},
    {SQL_DRIVER_AWARE_POOLING_SUPPORTED, u32(SQL_DRIVER_AWARE_POOLING_NOT_CAPABLE)},

    // --- transactions ---
    {SQL_TXN_CAPABLE, u16(SQL_TC_ALL)},  // DDL is transactional too
    {SQL_DEFAULT_TXN_ISOLATION, u32(SQL_TXN_READ_COMMITTED)},
    {SQL_TXN_ISOLATION_OPTION, isolation_levels},
    // A commit or rollback sets the rows of an open result aside: cursors and prepared
    // statements stay.
    {SQL_CURSOR_COMMIT_BEHAVIOR, u16(SQL_CB_PRESERVE)},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, u16(SQL_CB_PRESERVE)},

    // --- cursors and fetching ---
    {SQL_SCROLL_OPTIONS, u32(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC)},
    {SQL_SCROLL_CONCURRENCY, u32(SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_VALUES)},
    {SQL_FETCH_DIRECTION, fetch_directions},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, forward_only_attributes1},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, cursor_attributes2},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, static_attributes1},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, static_attributes2},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, u32(0)},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, u32(0)},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, u32(0)},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, u32(0)},
    {SQL_CURSOR_SENSITIVITY, u32(SQL_INSENSITIVE)},
    {SQL_STATIC_SENSITIVITY, u32(SQL_SS_ADDITIONS | SQL_SS_DELETIONS | SQL_SS_UPDATES)},
    {SQL_ROW_UPDATES, std::string_view("N")},
    {SQL_LOCK_TYPES, u32(SQL_LCK_NO_CHANGE)},
    {SQL_POS_OPERATIONS, u32(SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD)},
    {SQL_POSITIONED_STATEMENTS, u32(0)},
    // Bookmarks are row numbers of the static cursor's rows: valid while it scrolls and across
    // a commit, not after it closes.
    {SQL_BOOKMARK_PERSISTENCE, u32(SQL_BP_SCROLL | SQL_BP_TRANSACTION)},
    // Any unbound column in any order. Not SQL_GD_BOUND: binding delivers a bound column's
    // value, and SQLGetData then finds nothing left of it. Not SQL_GD_BLOCK: a forward-only
    // read-only cursor keeps only the last row of its rowset for SQLGetData.
    {SQL_GETDATA_EXTENSIONS, u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER)},
    {SQL_MAX_CURSOR_NAME_LEN, u16(32)},

    // --- batches and parameter arrays ---
    // Several statements in one text run; each row-returning one is a result of its own. Only
    // the last statement's row count is reported: no batch row counts.
    {SQL_BATCH_SUPPORT, u32(SQL_BS_SELECT_EXPLICIT | SQL_BS_ROW_COUNT_EXPLICIT)},
    {SQL_BATCH_ROW_COUNT, u32(0)},
    // One row count, the sum of all rows'.
    {SQL_PARAM_ARRAY_ROW_COUNTS, u32(SQL_PARC_NO_BATCH)},
    // A SELECT run with a parameter array gives the last row's result only: not offered.
    {SQL_PARAM_ARRAY_SELECTS, u32(SQL_PAS_NO_SELECT)},

    // --- names ---
    {SQL_IDENTIFIER_QUOTE_CHAR, std::string_view("\"")},
    {SQL_IDENTIFIER_CASE, u16(SQL_IC_LOWER)},
    {SQL_QUOTED_IDENTIFIER_CASE, u16(SQL_IC_SENSITIVE)},
    {SQL_SEARCH_PATTERN_ESCAPE, std::string_view("\\")},
    {SQL_SPECIAL_CHARACTERS, std::string_view("$")},
    {SQL_KEYWORDS, postgres_keywords},
    {SQL_MAX_IDENTIFIER_LEN, u16(63)},
    {SQL_MAX_COLUMN_NAME_LEN, u16(63)},
    {SQL_MAX_SCHEMA_NAME_LEN, u16(63)},
    {SQL_MAX_TABLE_NAME_LEN, u16(63)},
    {SQL_MAX_PROCEDURE_NAME_LEN, u16(63)},
    {SQL_MAX_USER_NAME_LEN, u16(63)},
    {SQL_SCHEMA_TERM, std::string_view("schema")},
    {SQL_PROCEDURE_TERM, std::string_view("procedure")},
    {SQL_TABLE_TERM, std::string_view("table")},
    {SQL_SCHEMA_USAGE, schema_usage},
    // A connection reaches its own database only: no catalogs.
    {SQL_CATALOG_NAME, std::string_view("N")},
    {SQL_CATALOG_TERM, std::string_view("")},
    {SQL_CATALOG_NAME_SEPARATOR, std::string_view("")},
    {SQL_CATALOG_LOCATION, u16(0)},
    {SQL_CATALOG_USAGE, u32(0)},
    {SQL_MAX_CATALOG_NAME_LEN, u16(0)},

    // --- limits (0: none, or not fixed) ---
    {SQL_MAX_COLUMNS_IN_GROUP_BY, u16(0)},
    {SQL_MAX_COLUMNS_IN_INDEX, u16(0)},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, u16(0)},
    {SQL_MAX_COLUMNS_IN_SELECT, u16(0)},
    {SQL_MAX_COLUMNS_IN_TABLE, u16(0)},
    {SQL_MAX_TABLES_IN_SELECT, u16(0)},
    {SQL_MAX_INDEX_SIZE, u32(0)},
    {SQL_MAX_ROW_SIZE, u32(0)},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, std::string_view("Y")},
    {SQL_MAX_STATEMENT_LEN, u32(0)},
    {SQL_MAX_CHAR_LITERAL_LEN, u32(0)},
    {SQL_MAX_BINARY_LITERAL_LEN, u32(0)},

    // --- SQL: scalar functions and conversions ---
    {SQL_STRING_FUNCTIONS, string_functions},
    {SQL_NUMERIC_FUNCTIONS, numeric_functions},
    {SQL_TIMEDATE_FUNCTIONS, timedate_functions},
    {SQL_SYSTEM_FUNCTIONS, system_functions},
    {SQL_TIMEDATE_ADD_INTERVALS, u32(0)},
    {SQL_TIMEDATE_DIFF_INTERVALS, u32(0)},
    {SQL_CONVERT_FUNCTIONS, u32(SQL_FN_CVT_CAST)},  // CAST; no {fn CONVERT}
    {SQL_CONVERT_BIGINT, u32(0)},
    {SQL_CONVERT_BINARY, u32(0)},
    {SQL_CONVERT_BIT, u32(0)},
    {SQL_CONVERT_CHAR, u32(0)},
    {SQL_CONVERT_DATE, u32(0)},
    {SQL_CONVERT_DECIMAL, u32(0)},
    {SQL_CONVERT_DOUBLE, u32(0)},
    {SQL_CONVERT_FLOAT, u32(0)},
    {SQL_CONVERT_INTEGER, u32(0)},
    {SQL_CONVERT_LONGVARCHAR, u32(0)},
    {SQL_CONVERT_NUMERIC, u32(0)},
    {SQL_CONVERT_REAL, u32(0)},
    {SQL_CONVERT_SMALLINT, u32(0)},
    {SQL_CONVERT_TIME, u32(0)},
    {SQL_CONVERT_TIMESTAMP, u32(0)},
    {SQL_CONVERT_TINYINT, u32(0)},
    {SQL_CONVERT_VARBINARY, u32(0)},
    {SQL_CONVERT_VARCHAR, u32(0)},
    {SQL_CONVERT_LONGVARBINARY, u32(0)},
    {SQL_CONVERT_WCHAR, u32(0)},
    {SQL_CONVERT_WLONGVARCHAR, u32(0)},
    {SQL_CONVERT_WVARCHAR, u32(0)},
    {SQL_CONVERT_GUID, u32(0)},
    {SQL_CONVERT_INTERVAL_DAY_TIME, u32(0)},
    {SQL_CONVERT_INTERVAL_YEAR_MONTH, u32(0)},
    {SQL_AGGREGATE_FUNCTIONS, u32(SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT |
                                  SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM)},
    {SQL_SQL92_STRING_FUNCTIONS, sql92_string_functions},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS,
     u32(SQL_SNVF_BIT_LENGTH | SQL_SNVF_CHAR_LENGTH | SQL_SNVF_CHARACTER_LENGTH | SQL_SNVF_EXTRACT |
         SQL_SNVF_OCTET_LENGTH | SQL_SNVF_POSITION)},
    {SQL_SQL92_DATETIME_FUNCTIONS,
     u32(SQL_SDF_CURRENT_DATE | SQL_SDF_CURRENT_TIME | SQL_SDF_CURRENT_TIMESTAMP)},
    {SQL_SQL92_VALUE_EXPRESSIONS, u32(SQL_SVE_CASE | SQL_SVE_CAST | SQL_SVE_COALESCE | SQL_SVE_NULLIF)},
    {SQL_DATETIME_LITERALS, datetime_literals},

    // --- SQL: queries ---
    {SQL_OJ_CAPABILITIES, outer_joins},
    {odbc2_oj_capabilities, outer_joins},
    {SQL_OUTER_JOINS, std::string_view("F")},  // full, nested outer joins
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, sql92_joins},
    {SQL_SQL92_PREDICATES, sql92_predicates},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR,
     u32(SQL_SRVC_VALUE_EXPRESSION | SQL_SRVC_NULL | SQL_SRVC_DEFAULT | SQL_SRVC_ROW_SUBQUERY)},
    {SQL_SUBQUERIES, u32(SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_QUANTIFIED |
                         SQL_SQ_CORRELATED_SUBQUERIES)},
    {SQL_UNION, u32(SQL_U_UNION | SQL_U_UNION_ALL)},
    {SQL_CORRELATION_NAME, u16(SQL_CN_ANY)},
    {SQL_COLUMN_ALIAS, std::string_view("Y")},
    {SQL_EXPRESSIONS_IN_ORDERBY, std::string_view("Y")},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, std::string_view("N")},
    {SQL_GROUP_BY, u16(SQL_GB_GROUP_BY_CONTAINS_SELECT)},
    {SQL_NULL_COLLATION, u16(SQL_NC_HIGH)},  // NULL sorts after every value in ascending order
    {SQL_CONCAT_NULL_BEHAVIOR, u16(SQL_CB_NULL)},
    {SQL_LIKE_ESCAPE_CLAUSE, std::string_view("Y")},
    {SQL_COLLATION_SEQ, std::string_view("")},  // each database and column has its own
    {SQL_INSERT_STATEMENT,
     u32(SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED | SQL_IS_SELECT_INTO)},

    // --- SQL: definitions and privileges ---
    {SQL_INTEGRITY, std::string_view("Y")},
    {SQL_NON_NULLABLE_COLUMNS, u16(SQL_NNC_NON_NULL)},
    {SQL_ALTER_TABLE, alter_table},
    {SQL_CREATE_TABLE, create_table},
    {SQL_DROP_TABLE, u32(SQL_DT_DROP_TABLE | SQL_DT_RESTRICT | SQL_DT_CASCADE)},
    {SQL_CREATE_VIEW, u32(SQL_CV_CREATE_VIEW | SQL_CV_CHECK_OPTION | SQL_CV_CASCADED | SQL_CV_LOCAL)},
    {SQL_DROP_VIEW, u32(SQL_DV_DROP_VIEW | SQL_DV_RESTRICT | SQL_DV_CASCADE)},
    {SQL_CREATE_SCHEMA, u32(SQL_CS_CREATE_SCHEMA | SQL_CS_AUTHORIZATION)},
    {SQL_DROP_SCHEMA, u32(SQL_DS_DROP_SCHEMA | SQL_DS_RESTRICT | SQL_DS_CASCADE)},
    {SQL_CREATE_DOMAIN, create_domain},
    {SQL_ALTER_DOMAIN, alter_domain},
    {SQL_DROP_DOMAIN, u32(SQL_DD_DROP_DOMAIN | SQL_DD_RESTRICT | SQL_DD_CASCADE)},
    {SQL_DDL_INDEX, u32(SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX)},
    {SQL_INDEX_KEYWORDS, u32(SQL_IK_ASC | SQL_IK_DESC)},
    {SQL_CREATE_ASSERTION, u32(0)},
    {SQL_DROP_ASSERTION, u32(0)},
    {SQL_CREATE_CHARACTER_SET, u32(0)},
    {SQL_DROP_CHARACTER_SET, u32(0)},
    {SQL_CREATE_COLLATION, u32(0)},
    {SQL_DROP_COLLATION, u32(0)},
    {SQL_CREATE_TRANSLATION, u32(0)},
    {SQL_DROP_TRANSLATION, u32(0)},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE,
     u32(SQL_SFKD_CASCADE | SQL_SFKD_NO_ACTION | SQL_SFKD_SET_DEFAULT | SQL_SFKD_SET_NULL)},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE,
     u32(SQL_SFKU_CASCADE | SQL_SFKU_NO_ACTION | SQL_SFKU_SET_DEFAULT | SQL_SFKU_SET_NULL)},
    {SQL_SQL92_GRANT, sql92_grant},
    {SQL_SQL92_REVOKE, sql92_revoke},
    {SQL_INFO_SCHEMA_VIEWS, info_schema_views},
};

constexpr bool each_type_once() {
  for (std::size_t i = 0; i < std::size(table); ++i)
    for (std::size_t j = i + 1; j < std::size(table); ++j)
      if (table[i].type == table[j].type) return false;
  return true;
}
static_assert(each_type_once(), "an information type is answered twice");

}  // namespace

std::optional<info_value> constant_info(SQLUSMALLINT type) {
  const auto* found = std::find_if(std::begin(table), std::end(table), [&](const info_entry& e) { return e.type == type; });
  if (found == std::end(table)) return std::nullopt;
  return found->value;
}
