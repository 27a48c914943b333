// SQLPrimaryKeys, SQLForeignKeys, SQLStatistics and SQLSpecialColumns through the driver
// manager: composite keys and indexes in key order (which differs from column order), in the
// schema asked for, and the argument checks.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.h"

namespace {

using CatalogKeys = catalog_schema_test;

// Each row is TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, KEY_SEQ, PK_NAME (the shape checked
// in AnswersHaveOdbcColumnsEvenWhenEmpty). The rows must come sorted by KEY_SEQ and filtered by
// the schema argument.
TEST_F(CatalogKeys, PrimaryKeysInKeyOrderOfTheSchemaAskedFor) {
  // A null catalog with length 0 leaves the catalog unrestricted. Schema and table use SQL_NTS, so
  // the driver reads each up to its terminator.
  ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text("parent"), SQL_NTS), SQL_SUCCESS)
      << diags(stmt);
  // The rows are kept whole, so both the row count and each row's cells can be compared.
  const table_rows rows = fetch_all(stmt);
  ASSERT_EQ(rows.size(), 2u);
  const std::string db = fixture_env::database();
  // Column c comes first with KEY_SEQ "1" and a second with "2", so the order follows the key's
  // declaration. TABLE_CAT carries the current database's name.
  EXPECT_EQ(rows[0], cells({db.c_str(), s1.c_str(), "parent", "c", "1", "parent_pkey"}));
  EXPECT_EQ(rows[1], cells({db.c_str(), s1.c_str(), "parent", "a", "2", "parent_pkey"}));

  // The same table name in s2 gives one row on x alone. That shows the schema argument filters the
  // rows, so s1's two key columns never appear here.
  ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, text(s2), SQL_NTS, text("parent"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(fetch_all(stmt), (table_rows{cells({db.c_str(), s2.c_str(), "parent", "x", "1", "parent_pkey"})}));

  // One table name paired with the COLUMN_NAME values its primary key should give, in key order;
  // an empty list means no row at all.
  struct name_case {
    const char* table;
    std::vector<cell> columns;
  };
  // names, not patterns; quoting needed by the name does not matter
  for (const name_case& c : std::vector<name_case>{{"Mixed Case", cells({"Odd Col"})},
                                                   {"paren_", cells({})},
                                                   {"loose", cells({})},
                                                   {"parent' OR 'a'='a", cells({})}}) {
    // "paren_" would match "parent" if read as a LIKE pattern, so its empty answer shows the table
    // argument is taken as a plain name. "Mixed Case" is passed unquoted yet still found. The
    // quote-laden name must neither widen the match nor break the query.
    ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text(c.table), SQL_NTS), SQL_SUCCESS) << c.table;
    // Index 3 is COLUMN_NAME, counted from 0.
    EXPECT_EQ(column_of(fetch_all(stmt), 3), c.columns) << c.table;
  }
  // a name counted without its terminator, and the wide form
  ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text("parentXX"), 6), SQL_SUCCESS);
  // Two rows, because the length 6 passed above cuts "parentXX" down to "parent".
  EXPECT_EQ(fetch_all(stmt).size(), 2u);
  // Each byte of s1 becomes one SQLWCHAR, which gives the right UTF-16 only while the schema name
  // is ASCII. Neither vector holds a terminator.
  std::vector<SQLWCHAR> schema(s1.begin(), s1.end()), table{'p', 'a', 'r', 'e', 'n', 't'};
  // Lengths are given in characters (schema.size() and 6) because neither buffer ends in a
  // terminator, so SQL_NTS could not be used here.
  ASSERT_EQ(SQLPrimaryKeysW(stmt, nullptr, 0, schema.data(), static_cast<SQLSMALLINT>(schema.size()), table.data(), 6),
            SQL_SUCCESS);
  EXPECT_EQ(column_of(fetch_all(stmt), 3), cells({"c", "a"}));
}

// child's key (pc, pa) refers to parent's (c, a). The same two rows must come back whether the
// query names the referenced end, the referencing end, or both.
TEST_F(CatalogKeys, ForeignKeysFromEitherEndInKeyOrder) {
  const std::string db = fixture_env::database();
  // Indexes counted from 0: 8 is KEY_SEQ, 9 UPDATE_RULE, 10 DELETE_RULE, 11 FK_NAME, 12 PK_NAME,
  // 13 DEFERRABILITY. The first row pairs parent.c with child.pc at KEY_SEQ 1, with update SET
  // NULL, delete CASCADE and initially deferred.
  const std::vector<cell> expected_first =
      cells({db.c_str(), s1.c_str(), "parent", "c", db.c_str(), s1.c_str(), "child", "pc", "1",
             std::to_string(SQL_SET_NULL).c_str(), std::to_string(SQL_CASCADE).c_str(), "child_parent_fk",
             "parent_pkey", std::to_string(SQL_INITIALLY_DEFERRED).c_str()});
  // The second row differs only in the paired columns (a with pa) and KEY_SEQ "2". Every other
  // cell comes from the one constraint.
  std::vector<cell> expected_second = expected_first;
  expected_second[3] = "a";
  expected_second[7] = "pa";
  expected_second[8] = "2";
  const table_rows expected{expected_first, expected_second};

  // Only the primary-key end is given, which lists every foreign key that refers to s1.parent.
  ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0, nullptr, 0,
                           nullptr, 0),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(fetch_all(stmt), expected);
  // Only the foreign-key end is given, which lists every key that s1.child declares.
  ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, text(s1), SQL_NTS, text("child"),
                           SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(fetch_all(stmt), expected);
  // Both ends are named, which narrows the answer to keys linking these two tables.
  ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0, text(s1),
                           SQL_NTS, text("child"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(fetch_all(stmt), expected);
  // an empty name leaves that end open
  ASSERT_EQ(SQLForeignKeys(stmt, text(""), SQL_NTS, text(s1), SQL_NTS, text("parent"), SQL_NTS, text(""), SQL_NTS,
                           text(""), SQL_NTS, text(""), SQL_NTS),
            SQL_SUCCESS);
  // The empty catalog does not filter the rows out either, so all three empty strings act as if
  // they were null.
  EXPECT_EQ(fetch_all(stmt), expected);
  // the other schema's parent has no foreign key referring to it; child refers to no other
  ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, text(s2), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0, nullptr, 0,
                           nullptr, 0),
            SQL_SUCCESS);
  // An empty result, not an error, when nothing refers to the named table.
  EXPECT_TRUE(fetch_all(stmt).empty());
  // Both ends are named, but child's key points at parent, not at loose, so no row fits both.
  ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text("loose"), SQL_NTS, nullptr, 0, text(s1),
                           SQL_NTS, text("child"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_TRUE(fetch_all(stmt).empty());

  // default rules: no action, not deferrable
  run("CREATE TABLE " + s1 + ".grandchild (cid int REFERENCES " + s1 + ".child (id))");
  // grandchild's reference names no ON UPDATE, ON DELETE or DEFERRABLE clause, so the rules read
  // here are the server's defaults.
  ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, text(s1), SQL_NTS,
                           text("grandchild"), SQL_NTS),
            SQL_SUCCESS);
  const table_rows plain = fetch_all(stmt);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0][9], cell(std::to_string(SQL_NO_ACTION)));
  EXPECT_EQ(plain[0][10], cell(std::to_string(SQL_NO_ACTION)));
  // PK_NAME is the constraint the reference targets; child(id) is covered by child's primary key.
  EXPECT_EQ(plain[0][12], cell("child_pkey"));
  EXPECT_EQ(plain[0][13], cell(std::to_string(SQL_NOT_DEFERRABLE)));

  // neither table: an error, no query
  EXPECT_EQ(SQLForeignKeys(stmt, nullptr, 0, text(s1), SQL_NTS, nullptr, 0, nullptr, 0, text(s1), SQL_NTS, nullptr, 0),
            SQL_ERROR);
}

// Indexes of result columns counted from 0, matching the SQLStatistics shape in
// AnswersHaveOdbcColumnsEvenWhenEmpty; for example TABLE_CAT is 0, so NON_UNIQUE is 3.
constexpr std::size_t x_non_unique = 3, x_qualifier = 4, x_index = 5, x_type = 6, x_position = 7, x_column = 8,
                      x_order = 9, x_cardinality = 10, x_pages = 11, x_filter = 12;

// child already carries child_pkey, child_u, child_e and child_n. This test adds a partial hash
// index, and expects one table row before the index columns, which are sorted by NON_UNIQUE, then
// TYPE, then name, then position in the index.
TEST_F(CatalogKeys, StatisticsRowThenIndexColumnsInIndexOrder) {
  run("INSERT INTO " + s1 + ".parent VALUES (1, 'p', 10)");
  // Three rows, so the table row's CARDINALITY can be checked as "3" after the ANALYZE below. The
  // third row leaves two columns NULL.
  run("INSERT INTO " + s1 + ".child VALUES (1, 1, 10, 'x'), (2, 1, 10, 'y'), (3, NULL, NULL, 'z')");
  // A hash index with a WHERE clause yields the one row whose TYPE is SQL_INDEX_HASHED and whose
  // FILTER_CONDITION is not null.
  run("CREATE INDEX child_partial ON " + s1 + ".child USING hash (note) WHERE id > 1");
  // ANALYZE updates the table's stored row and page counts, so CARDINALITY reads 3 and PAGES is
  // filled.
  run("ANALYZE " + s1 + ".child");
  ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, text(s1), SQL_NTS, text("child"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS)
      << diags(stmt);
  const table_rows rows = fetch_all(stmt);
  // 8 rows: 1 table row plus 7 index columns. child_pkey gives 1, child_u 2, child_partial 1,
  // child_e 1 and child_n 2.
  ASSERT_EQ(rows.size(), 8u);
  // the table's row first
  EXPECT_EQ(rows[0][x_type], cell(std::to_string(SQL_TABLE_STAT)));
  EXPECT_EQ(rows[0][x_cardinality], cell("3"));
  EXPECT_EQ(rows[0][x_index], cell());
  // PAGES is only required to be filled, since its count depends on storage.
  EXPECT_NE(rows[0][x_pages], cell());
  // unique indexes, then the others; by type, then name; columns in index order
  const auto other = std::to_string(SQL_INDEX_OTHER), hashed = std::to_string(SQL_INDEX_HASHED);
  EXPECT_EQ(column_of(rows, x_non_unique), cells({nullptr, "0", "0", "0", "1", "1", "1", "1"}));
  // child_partial comes before child_e and child_n although its name sorts later. Its TYPE,
  // SQL_INDEX_HASHED, is smaller than SQL_INDEX_OTHER, and TYPE is sorted before name.
  EXPECT_EQ(column_of(rows, x_index), cells({nullptr, "child_pkey", "child_u", "child_u", "child_partial", "child_e",
                                             "child_n", "child_n"}));
  EXPECT_EQ(column_of(rows, x_type), cells({"0", other.c_str(), other.c_str(), other.c_str(), hashed.c_str(),
                                            other.c_str(), other.c_str(), other.c_str()}));
  EXPECT_EQ(column_of(rows, x_position), cells({nullptr, "1", "1", "2", "1", "1", "1", "2"}));
  // The expression index reports its expression as COLUMN_NAME. child_u lists note before pa and
  // child_n lists pc before id, following the index definition rather than the table's column
  // order.
  EXPECT_EQ(column_of(rows, x_column), cells({nullptr, "id", "note", "pa", "note", "lower(note)", "pc", "id"}));
  // child_n's pc is descending. The hash index reports no order, so its ASC_OR_DESC is null.
  EXPECT_EQ(column_of(rows, x_order), cells({nullptr, "A", "A", "A", nullptr, "A", "D", "A"}));
  // The predicate comes back in the server's own rendering, with the parentheses it adds.
  EXPECT_EQ(column_of(rows, x_filter), cells({nullptr, nullptr, nullptr, nullptr, "(id > 1)", nullptr, nullptr, nullptr}));
  // Starts at 1 because the table row has no index and so no qualifier. Every index row is
  // qualified by its schema.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][x_qualifier], cell(s1));

  // unique ones only
  ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, text(s1), SQL_NTS, text("child"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK),
            SQL_SUCCESS);
  // SQL_INDEX_UNIQUE keeps the table row and drops every non-unique index.
  EXPECT_EQ(column_of(fetch_all(stmt), x_index), cells({nullptr, "child_pkey", "child_u", "child_u"}));
  // the other schema's table of the same name
  ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, text(s2), SQL_NTS, text("parent"), SQL_NTS, SQL_INDEX_ALL, SQL_ENSURE),
            SQL_SUCCESS);
  // SQL_ENSURE is also accepted, and the answer for s2.parent holds only its own table row and the
  // key column x.
  const table_rows other_rows = fetch_all(stmt);
  EXPECT_EQ(column_of(other_rows, x_column), cells({nullptr, "x"}));
  // Index 1 is TABLE_SCHEM, filled with s2 on the table row as well as the index row.
  EXPECT_EQ(column_of(other_rows, 1), cells({s2.c_str(), s2.c_str()}));

  // 7 is neither SQL_INDEX_UNIQUE nor SQL_INDEX_ALL, and 9 below is neither SQL_QUICK nor
  // SQL_ENSURE. Both calls must fail.
  EXPECT_EQ(SQLStatistics(stmt, nullptr, 0, text(s1), SQL_NTS, text("child"), SQL_NTS, 7, SQL_QUICK), SQL_ERROR);
  EXPECT_EQ(SQLStatistics(stmt, nullptr, 0, text(s1), SQL_NTS, text("child"), SQL_NTS, SQL_INDEX_ALL, 9), SQL_ERROR);
}

// Cases cover which columns identify a row, by kind of key, requested scope and nullable flag,
// along with the full type row for an int key and the argument range errors.
TEST_F(CatalogKeys, SpecialColumnsNameTheRowsIdentifier) {
  struct special_case {
    const char* table;
    // identifier, scope and nullable are passed straight through as SQLSpecialColumns'
    // IdentifierType, Scope and Nullable arguments.
    SQLUSMALLINT identifier, scope, nullable;
    std::vector<cell> columns;
    std::vector<cell> scopes;
  };
  const std::string session = std::to_string(SQL_SCOPE_SESSION), currow = std::to_string(SQL_SCOPE_CURROW);
  // A primary key or a non-null unique column answers with session scope, even when only the
  // current row was asked for. loose has no such key and falls back to ctid, which holds for the
  // current row only, so asking for transaction scope returns nothing. The view and the missing
  // table return no rows without error. SQL_ROWVER gives xmin with a null SCOPE.
  const std::vector<special_case> cases = {
      {"parent", SQL_BEST_ROWID, SQL_SCOPE_SESSION, SQL_NO_NULLS, cells({"c", "a"}), cells({session.c_str(), session.c_str()})},
      {"uonly", SQL_BEST_ROWID, SQL_SCOPE_CURROW, SQL_NO_NULLS, cells({"u"}), cells({session.c_str()})},
      {"loose", SQL_BEST_ROWID, SQL_SCOPE_CURROW, SQL_NULLABLE, cells({"ctid"}), cells({currow.c_str()})},
      {"loose", SQL_BEST_ROWID, SQL_SCOPE_TRANSACTION, SQL_NULLABLE, cells({}), cells({})},
      {"a_view", SQL_BEST_ROWID, SQL_SCOPE_CURROW, SQL_NULLABLE, cells({}), cells({})},
      {"parent", SQL_ROWVER, SQL_SCOPE_CURROW, SQL_NULLABLE, cells({"xmin"}), cells({nullptr})},
      {"no_such", SQL_BEST_ROWID, SQL_SCOPE_CURROW, SQL_NULLABLE, cells({}), cells({})},
  };
  for (const special_case& c : cases) {
    ASSERT_EQ(SQLSpecialColumns(stmt, c.identifier, nullptr, 0, text(s1), SQL_NTS, text(c.table), SQL_NTS, c.scope,
                                c.nullable),
              SQL_SUCCESS)
        << c.table << ": " << diags(stmt);
    const table_rows rows = fetch_all(stmt);
    // Index 1 is COLUMN_NAME and index 0 is SCOPE. The table name is streamed so a failure shows
    // which case broke.
    EXPECT_EQ(column_of(rows, 1), c.columns) << c.table;
    EXPECT_EQ(column_of(rows, 0), c.scopes) << c.table;
  }
  // the key's type columns are those of an int column
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, text(s2), SQL_NTS, text("parent"), SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NO_NULLS),
            SQL_SUCCESS);
  const table_rows key = fetch_all(stmt);
  ASSERT_EQ(key.size(), 1u);
  // For an int4 key: DATA_TYPE SQL_INTEGER, COLUMN_SIZE 10 digits, BUFFER_LENGTH 4 bytes,
  // DECIMAL_DIGITS 0, and not a pseudo column.
  EXPECT_EQ(key[0], cells({session.c_str(), "x", std::to_string(SQL_INTEGER).c_str(), "int4", "10", "4", "0",
                           std::to_string(SQL_PC_NOT_PSEUDO).c_str()}));
  // a unique index over a nullable column is no identifier when NULLs are refused
  run("CREATE TABLE " + s1 + ".nullable_u (n int UNIQUE)");
  // With SQL_NO_NULLS the unique index over nullable n does not qualify, so the answer falls back
  // to ctid.
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, text(s1), SQL_NTS, text("nullable_u"), SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NO_NULLS),
            SQL_SUCCESS);
  EXPECT_EQ(column_of(fetch_all(stmt), 1), cells({"ctid"}));
  // With SQL_NULLABLE the same index is accepted, and n is named instead.
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, text(s1), SQL_NTS, text("nullable_u"), SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  EXPECT_EQ(column_of(fetch_all(stmt), 1), cells({"n"}));

  // Exactly one argument is out of range (9) in each case, paired with the SQLSTATE it must raise:
  // HY097 for the identifier type, HY098 for the scope, HY099 for the nullable flag.
  struct bad_case {
    SQLUSMALLINT identifier, scope, nullable;
    const char* state;
  };
  for (const bad_case& b : std::vector<bad_case>{{9, SQL_SCOPE_CURROW, SQL_NULLABLE, "HY097"},
                                                 {SQL_BEST_ROWID, 9, SQL_NULLABLE, "HY098"},
                                                 {SQL_BEST_ROWID, SQL_SCOPE_CURROW, 9, "HY099"}}) {
    EXPECT_EQ(SQLSpecialColumns(stmt, b.identifier, nullptr, 0, text(s1), SQL_NTS, text("parent"), SQL_NTS, b.scope,
                                b.nullable),
              SQL_ERROR);
    // The first diagnostic record must carry the expected state; later records are not checked.
    const auto records = all_diags(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].sqlstate, b.state);
  }
}

TEST_F(CatalogKeys, HostileNamesRunNothing) {
  // If this name were pasted into SQL text, the quote would close the literal, the semicolon would
  // start a DROP of the canary table, and the dashes would comment out the rest.
  const std::string hostile = "x'; DROP TABLE " + s1 + ".canary; --";
  // The hostile string is placed in turn as table, schema and schema again. Each call must succeed
  // with no rows, because nothing matches it.
  ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text(hostile), SQL_NTS), SQL_SUCCESS);
  EXPECT_TRUE(fetch_all(stmt).empty());
  ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, text(hostile), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0, nullptr, 0,
                           nullptr, 0),
            SQL_SUCCESS);
  EXPECT_TRUE(fetch_all(stmt).empty());
  ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, text(s1), SQL_NTS, text(hostile), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  EXPECT_TRUE(fetch_all(stmt).empty());
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, text(hostile), SQL_NTS, text("parent"), SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  EXPECT_TRUE(fetch_all(stmt).empty());
  // With SQL_ATTR_METADATA_ID true, arguments are identifiers. The double-quoted form below then
  // goes through quote removal rather than pattern matching.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text("\"" + hostile + "\""), SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_TRUE(fetch_all(stmt).empty());
  // The canary table still existing shows none of the calls above ran the embedded DROP.
  EXPECT_TRUE(canary_alive());
}

// Each answer must describe its ODBC result columns by name and SQL type even when it has no rows.
TEST_F(CatalogKeys, AnswersHaveOdbcColumnsEvenWhenEmpty) {
  using shape_t = std::vector<std::pair<std::string, SQLSMALLINT>>;
  // loose has no primary key, so this answer is empty but must still carry all six columns.
  ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text("loose"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(shape(stmt), (shape_t{{"TABLE_CAT", SQL_VARCHAR}, {"TABLE_SCHEM", SQL_VARCHAR}, {"TABLE_NAME", SQL_VARCHAR},
                                  {"COLUMN_NAME", SQL_VARCHAR}, {"KEY_SEQ", SQL_SMALLINT}, {"PK_NAME", SQL_VARCHAR}}));
  EXPECT_TRUE(fetch_all(stmt).empty());
  ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text("loose"), SQL_NTS, nullptr, 0, nullptr, 0,
                           nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(shape(stmt),
            (shape_t{{"PKTABLE_CAT", SQL_VARCHAR}, {"PKTABLE_SCHEM", SQL_VARCHAR}, {"PKTABLE_NAME", SQL_VARCHAR},
                     {"PKCOLUMN_NAME", SQL_VARCHAR}, {"FKTABLE_CAT", SQL_VARCHAR}, {"FKTABLE_SCHEM", SQL_VARCHAR},
                     {"FKTABLE_NAME", SQL_VARCHAR}, {"FKCOLUMN_NAME", SQL_VARCHAR}, {"KEY_SEQ", SQL_SMALLINT},
                     {"UPDATE_RULE", SQL_SMALLINT}, {"DELETE_RULE", SQL_SMALLINT}, {"FK_NAME", SQL_VARCHAR},
                     {"PK_NAME", SQL_VARCHAR}, {"DEFERRABILITY", SQL_SMALLINT}}));
  EXPECT_TRUE(fetch_all(stmt).empty());
  // nothing names no table at all.
  ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, text(s1), SQL_NTS, text("nothing"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  EXPECT_EQ(shape(stmt),
            (shape_t{{"TABLE_CAT", SQL_VARCHAR}, {"TABLE_SCHEM", SQL_VARCHAR}, {"TABLE_NAME", SQL_VARCHAR},
                     {"NON_UNIQUE", SQL_SMALLINT}, {"INDEX_QUALIFIER", SQL_VARCHAR}, {"INDEX_NAME", SQL_VARCHAR},
                     {"TYPE", SQL_SMALLINT}, {"ORDINAL_POSITION", SQL_SMALLINT}, {"COLUMN_NAME", SQL_VARCHAR},
                     {"ASC_OR_DESC", SQL_CHAR}, {"CARDINALITY", SQL_INTEGER}, {"PAGES", SQL_INTEGER},
                     {"FILTER_CONDITION", SQL_VARCHAR}}));
  EXPECT_TRUE(fetch_all(stmt).empty());
  // The view has no row identifier, so this answer is empty as well.
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, text(s1), SQL_NTS, text("a_view"), SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  EXPECT_EQ(shape(stmt), (shape_t{{"SCOPE", SQL_SMALLINT}, {"COLUMN_NAME", SQL_VARCHAR}, {"DATA_TYPE", SQL_SMALLINT},
                                  {"TYPE_NAME", SQL_VARCHAR}, {"COLUMN_SIZE", SQL_INTEGER},
                                  {"BUFFER_LENGTH", SQL_INTEGER}, {"DECIMAL_DIGITS", SQL_SMALLINT},
                                  {"PSEUDO_COLUMN", SQL_SMALLINT}}));
  EXPECT_TRUE(fetch_all(stmt).empty());
}

// Each wide form gives what its narrow form gives, with names beyond ASCII read as UTF-16.
TEST_F(CatalogKeys, WideFormsAnswerAsTheNarrowOnes) {
  // The table and its key column have names outside ASCII. Its key (c, p) refers to parent (c, a),
  // so the foreign-key pair below has rows to compare.
  run("CREATE TABLE " + s1 + ".\"größe\" (\"maß\" int PRIMARY KEY, p int, c int, "
      "FOREIGN KEY (c, p) REFERENCES " + s1 + ".parent (c, a))");
  // Copies each UTF-16 code unit into an SQLWCHAR. No terminator is added, so lengths must always
  // be passed explicitly.
  auto wide = [](const std::u16string& s) { return std::vector<SQLWCHAR>(s.begin(), s.end()); };
  // The schema is widened one byte per unit, which holds because the schema name is ASCII.
  std::vector<SQLWCHAR> w_schema = wide(std::u16string(s1.begin(), s1.end())), w_table = wide(u"größe"),
                        w_parent = wide(u"parent");
  // The narrow name is the literal's own bytes, which must name the same table as the UTF-16 form
  // above.
  const std::string n_table = "größe";
  // The wide entry points take non-const SQLWCHAR pointers, so the vectors are passed by non-const
  // reference.
  auto ws = [](std::vector<SQLWCHAR>& v) { return v.data(); };
  // Gives the length in characters for a buffer without a terminator.
  auto wl = [](const std::vector<SQLWCHAR>& v) { return static_cast<SQLSMALLINT>(v.size()); };
  struct pair_case {
    const char* what;
    std::function<SQLRETURN()> narrow, wide_form;
  };
  // Each case holds one catalog call in both forms with matching arguments. Captures are by
  // reference, so the buffers must outlive the loop.
  const std::vector<pair_case> cases = {
      {"primary keys", [&] { return SQLPrimaryKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text(n_table), SQL_NTS); },
       [&] { return SQLPrimaryKeysW(stmt, nullptr, 0, ws(w_schema), wl(w_schema), ws(w_table), wl(w_table)); }},
      {"foreign keys",
       [&] {
         return SQLForeignKeys(stmt, nullptr, 0, text(s1), SQL_NTS, text("parent"), SQL_NTS, nullptr, 0, text(s1),
                               SQL_NTS, text(n_table), SQL_NTS);
       },
       [&] {
         return SQLForeignKeysW(stmt, nullptr, 0, ws(w_schema), wl(w_schema), ws(w_parent), wl(w_parent), nullptr, 0,
                                ws(w_schema), wl(w_schema), ws(w_table), wl(w_table));
       }},
      {"statistics",
       [&] {
         return SQLStatistics(stmt, nullptr, 0, text(s1), SQL_NTS, text(n_table), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
       },
       [&] {
         return SQLStatisticsW(stmt, nullptr, 0, ws(w_schema), wl(w_schema), ws(w_table), wl(w_table), SQL_INDEX_ALL,
                               SQL_QUICK);
       }},
      {"special columns",
       [&] {
         return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, text(s1), SQL_NTS, text(n_table), SQL_NTS,
                                  SQL_SCOPE_CURROW, SQL_NULLABLE);
       },
       [&] {
         return SQLSpecialColumnsW(stmt, SQL_BEST_ROWID, nullptr, 0, ws(w_schema), wl(w_schema), ws(w_table),
                                   wl(w_table), SQL_SCOPE_CURROW, SQL_NULLABLE);
       }},
      {"columns", [&] { return SQLColumns(stmt, nullptr, 0, text(s1), SQL_NTS, text(n_table), SQL_NTS, nullptr, 0); },
       [&] { return SQLColumnsW(stmt, nullptr, 0, ws(w_schema), wl(w_schema), ws(w_table), wl(w_table), nullptr, 0); }},
      {"tables", [&] { return SQLTables(stmt, nullptr, 0, text(s1), SQL_NTS, text(n_table), SQL_NTS, nullptr, 0); },
       [&] { return SQLTablesW(stmt, nullptr, 0, ws(w_schema), wl(w_schema), ws(w_table), wl(w_table), nullptr, 0); }},
  };
  // Each form's rows are fetched in full before the other form reuses stmt.
  for (const pair_case& c : cases) {
    ASSERT_EQ(c.narrow(), SQL_SUCCESS) << c.what << ": " << diags(stmt);
    const table_rows narrow_rows = fetch_all(stmt);
    ASSERT_EQ(c.wide_form(), SQL_SUCCESS) << c.what << ": " << diags(stmt);
    const table_rows wide_rows = fetch_all(stmt);
    // Requiring rows keeps the comparison from passing on two empty answers.
    EXPECT_FALSE(narrow_rows.empty()) << c.what;
    EXPECT_EQ(wide_rows, narrow_rows) << c.what;
  }
}

// Two connections asking at once each get the answer for their own table: nothing of a call
// is kept where another call could see it.
TEST_F(CatalogKeys, ConcurrentCallsKeepTheirOwnAnswers) {
  // Opens a private connection and statement, shared with the other thread only through env. It
  // then asks for the primary key of parent in the given schema rounds times, joins the
  // COLUMN_NAME values with commas and compares them to expected. The first problem is written to
  // failure, which also ends the loop.
  auto ask = [this](const std::string& schema, const std::string& expected, int rounds, std::string& failure) {
    SQLHDBC conn = SQL_NULL_HANDLE;
    SQLHSTMT s = SQL_NULL_HANDLE;
    const std::string cs = fixture_connection_string(fixture_role::trust());
    // The || chain stops at the first failing step. conn may then hold a handle without a
    // connection; it is freed below.
    if (SQLAllocHandle(SQL_HANDLE_DBC, env, &conn) != SQL_SUCCESS ||
        !SQL_SUCCEEDED(SQLDriverConnect(conn, nullptr, text(cs), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)) ||
        SQLAllocHandle(SQL_HANDLE_STMT, conn, &s) != SQL_SUCCESS) {
      failure = "cannot connect";
    } else {
      for (int i = 0; i < rounds && failure.empty(); ++i) {
        std::string got;
        // The first thread expects "c,a," from s1 and the second "x," from s2. A mixed answer
        // would show one call's rows reaching the other.
        if (SQLPrimaryKeys(s, nullptr, 0, text(schema), SQL_NTS, text("parent"), SQL_NTS) != SQL_SUCCESS) {
          failure = "primary keys failed";
          break;
        }
        char name[128];
        SQLLEN indicator = 0;
        while (SQLFetch(s) == SQL_SUCCESS) {
          // Result column 4, counted from 1, is COLUMN_NAME. Names up to 127 bytes fit in the
          // buffer together with the terminator.
          SQLGetData(s, 4, SQL_C_CHAR, name, sizeof name, &indicator);
          got += std::string(name) + ",";
        }
        // Closes the cursor so the next round's catalog call can run on s.
        SQLFreeStmt(s, SQL_CLOSE);
        if (got != expected) failure = schema + " answered " + got;
      }
      SQLFreeHandle(SQL_HANDLE_STMT, s);
      SQLDisconnect(conn);
    }
    // Runs on both paths, so a connection handle allocated before a failed connect is also freed.
    if (conn != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_DBC, conn);
  };
  // Each thread writes only its own string, and the strings are read only after both joins.
  std::string first_failure, second_failure;
  std::thread first([&] { ask(s1, "c,a,", 40, first_failure); });
  std::thread second([&] { ask(s2, "x,", 40, second_failure); });
  first.join();
  second.join();
  EXPECT_EQ(first_failure, "");
  EXPECT_EQ(second_failure, "");
}

}  // namespace
