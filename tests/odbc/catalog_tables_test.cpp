// SQLTables and SQLColumns through the driver manager: exactly the objects that exist, in
// their schema and in ODBC's order, patterns and names compared as ODBC says, the type
// columns agreeing with SQLDescribeCol, and hostile arguments running nothing.
#include <string>
#include <vector>

#include "catalog_fixture.h"

namespace {

using Catalog = catalog_schema_test;

// These are 0-based indices into SQLTables rows; index 0 is TABLE_CAT.
constexpr std::size_t t_schem = 1, t_name = 2, t_type = 3, t_remarks = 4;

TEST_F(Catalog, TablesAnswerTheSchemasObjectsInOrder) {
  // "%" matches every table of s1, and a null type list means every type.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, text(s1), SQL_NTS, text("%"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
      << diags(stmt);
  const table_rows rows = fetch_all(stmt);
  // by type, then name in byte order
  EXPECT_EQ(column_of(rows, t_name), cells({"Mixed Case", "canary", "child", "it's", "loose", "my_table",
                                            "myxtable", "parent", "uonly", "a_view"}));
  EXPECT_EQ(column_of(rows, t_type), cells({"TABLE", "TABLE", "TABLE", "TABLE", "TABLE", "TABLE", "TABLE",
                                            "TABLE", "TABLE", "VIEW"}));
  for (const auto& r : rows) {
    EXPECT_EQ(r[0], cell(fixture_env::database()));
    EXPECT_EQ(r[t_schem], cell(s1));
    // Only parent has a comment; every other row must have a NULL REMARKS.
    EXPECT_EQ(r[t_remarks], r[t_name] == cell("parent") ? cell("parent table") : cell());
  }
  // the other schema's table of the same name only with that schema
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, text(s2), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  const table_rows other = fetch_all(stmt);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0][t_schem], cell(s2));
  EXPECT_EQ(other[0][t_remarks], cell());
}

TEST_F(Catalog, TableTypeListsSelectTypes) {
  struct type_case {
    std::string types;
    std::size_t tables, views;
  };
  // The type list is accepted quoted or unquoted, as a list, in lower case and with spaces, and as
  // "%". s1 has no system tables, and the list carrying an injected DROP matches nothing.
  for (const type_case& c : std::vector<type_case>{{"'VIEW'", 0, 1},
                                                   {"VIEW", 0, 1},
                                                   {"TABLE", 9, 0},
                                                   {"'TABLE','VIEW'", 9, 1},
                                                   {"table, view", 9, 1},
                                                   {"%", 9, 1},
                                                   {"SYSTEM TABLE", 0, 0},
                                                   {"'TABLE'); DROP TABLE " + s1 + ".canary; --", 0, 0}}) {
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, text(s1), SQL_NTS, nullptr, 0, text(c.types), SQL_NTS), SQL_SUCCESS)
        << c.types << ": " << diags(stmt);
    std::size_t tables = 0, views = 0;
    for (const auto& r : fetch_all(stmt)) {
      // Each comparison adds 1 when it holds and 0 when it does not.
      tables += r[t_type] == cell("TABLE");
      views += r[t_type] == cell("VIEW");
    }
    EXPECT_EQ(tables, c.tables) << c.types;
    EXPECT_EQ(views, c.views) << c.types;
  }
  // The canary table still exists, so the injected DROP did not run.
  EXPECT_TRUE(canary_alive());
  // the server's own tables are system tables
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, text("pg_catalog"), SQL_NTS, text("pg_class"), SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  const table_rows system = fetch_all(stmt);
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(system[0][t_type], cell("SYSTEM TABLE"));
}

TEST_F(Catalog, TablesEnumerateCatalogsSchemasAndTypes) {
  // A catalog of "%" with empty schema and table lists the catalogs: one row, the connected
  // database, with every other field NULL.
  ASSERT_EQ(SQLTables(stmt, text("%"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  const table_rows catalogs = fetch_all(stmt);
  ASSERT_EQ(catalogs.size(), 1u);
  EXPECT_EQ(catalogs[0], cells({fixture_env::database().c_str(), nullptr, nullptr, nullptr, nullptr}));

  // A schema of "%" with the rest empty lists the schemas, sorted; pg_toast is left out.
  ASSERT_EQ(SQLTables(stmt, text(""), SQL_NTS, text("%"), SQL_NTS, text(""), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  const std::vector<cell> schemas = column_of(fetch_all(stmt), t_schem);
  EXPECT_NE(std::find(schemas.begin(), schemas.end(), cell(s1)), schemas.end());
  EXPECT_NE(std::find(schemas.begin(), schemas.end(), cell(s2)), schemas.end());
  EXPECT_NE(std::find(schemas.begin(), schemas.end(), cell("public")), schemas.end());
  EXPECT_EQ(std::find(schemas.begin(), schemas.end(), cell("pg_toast")), schemas.end());
  EXPECT_TRUE(std::is_sorted(schemas.begin(), schemas.end()));

  // A type of "%" with the rest empty lists the table types.
  ASSERT_EQ(SQLTables(stmt, text(""), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS, text("%"), SQL_NTS),
            SQL_SUCCESS);
  const std::vector<cell> types = column_of(fetch_all(stmt), t_type);
  for (const char* t : {"TABLE", "VIEW", "SYSTEM TABLE", "LOCAL TEMPORARY"})
    EXPECT_NE(std::find(types.begin(), types.end(), cell(t)), types.end()) << t;

  // another catalog holds nothing; the current one by name holds the tables
  ASSERT_EQ(SQLTables(stmt, text("no_such_db"), SQL_NTS, text(s1), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_TRUE(fetch_all(stmt).empty());
  ASSERT_EQ(SQLTables(stmt, text(fixture_env::database()), SQL_NTS, text(s1), SQL_NTS, text("parent"), SQL_NTS,
                      nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(fetch_all(stmt).size(), 1u);
}

TEST_F(Catalog, TemporaryTablesAreLocalTemporary) {
  run("CREATE TEMP TABLE catalog1_temp (i int)");
  // The schema is null, so the search is not limited to one schema; the escaped underscore keeps
  // the name literal.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, text("catalog1\\_temp"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  const table_rows rows = fetch_all(stmt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][t_type], cell("LOCAL TEMPORARY"));
}

// These are 0-based indices into SQLColumns rows, in the order that
// AnswersHaveOdbcColumnsEvenWhenEmpty checks.
constexpr std::size_t c_column = 3, c_data_type = 4, c_type_name = 5, c_size = 6, c_buffer = 7, c_digits = 8,
                      c_radix = 9, c_nullable = 10, c_remarks = 11, c_def = 12, c_sql_type = 13, c_sub = 14,
                      c_octets = 15, c_position = 16, c_is_nullable = 17;

TEST_F(Catalog, ColumnsAnswerInPositionOrderWithTheirFacts) {
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
      << diags(stmt);
  const table_rows rows = fetch_all(stmt);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(column_of(rows, c_column), cells({"a", "b", "c"}));
  EXPECT_EQ(column_of(rows, c_position), cells({"1", "2", "3"}));
  // a is part of the primary key, hence NOT NULL
  EXPECT_EQ(column_of(rows, c_nullable), cells({"0", "1", "0"}));
  // IS_NULLABLE spells out NULLABLE: 0 becomes NO and 1 becomes YES.
  EXPECT_EQ(column_of(rows, c_is_nullable), cells({"NO", "YES", "NO"}));
  EXPECT_EQ(column_of(rows, c_remarks), cells({nullptr, "the b", nullptr}));
  EXPECT_EQ(column_of(rows, c_def), cells({nullptr, "'x'::text", nullptr}));
  for (const auto& r : rows) EXPECT_EQ(r[1], cell(s1));

  // positions count the columns that are not dropped
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text("loose"), SQL_NTS, text("w"), SQL_NTS),
            SQL_SUCCESS);
  const table_rows w = fetch_all(stmt);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0][c_position], cell("2"));

  // names that need quoting come back as they are
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text("Mixed Case"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(column_of(fetch_all(stmt), c_column), cells({"Odd Col", "it's"}));
}

TEST_F(Catalog, ColumnTypesAgreeWithTheDescriptionOfTheColumn) {
  // There are 27 columns, one for each type tested.
  run("CREATE TABLE " + s1 + ".types (c_int2 int2, c_int4 int4, c_int8 int8, c_num numeric(10,3), c_numx numeric, "
      "c_real real, c_double float8, c_text text, c_vc varchar(20), c_vcx varchar, c_char char(5), c_bool bool, "
      "c_date date, c_time time, c_time3 time(3), c_ts timestamp, c_tstz timestamptz, c_iv interval, "
      "c_bytea bytea, c_uuid uuid, c_macaddr macaddr, c_point point, c_json jsonb, c_money money, c_bit bit, "
      "c_name name, c_oid oid)");
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text("types"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
      << diags(stmt);
  const table_rows rows = fetch_all(stmt);
  ASSERT_EQ(rows.size(), 27u);
  // The same table is selected on stmt, so that result column i + 1 is the column of catalog row
  // i, since both are in position order.
  ASSERT_EQ(exec(stmt, "SELECT * FROM " + s1 + ".types"), SQL_SUCCESS) << diags(stmt);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const auto column = static_cast<SQLUSMALLINT>(i + 1);
    SQLCHAR name[128];
    SQLSMALLINT type = 0, digits = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, column, name, sizeof name, nullptr, &type, &size, &digits, nullptr), SQL_SUCCESS);
    SCOPED_TRACE(reinterpret_cast<char*>(name));
    EXPECT_EQ(r[c_column], cell(reinterpret_cast<char*>(name)));
    EXPECT_EQ(r[c_data_type], cell(std::to_string(type)));
    // COLUMN_SIZE is an INTEGER column, so a larger described size is expected capped at
    // 2147483647; BUFFER_LENGTH is capped the same way.
    EXPECT_EQ(r[c_size], cell(std::to_string(std::min<SQLULEN>(size, 2147483647))));
    // DECIMAL_DIGITS is compared only where the catalog gives a value.
    if (r[c_digits]) {
      EXPECT_EQ(r[c_digits], cell(std::to_string(digits)));
    }
    auto number = [&](SQLUSMALLINT field) {
      SQLLEN n = 0;
      EXPECT_EQ(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &n), SQL_SUCCESS);
      return n;
    };
    SQLCHAR type_name[128];
    ASSERT_EQ(SQLColAttribute(stmt, column, SQL_DESC_TYPE_NAME, type_name, sizeof type_name, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(r[c_type_name], cell(reinterpret_cast<char*>(type_name)));
    EXPECT_EQ(r[c_buffer], cell(std::to_string(std::min<SQLLEN>(number(SQL_DESC_OCTET_LENGTH), 2147483647))));
    const SQLLEN radix = number(SQL_DESC_NUM_PREC_RADIX);
    // A radix of 0 means it does not apply, and NUM_PREC_RADIX must then be NULL.
    EXPECT_EQ(r[c_radix], radix == 0 ? cell() : cell(std::to_string(radix)));
    EXPECT_EQ(r[c_sql_type], cell(std::to_string(number(SQL_DESC_TYPE))));
    // For datetime types, SQL_DATETIME_SUB must equal the interval code in the implementation row
    // descriptor; otherwise it must be NULL.
    if (number(SQL_DESC_TYPE) == SQL_DATETIME) {
      SQLHDESC ird = SQL_NULL_HANDLE;
      ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
      SQLSMALLINT code = -1;
      ASSERT_EQ(SQLGetDescField(ird, static_cast<SQLSMALLINT>(column), SQL_DESC_DATETIME_INTERVAL_CODE, &code, 0,
                                nullptr),
                SQL_SUCCESS);
      EXPECT_EQ(r[c_sub], cell(std::to_string(code)));
    } else {
      EXPECT_EQ(r[c_sub], cell());
    }
    // CHAR_OCTET_LENGTH equals BUFFER_LENGTH for character and binary types and is NULL for every
    // other type.
    if (type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_LONGVARBINARY ||
        type == SQL_VARBINARY) {
      EXPECT_EQ(r[c_octets], r[c_buffer]);
    } else {
      EXPECT_EQ(r[c_octets], cell());
    }
  }
  // This closes the SELECT so that stmt is free for the fixture.
  SQLFreeStmt(stmt, SQL_CLOSE);
}

TEST_F(Catalog, PatternsNamesAndMetadataId) {
  struct pattern_case {
    std::string table;
    SQLULEN metadata_id;
    std::vector<cell> tables;
  };
  // With metadata id false, names are patterns, and '_' also matches the 'x' of myxtable. With
  // true, they are identifiers: "my%" matches nothing, MY_TABLE is folded to find my_table, and a
  // quoted name is compared exactly.
  const std::vector<pattern_case> cases = {
      {"my_table", SQL_FALSE, cells({"my_table", "myxtable"})},
      {"my\\_table", SQL_FALSE, cells({"my_table"})},
      {"my%", SQL_FALSE, cells({"my_table", "myxtable"})},
      {"my_table", SQL_TRUE, cells({"my_table"})},
      {"my%", SQL_TRUE, cells({})},
      {"MY_TABLE", SQL_TRUE, cells({"my_table"})},
      {"\"Mixed Case\"", SQL_TRUE, cells({"Mixed Case"})},
      {"Mixed Case", SQL_FALSE, cells({"Mixed Case"})},
      {"it's", SQL_FALSE, cells({"it's"})},
      {"x'; DROP TABLE " + s1 + ".canary; --", SQL_FALSE, cells({})},
  };
  for (const pattern_case& c : cases) {
    // The attribute stays on the statement, so every case sets its own value.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(c.metadata_id), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text(c.table), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << c.table << ": " << diags(stmt);
    std::vector<cell> tables;
    for (const auto& r : fetch_all(stmt))
      if (tables.empty() || tables.back() != r[2]) tables.push_back(r[2]);
    EXPECT_EQ(tables, c.tables) << c.table << " metadata id " << c.metadata_id;
  }
  EXPECT_TRUE(canary_alive());
}

TEST_F(Catalog, LengthsWithoutTerminatorsAndWideForms) {
  const std::string padded = s1 + "XYZ";
  const std::string table = "parentXYZ";
  // The schema's length drops "XYZ", and a length of 6 leaves "parent".
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(padded), static_cast<SQLSMALLINT>(s1.size()), text(table), 6,
                       nullptr, 0),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(column_of(fetch_all(stmt), c_column), cells({"a", "b", "c"}));
  // A negative length other than SQL_NTS makes the call fail.
  EXPECT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), -5, text("parent"), SQL_NTS, nullptr, 0), SQL_ERROR);

  // This table and its column have names outside ASCII, to test the wide forms.
  run("CREATE TABLE " + s1 + ".\"größe\" (\"maß\" int)");
  // Each UTF-16 code unit becomes one SQLWCHAR.
  auto wide = [](const std::u16string& s) { return std::vector<SQLWCHAR>(s.begin(), s.end()); };
  // Each byte of s1 becomes one code unit.
  std::vector<SQLWCHAR> schema = wide(std::u16string(s1.begin(), s1.end()));
  std::vector<SQLWCHAR> name = wide(u"größeXX");
  // A length of 5 counts characters, keeping "größe" and dropping "XX".
  ASSERT_EQ(SQLColumnsW(stmt, nullptr, 0, schema.data(), static_cast<SQLSMALLINT>(schema.size()), name.data(), 5,
                        nullptr, 0),
            SQL_SUCCESS)
      << diags(stmt);
  const table_rows rows = fetch_all(stmt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], cell("größe"));
  EXPECT_EQ(rows[0][c_column], cell("maß"));
  // SQLTablesW, given the same cut name, must list the same table.
  ASSERT_EQ(SQLTablesW(stmt, nullptr, 0, schema.data(), static_cast<SQLSMALLINT>(schema.size()), name.data(), 5,
                       nullptr, 0),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(column_of(fetch_all(stmt), t_name), cells({"größe"}));
}

TEST_F(Catalog, AnswersHaveOdbcColumnsEvenWhenEmpty) {
  using shape_t = std::vector<std::pair<std::string, SQLSMALLINT>>;
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, text(s1), SQL_NTS, text("nothing"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  // shape gives each result column's name and SQL type, which can be checked without any rows.
  EXPECT_EQ(shape(stmt), (shape_t{{"TABLE_CAT", SQL_VARCHAR}, {"TABLE_SCHEM", SQL_VARCHAR},
                                  {"TABLE_NAME", SQL_VARCHAR}, {"TABLE_TYPE", SQL_VARCHAR},
                                  {"REMARKS", SQL_VARCHAR}}));
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text("nothing"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(shape(stmt),
            (shape_t{{"TABLE_CAT", SQL_VARCHAR},       {"TABLE_SCHEM", SQL_VARCHAR},    {"TABLE_NAME", SQL_VARCHAR},
                     {"COLUMN_NAME", SQL_VARCHAR},     {"DATA_TYPE", SQL_SMALLINT},     {"TYPE_NAME", SQL_VARCHAR},
                     {"COLUMN_SIZE", SQL_INTEGER},     {"BUFFER_LENGTH", SQL_INTEGER},  {"DECIMAL_DIGITS", SQL_SMALLINT},
                     {"NUM_PREC_RADIX", SQL_SMALLINT}, {"NULLABLE", SQL_SMALLINT},      {"REMARKS", SQL_VARCHAR},
                     {"COLUMN_DEF", SQL_VARCHAR},      {"SQL_DATA_TYPE", SQL_SMALLINT}, {"SQL_DATETIME_SUB", SQL_SMALLINT},
                     {"CHAR_OCTET_LENGTH", SQL_INTEGER}, {"ORDINAL_POSITION", SQL_INTEGER},
                     {"IS_NULLABLE", SQL_VARCHAR}}));
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  SQLFreeStmt(stmt, SQL_CLOSE);
}

// With autocommit off, catalog calls run in the application's transaction.
TEST_F(Catalog, ManualCommitRunsInTheApplicationsTransaction) {
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  run("CREATE TABLE " + s1 + ".uncommitted (i int)");
  // the transaction's own table is visible to the catalog call
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, text(s1), SQL_NTS, text("uncommitted"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(fetch_all(stmt).size(), 1u);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, text(s1), SQL_NTS, text("uncommitted"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_TRUE(fetch_all(stmt).empty());
  // a statement that failed aborts the transaction, the catalog call with it; after the
  // rollback the next catalog call runs anew
  EXPECT_EQ(exec(stmt, "INSERT INTO " + s1 + ".parent (a, c) VALUES (1, NULL)"), SQL_ERROR);
  // This closes the failed statement before the next call on stmt.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // While the transaction is aborted, the catalog call fails too.
  EXPECT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0), SQL_ERROR);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  // After the rollback, parent's three columns are listed again.
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(fetch_all(stmt).size(), 3u);
  // Committing ends the open transaction before autocommit is switched back on.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
            SQL_SUCCESS);
}

}  // namespace
