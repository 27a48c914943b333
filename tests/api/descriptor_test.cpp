// The descriptor entry points called directly on handles that are not connected: field and
// record round trips, the rules by descriptor role, copying, and text answers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "api_fixture.h"

namespace {

// The fixture runs with an ODBC 3 environment and an allocated statement; SetUp adds one explicit
// descriptor and fetches the four descriptors the statement owns.
class DescriptorCalls : public api_fixture {
 protected:
  DescriptorCalls() : api_fixture({.odbc3 = true, .statement = true}) {}
  void SetUp() override {
    api_fixture::SetUp();
    // The base SetUp may have failed an assertion; returning here keeps the later calls off
    // handles that may not exist.
    if (HasFatalFailure()) return;
    // Allocated on the connection, this descriptor reports SQL_DESC_ALLOC_USER, unlike the four
    // the statement owns.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &explicit_desc), SQL_SUCCESS);
    ard = stmt_desc(SQL_ATTR_APP_ROW_DESC);
    apd = stmt_desc(SQL_ATTR_APP_PARAM_DESC);
    ird = stmt_desc(SQL_ATTR_IMP_ROW_DESC);
    ipd = stmt_desc(SQL_ATTR_IMP_PARAM_DESC);
  }

  // EXPECT rather than ASSERT lets SetUp go on to the remaining descriptors; a failed lookup
  // leaves that member null.
  SQLHDESC stmt_desc(SQLINTEGER attribute) {
    SQLHDESC d = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &d, 0, nullptr), SQL_SUCCESS);
    return d;
  }

  // A numeric field of T's width, checking the width reported and the bytes after it.
  template <class T>
  T get_number(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field) {
    // Buffer length 0 is passed because the width of a fixed-size field comes from the field
    // itself, not from the caller.
    return guarded_number<T>(
        [&](SQLPOINTER value, SQLINTEGER* len) {
          return SQLGetDescField(d, rec, field, value, 0, len);
        },
        field);
  }

  SQLRETURN set(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, SQLLEN value) {
    // Integer fields travel in the pointer argument itself, through as_value, and their length
    // argument is ignored.
    return SQLSetDescField(d, rec, field, as_value(value), 0);
  }

 public:  // the rule table names the descriptors by member
  // No statement is attached to explicit_desc; it only receives direct sets and copies.
  SQLHANDLE explicit_desc = nullptr;
  SQLHDESC ard = nullptr, apd = nullptr, ird = nullptr, ipd = nullptr;
};

TEST_F(DescriptorCalls, FieldsRoundTripWithTheirOwnWidths) {
  // The same sequence runs on a user-allocated descriptor and on the statement's ARD, so both
  // kinds must give the same answers.
  for (SQLHDESC d : {explicit_desc, ard}) {
    // Setting the concise type to a date C type also fills the verbose type, the interval code and
    // the octet length, read back on the next lines.
    ASSERT_EQ(set(d, 1, SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_DATE), SQL_SUCCESS);
    EXPECT_EQ(get_number<SQLSMALLINT>(d, 1, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_DATE);
    EXPECT_EQ(get_number<SQLSMALLINT>(d, 1, SQL_DESC_TYPE), SQL_DATETIME);
    EXPECT_EQ(get_number<SQLSMALLINT>(d, 1, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_DATE);
    // 6 bytes is the size of a date struct: three 16-bit fields for year, month and day.
    EXPECT_EQ(get_number<SQLLEN>(d, 1, SQL_DESC_OCTET_LENGTH), 6);

    // Setting a field on record 2 creates that record, which raises SQL_DESC_COUNT to 2.
    ASSERT_EQ(set(d, 2, SQL_DESC_NUM_PREC_RADIX, 10), SQL_SUCCESS);
    EXPECT_EQ(get_number<SQLINTEGER>(d, 2, SQL_DESC_NUM_PREC_RADIX), 10);
    EXPECT_EQ(get_number<SQLSMALLINT>(d, 0, SQL_DESC_COUNT), 2);

    // Each header field reads back at its own type: ARRAY_SIZE as SQLULEN, BIND_TYPE as
    // SQLINTEGER, the rows-processed field as a pointer.
    ASSERT_EQ(set(d, 0, SQL_DESC_ARRAY_SIZE, 5), SQL_SUCCESS);
    EXPECT_EQ(get_number<SQLULEN>(d, 0, SQL_DESC_ARRAY_SIZE), 5u);
    ASSERT_EQ(set(d, 0, SQL_DESC_BIND_TYPE, 48), SQL_SUCCESS);
    EXPECT_EQ(get_number<SQLINTEGER>(d, 0, SQL_DESC_BIND_TYPE), 48);
    SQLULEN processed = 0;
    // A pointer field takes the address itself as its value, and reading it back must return that
    // same address.
    ASSERT_EQ(SQLSetDescField(d, 0, SQL_DESC_ROWS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    EXPECT_EQ(get_number<SQLPOINTER>(d, 0, SQL_DESC_ROWS_PROCESSED_PTR), &processed);
  }
  EXPECT_EQ(get_number<SQLSMALLINT>(explicit_desc, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);
  EXPECT_EQ(get_number<SQLSMALLINT>(ard, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_AUTO);
}

TEST_F(DescriptorCalls, CountGrowsAndShrinksTheRecords) {
  // Record 1 gets a type before the count is raised, so the shrink at the end can show that a
  // surviving record keeps its fields.
  ASSERT_EQ(set(ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS);
  // Raising the count from 1 to 3 adds two records with no type and no data pointer.
  ASSERT_EQ(set(ard, 0, SQL_DESC_COUNT, 3), SQL_SUCCESS);
  EXPECT_EQ(get_number<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(get_number<SQLSMALLINT>(ard, 3, SQL_DESC_CONCISE_TYPE), 0);  // a new, unbound record
  EXPECT_EQ(get_number<SQLPOINTER>(ard, 3, SQL_DESC_DATA_PTR), nullptr);
  // Shrinking to 1 drops records 2 and 3; reading record 2 afterwards gives SQL_NO_DATA rather
  // than an error.
  ASSERT_EQ(set(ard, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
  EXPECT_EQ(get_number<SQLSMALLINT>(ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
  SQLSMALLINT type = 0;
  EXPECT_EQ(SQLGetDescField(ard, 2, SQL_DESC_TYPE, &type, 0, nullptr), SQL_NO_DATA);
}

TEST_F(DescriptorCalls, RecordsBindAndUnbind) {
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  // The same indicator address serves as both the octet length pointer and the indicator pointer,
  // as SQLBindCol binds them.
  ASSERT_EQ(SQLSetDescRec(ard, 1, SQL_C_SLONG, 0, 4, 0, 0, &value, &indicator, &indicator),
            SQL_SUCCESS);
  SQLCHAR name[8];
  SQLSMALLINT name_length = -1, type = 0, sub_type = -1, precision = -1, scale = -1, nullable = -1;
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetDescRec(ard, 1, name, sizeof name, &name_length, &type, &sub_type, &length,
                          &precision, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_C_SLONG);
  EXPECT_EQ(sub_type, 0);
  EXPECT_EQ(length, 4);
  // The ARD record has no name, so the name comes back empty with length 0 although an 8-byte
  // buffer was offered.
  EXPECT_EQ(name_length, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "");
  EXPECT_EQ(get_number<SQLPOINTER>(ard, 1, SQL_DESC_DATA_PTR), &value);

  // Changing the type unbinds the data buffer; the deferred length and indicator stay.
  ASSERT_EQ(set(ard, 1, SQL_DESC_TYPE, SQL_C_DOUBLE), SQL_SUCCESS);
  EXPECT_EQ(get_number<SQLPOINTER>(ard, 1, SQL_DESC_DATA_PTR), nullptr);
  EXPECT_EQ(get_number<SQLPOINTER>(ard, 1, SQL_DESC_INDICATOR_PTR), &indicator);
  // The octet length follows the new type: 8 bytes for SQL_C_DOUBLE instead of the 4 given before.
  EXPECT_EQ(get_number<SQLLEN>(ard, 1, SQL_DESC_OCTET_LENGTH), 8);
}

TEST_F(DescriptorCalls, RefusedTypeChangeKeepsTheRecord) {
  // Each case is one change that must fail; the record is rebound before each try, so every case
  // starts from the same SQL_C_SLONG record bound to value.
  struct refused_case {
    const char* label;
    SQLSMALLINT field;  // 0: SQLSetDescRec with `value` as its type
    SQLLEN value;
    const char* sqlstate;
  };
  const refused_case cases[] = {
      {"SQL type as concise type", SQL_DESC_CONCISE_TYPE, SQL_VARCHAR, "HY003"},
      {"interval C type", SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_YEAR, "HY003"},
      {"datetime type without a code", SQL_DESC_TYPE, SQL_DATETIME, "HY021"},
      {"interval code on a number", SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_SECOND, "HY021"},
      {"SQL type through SQLSetDescRec", 0, SQL_VARCHAR, "HY003"},
  };
  // Both application descriptors are checked, since an SQL type, an interval C type or a stray
  // interval code is refused on either.
  for (SQLHDESC d : {ard, apd}) {
    for (const refused_case& c : cases) {
      SCOPED_TRACE(c.label);
      SQLINTEGER value = 0;
      SQLLEN indicator = 0;
      ASSERT_EQ(SQLSetDescRec(d, 1, SQL_C_SLONG, 0, 4, 0, 0, &value, &indicator, &indicator),
                SQL_SUCCESS);
      // A zero field sends the case through SQLSetDescRec, so the type refusal is checked through
      // the record call as well as the field call.
      const SQLRETURN rc =
          c.field != 0 ? set(d, 1, c.field, c.value)
                       : SQLSetDescRec(d, 1, static_cast<SQLSMALLINT>(c.value), 0, 4, 0, 0,
                                       &value, &indicator, &indicator);
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(first_diag(SQL_HANDLE_DESC, d).sqlstate, c.sqlstate);
      // Type, concise type, interval code, octet length and data pointer are all read back, so a
      // partial update before the error would be caught.
      EXPECT_EQ(get_number<SQLSMALLINT>(d, 1, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
      EXPECT_EQ(get_number<SQLSMALLINT>(d, 1, SQL_DESC_TYPE), SQL_C_SLONG);
      EXPECT_EQ(get_number<SQLSMALLINT>(d, 1, SQL_DESC_DATETIME_INTERVAL_CODE), 0);
      EXPECT_EQ(get_number<SQLLEN>(d, 1, SQL_DESC_OCTET_LENGTH), 4);
      EXPECT_EQ(get_number<SQLPOINTER>(d, 1, SQL_DESC_DATA_PTR), &value);  // still bound
    }
  }
}

TEST_F(DescriptorCalls, RulesByRole) {
  // desc is a pointer to member, so the table can be fixed data while each case picks its
  // descriptor from the fixture object at run time.
  struct rule_case {
    const char* label;
    SQLHDESC DescriptorCalls::* desc;
    bool write;
    SQLSMALLINT rec, field;
    SQLLEN value;
    const char* sqlstate;
  };
  const rule_case cases[] = {
      {"record field of the IRD", &DescriptorCalls::ird, true, 1, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR, "HY016"},
      {"count of the IRD", &DescriptorCalls::ird, true, 0, SQL_DESC_COUNT, 2, "HY016"},
      {"array size of the IRD", &DescriptorCalls::ird, true, 0, SQL_DESC_ARRAY_SIZE, 2, "HY016"},
      {"bind type of the IPD", &DescriptorCalls::ipd, true, 0, SQL_DESC_BIND_TYPE, 8, "HY016"},
      {"negative record", &DescriptorCalls::ard, true, -1, SQL_DESC_TYPE, SQL_C_CHAR, "07009"},
      {"negative count", &DescriptorCalls::ard, true, 0, SQL_DESC_COUNT, -1, "07009"},
      {"record 0 of the IPD", &DescriptorCalls::ipd, true, 0, SQL_DESC_TYPE, SQL_C_CHAR, "07009"},
      {"allocation type", &DescriptorCalls::ard, true, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_USER, "HY091"},
      {"unknown field", &DescriptorCalls::ard, true, 1, 9999, 0, "HY091"},
      {"nullable of the IPD", &DescriptorCalls::ipd, true, 1, SQL_DESC_NULLABLE, SQL_NO_NULLS, "HY091"},
      {"parameter type of the IPD", &DescriptorCalls::ipd, true, 1, SQL_DESC_PARAMETER_TYPE, 7, "HY105"},
      {"unnamed of the IPD", &DescriptorCalls::ipd, true, 1, SQL_DESC_UNNAMED, SQL_NAMED, "HY092"},
      {"datetime type without a code", &DescriptorCalls::ard, true, 1, SQL_DESC_TYPE, SQL_DATETIME, "HY021"},
      {"SQL type on an application record", &DescriptorCalls::ard, true, 1, SQL_DESC_CONCISE_TYPE, SQL_VARCHAR, "HY003"},
      {"read of a negative record", &DescriptorCalls::ard, false, -1, SQL_DESC_TYPE, 0, "07009"},
      {"read of record 0 of the APD", &DescriptorCalls::apd, false, 0, SQL_DESC_TYPE, 0, "07009"},
      {"read of the IRD bookmark, bookmarks off", &DescriptorCalls::ird, false, 0, SQL_DESC_TYPE, 0, "07009"},
      {"read of an unknown field", &DescriptorCalls::ard, false, 1, 9999, 0, "HY091"},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.label);
    // this->* resolves the member pointer against this fixture, giving the handle SetUp stored.
    SQLHDESC d = this->*c.desc;
    // Sixteen bytes hold any numeric field, so a failed read comes from the rule under test, not
    // from the buffer.
    SQLLEN answer[2] = {0, 0};
    const SQLRETURN rc = c.write ? set(d, c.rec, c.field, c.value)
                                 : SQLGetDescField(d, c.rec, c.field, answer, sizeof answer, nullptr);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_DESC, d).sqlstate, c.sqlstate);
  }
  // What the roles do allow.
  EXPECT_EQ(set(ipd, 1, SQL_DESC_TYPE, SQL_VARCHAR), SQL_SUCCESS);
  // On the IPD an SQL type is accepted where the ARD refused it, and setting SQL_DESC_TYPE also
  // sets the concise type.
  EXPECT_EQ(get_number<SQLSMALLINT>(ipd, 1, SQL_DESC_CONCISE_TYPE), SQL_VARCHAR);
  EXPECT_EQ(set(ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), SQL_SUCCESS);
  EXPECT_EQ(get_number<SQLSMALLINT>(ipd, 1, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_OUTPUT);
  // The IRD refuses record fields, count and array size, but still takes the status array pointer.
  SQLUSMALLINT statuses[4];
  EXPECT_EQ(SQLSetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0), SQL_SUCCESS);
  EXPECT_EQ(get_number<SQLPOINTER>(ird, 0, SQL_DESC_ARRAY_STATUS_PTR), statuses);
  // Record 0 of the ARD can be read, unlike record 0 of the APD or of the IRD with bookmarks off,
  // and its default type is the varbinary one.
  EXPECT_EQ(get_number<SQLSMALLINT>(ard, 0, SQL_DESC_CONCISE_TYPE), SQL_VARBINARY);  // bookmark
}

TEST_F(DescriptorCalls, CopyTakesHeaderAndRecords) {
  SQLINTEGER values[3] = {};
  SQLLEN indicators[3] = {};
  const SQLSMALLINT types[3] = {SQL_C_SLONG, SQL_C_CHAR, SQL_C_DOUBLE};
  for (SQLSMALLINT i = 0; i < 3; ++i)
    ASSERT_EQ(SQLSetDescRec(ard, static_cast<SQLSMALLINT>(i + 1), types[i], 0, 4, 0, 0, &values[i],
                            &indicators[i], &indicators[i]),
              SQL_SUCCESS);
  // A header field is set as well, so the copy can be shown to carry the header and not only the
  // records.
  ASSERT_EQ(set(ard, 0, SQL_DESC_ARRAY_SIZE, 7), SQL_SUCCESS);
  // Setting record 5 raises the target's count to 5; after the copy the count must be the source's
  // 3.
  ASSERT_EQ(set(explicit_desc, 5, SQL_DESC_CONCISE_TYPE, SQL_C_BIT), SQL_SUCCESS);  // replaced

  // The source comes first and the target second; the target's header and records are replaced.
  ASSERT_EQ(SQLCopyDesc(ard, explicit_desc), SQL_SUCCESS);
  EXPECT_EQ(get_number<SQLSMALLINT>(explicit_desc, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(get_number<SQLULEN>(explicit_desc, 0, SQL_DESC_ARRAY_SIZE), 7u);
  for (SQLSMALLINT i = 0; i < 3; ++i) {
    EXPECT_EQ(get_number<SQLSMALLINT>(explicit_desc, i + 1, SQL_DESC_CONCISE_TYPE), types[i]);
    EXPECT_EQ(get_number<SQLPOINTER>(explicit_desc, i + 1, SQL_DESC_DATA_PTR), &values[i]);
    EXPECT_EQ(get_number<SQLPOINTER>(explicit_desc, i + 1, SQL_DESC_INDICATOR_PTR), &indicators[i]);
  }
  // The IRD is not writable by the application, so it cannot be a copy target, and HY016 is posted
  // on the target, not on the source.
  EXPECT_EQ(SQLCopyDesc(ard, ird), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_DESC, ird).sqlstate, "HY016");
  EXPECT_EQ(SQLCopyDesc(ard, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(DescriptorCalls, NamesAreCutWithTheirTerminatorInside) {
  // SQL_NTS makes the driver find the length from the terminator; setting a name also turns
  // SQL_DESC_UNNAMED to SQL_NAMED.
  ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, const_cast<char*>("customer_id"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(get_number<SQLSMALLINT>(ipd, 1, SQL_DESC_UNNAMED), SQL_NAMED);

  guarded_buffer b;
  SQLINTEGER len = -1;
  // A 5-byte buffer holds four characters and the terminator, so the 11-character "customer_id"
  // becomes "cust", with SQL_SUCCESS_WITH_INFO and 01004.
  EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, b.data(), 5, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(static_cast<const char*>(b.data())), "cust");
  EXPECT_TRUE(b.untouched_from(5));
  // len reports the full 11 bytes the name needs, not the 4 written.
  EXPECT_EQ(len, 11);
  EXPECT_EQ(first_diag(SQL_HANDLE_DESC, ipd).sqlstate, "01004");

  guarded_buffer w;  // 10 bytes: four UTF-16 units and the terminator
  // The wide field call counts bytes too, so 10 bytes fit four units and the terminator.
  EXPECT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, w.data(), 10, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(to_u16(static_cast<const SQLWCHAR*>(w.data()), 5), std::u16string(u"cust\0", 5));
  EXPECT_TRUE(w.untouched_from(10));
  // 22 is the whole name in bytes: 11 units at two bytes each.
  EXPECT_EQ(len, 22);

  SQLCHAR whole[32];
  SQLSMALLINT name_length = -1;
  EXPECT_EQ(SQLGetDescRec(ipd, 1, whole, sizeof whole, &name_length, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(whole), "customer_id");
  EXPECT_EQ(name_length, 11);
  SQLWCHAR wide[6];
  // SQLGetDescRecW counts its buffer in characters: 6 gives five characters and the terminator,
  // "custo", while name_length reports 11 characters, not bytes.
  EXPECT_EQ(SQLGetDescRecW(ipd, 1, wide, 6, &name_length, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(to_u16(wide, 6), std::u16string(u"custo\0", 6));
  EXPECT_EQ(name_length, 11);

  // Marking the record unnamed clears its name, so even the 32-byte buffer gets an empty string
  // and length 0.
  ASSERT_EQ(set(ipd, 1, SQL_DESC_UNNAMED, SQL_UNNAMED), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, whole, sizeof whole, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(whole), "");
}

// The statement has never been prepared or executed, so it has no result columns.
TEST_F(DescriptorCalls, ColumnCallsWithoutAStatementText) {
  SQLSMALLINT count = -1;
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  // Zero columns is a success, not an error.
  EXPECT_EQ(count, 0);
  SQLSMALLINT type = 0;
  // Describing column 1 fails because no such column exists, with the general HY000 state.
  EXPECT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "HY000");
  SQLLEN n = 0;
  EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &n), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "HY000");
}

}  // namespace
