// Reading diagnostics back through SQLGetDiagRec(W), SQLGetDiagField(W) and SQLError(W).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api_fixture.h"

namespace {

// The exact text posted for SQLFreeStmt option 4; the cutting tests derive their expected prefixes
// and lengths from its size.
const std::string kMessage =
    "[Tarnwell][Postgres Driver][Postgres]General error: unexpected option 4 supplied to "
    "SQLFreeStmt";

// SetUp posts one record, so every test reads from a list of exactly one.
class Diagnostics : public api_fixture {
 protected:
  Diagnostics() : api_fixture({.statement = true}) {}
  void SetUp() override {
    api_fixture::SetUp();
    if (HasFatalFailure()) return;
    // 4 lies outside SQL_CLOSE, SQL_DROP, SQL_UNBIND and SQL_RESET_PARAMS, which run 0 to 3, so
    // the call fails.
    ASSERT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);  // posts one HY000 record
  }
};

TEST_F(Diagnostics, RecordNumbersPastTheListGiveNoDataAndBelowOneAnError) {
  // Six bytes hold the five SQLSTATE characters and the terminator.
  SQLCHAR state[6];
  SQLCHAR text[64];
  SQLSMALLINT len = 0;
  struct case_ {
    SQLSMALLINT rec;
    SQLRETURN rc;
  } cases[] = {{2, SQL_NO_DATA}, {32767, SQL_NO_DATA}, {0, SQL_ERROR}, {-1, SQL_ERROR}};
  // Record 2 is one past the single record and 32767 is the largest SQLSMALLINT, and both give
  // SQL_NO_DATA; 0 and -1 lie below the first record and give SQL_ERROR.
  for (const auto& c : cases)
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, c.rec, state, nullptr, text, sizeof text, &len),
              c.rc)
        << c.rec;
  // The record the calls were about is still there.
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "HY000");
}

TEST_F(Diagnostics, NarrowMessageIsCutToTheBufferWithItsFullLengthReported) {
  // With n bytes of room at most n-1 characters are written, so a buffer the size of the message
  // loses its last character and a length of 1 gets only the terminator.
  struct case_ {
    SQLSMALLINT buffer_length;
    SQLRETURN rc;
    std::size_t written;  // bytes of text written before the terminator
  } cases[] = {
      {static_cast<SQLSMALLINT>(kMessage.size() + 1), SQL_SUCCESS, kMessage.size()},
      {static_cast<SQLSMALLINT>(kMessage.size()), SQL_SUCCESS_WITH_INFO, kMessage.size() - 1},
      {10, SQL_SUCCESS_WITH_INFO, 9},
      {1, SQL_SUCCESS_WITH_INFO, 0},
      {0, SQL_SUCCESS_WITH_INFO, 0},
  };
  for (const auto& c : cases) {
    // The buffer is 32 bytes longer than the message and filled with 0xAB, so any byte written
    // past buffer_length shows up in the loop at the end.
    std::vector<SQLCHAR> buffer(kMessage.size() + 32, 0xAB);
    SQLCHAR state[6] = {0};
    // native starts at 77, so reading 0 proves the driver wrote it.
    SQLINTEGER native = 77;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, buffer.data(),
                                 c.buffer_length, &len);
    EXPECT_EQ(rc, c.rc) << c.buffer_length;
    // len is the full message length in every case, so a caller can size a second call from it.
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(kMessage.size()));
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY000");
    EXPECT_EQ(native, 0);
    // With length 0 nothing may be written, not even a terminator, so the text is compared only
    // for positive lengths.
    if (c.buffer_length > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), kMessage.substr(0, c.written));
    }
    // For length 0 every byte of the buffer must still hold 0xAB.
    std::size_t touched = c.buffer_length > 0 ? static_cast<std::size_t>(c.buffer_length) : 0;
    for (std::size_t i = touched; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " written past the buffer";
  }
  // Without a buffer only the length is reported.
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, nullptr, nullptr, nullptr, 0, &len),
            SQL_SUCCESS);
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(kMessage.size()));
}

TEST_F(Diagnostics, WideMessageCountsCharactersAndKeepsRoomForTheTerminator) {
  // The fill value cannot occur in the ASCII message, so any unit the driver leaves alone is easy
  // to spot.
  std::vector<SQLWCHAR> buffer(kMessage.size() + 16, 0xBEEF);
  SQLWCHAR state[6];
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, nullptr, buffer.data(),
                           static_cast<SQLSMALLINT>(buffer.size()), &len),
            SQL_SUCCESS);
  // In SQLGetDiagRecW, len counts characters: it equals the narrow message length.
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(kMessage.size()));
  EXPECT_EQ(to_u16(state, 6), std::u16string(u"HY000\0", 6));
  EXPECT_EQ(to_u16(buffer.data(), kMessage.size()), std::u16string(kMessage.begin(), kMessage.end()));
  EXPECT_EQ(buffer[kMessage.size()], 0);

  std::fill(buffer.begin(), buffer.end(), 0xBEEF);
  // A buffer of 8 characters holds seven and the terminator, which gives SQL_SUCCESS_WITH_INFO.
  EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, nullptr, buffer.data(), 8, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(to_u16(buffer.data(), 8), std::u16string(u"[Tarnwe\0", 8));
  // Units from 8 on keep the fill, so the terminator went inside the eight units and the length
  // was read as characters.
  for (std::size_t i = 8; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xBEEF);
}

TEST_F(Diagnostics, HeaderFields) {
  SQLINTEGER count = 0;
  SQLSMALLINT len = 0;
  // Header fields use record number 0; SQL_DIAG_NUMBER is a 4-byte SQLINTEGER, so len reports 4.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, &len),
            SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(len, 4);

  SQLLEN row_count = 0;
  // Filling with 0x5A makes a partial write visible: if only four bytes changed, the value could
  // not read as -1.
  std::memset(&row_count, 0x5A, sizeof row_count);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &row_count, 0, &len),
            SQL_SUCCESS);
  EXPECT_EQ(row_count, -1);  // all eight bytes written
  EXPECT_EQ(len, 8);

  SQLLEN cursor_rows = 99;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_CURSOR_ROW_COUNT, &cursor_rows, 0,
                            &len),
            SQL_SUCCESS);
  // The statement has no cursor, so the count is 0; the starting 99 shows the value was written.
  EXPECT_EQ(cursor_rows, 0);

  // Statement-only fields on a connection, and identifiers nobody answers.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_ROW_COUNT, &row_count, 0, &len),
            SQL_ERROR);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_ENV, env, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &count, 0,
                            &len),
            SQL_ERROR);
  // SQL_DIAG_RETURNCODE is a header field, so asking for it on record 1 fails.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_RETURNCODE, &count, 0, &len),
            SQL_ERROR);
}

TEST_F(Diagnostics, RecordFields) {
  SQLCHAR text[128];
  SQLSMALLINT len = 0;
  // Each string field goes into a zeroed buffer and len must equal strlen, so len counts bytes
  // without the terminator.
  auto string_field = [&](SQLSMALLINT id) {
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, id, text, sizeof text, &len),
              SQL_SUCCESS)
        << id;
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(std::strlen(reinterpret_cast<char*>(text))));
    return std::string(reinterpret_cast<char*>(text));
  };
  EXPECT_EQ(string_field(SQL_DIAG_SQLSTATE), "HY000");
  EXPECT_EQ(string_field(SQL_DIAG_MESSAGE_TEXT), kMessage);
  EXPECT_EQ(string_field(SQL_DIAG_CLASS_ORIGIN), "ISO 9075");
  EXPECT_EQ(string_field(SQL_DIAG_SUBCLASS_ORIGIN), "ISO 9075");
  // The connection was never opened, and the server name comes back empty.
  EXPECT_EQ(string_field(SQL_DIAG_SERVER_NAME), "");
  char expected_name[64];
  // The connection name embeds the connection handle's address as printed by %p, so the expected
  // text is built at run time.
  std::snprintf(expected_name, sizeof expected_name, "NetConn: %p", dbc);
  EXPECT_EQ(string_field(SQL_DIAG_CONNECTION_NAME), expected_name);

  SQLINTEGER column = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, &len),
            SQL_SUCCESS);
  // -1 is SQL_NO_COLUMN_NUMBER; column starts at 0, so the value was written.
  EXPECT_EQ(column, -1);
  SQLLEN row = 5;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, &len),
            SQL_SUCCESS);
  EXPECT_EQ(row, SQL_NO_ROW_NUMBER);  // the record belongs to no row
  // The row number is an SQLLEN and len reports 8, the same width as the row count in
  // HeaderFields.
  EXPECT_EQ(len, 8);

  // A record field asked of record 0, the header, is an error, while a record past the last one
  // gives SQL_NO_DATA.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_SQLSTATE, text, sizeof text, &len),
            SQL_ERROR);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, text, sizeof text, &len),
            SQL_NO_DATA);

  // A short buffer: cut, terminated, full length reported.
  std::memset(text, 0xAB, sizeof text);
  // Six bytes give five characters and the terminator; text[6] keeping 0xAB shows nothing was
  // written past the buffer.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, text, 6, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "[Tarn");
  EXPECT_EQ(text[6], 0xAB);
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(kMessage.size()));
}

TEST_F(Diagnostics, WideRecordFieldsCountBytes) {
  SQLWCHAR text[8];
  std::fill(std::begin(text), std::end(text), 0xBEEF);
  SQLSMALLINT len = 0;
  // SQLGetDiagFieldW takes its length in bytes: sizeof text is 16 bytes for eight units.
  EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, text, sizeof text, &len),
            SQL_SUCCESS);
  // 10 is five characters at two bytes each, without the terminator.
  EXPECT_EQ(len, 10);
  EXPECT_EQ(to_u16(text, 6), std::u16string(u"HY000\0", 6));
  EXPECT_EQ(text[6], 0xBEEF);
  // Ten bytes for five characters leave no room for the terminator: cut to four.
  std::fill(std::begin(text), std::end(text), 0xBEEF);
  EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, text, 10, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(to_u16(text, 5), std::u16string(u"HY00\0", 5));
  EXPECT_EQ(text[5], 0xBEEF);
  // An odd byte count never lets the terminator spill past the buffer.
  std::fill(std::begin(text), std::end(text), 0xBEEF);
  // With 11 bytes a terminator in unit 5 would cover byte 11, one past the buffer; the check shows
  // unit 5 kept its fill.
  EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, text, 11, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text[5], 0xBEEF);
}

TEST_F(Diagnostics, SqlErrorWalksTheRecordsOnce) {
  SQLCHAR state[6];
  SQLCHAR text[256];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  // The record was posted on the statement, so SQLError returns it here; each call hands out the
  // next unread record, and the second call finds none.
  EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "HY000");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), kMessage);
  EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len), SQL_NO_DATA);
  // A third call also gives SQL_NO_DATA: the walk does not wrap round.
  EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len), SQL_NO_DATA);
  // The records themselves stay for SQLGetDiagRec.
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).sqlstate, "HY000");
  // A new call on the statement starts the walk again.
  EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
  SQLWCHAR wstate[6];
  SQLWCHAR wtext[256];
  // With env and dbc null, the statement alone still reaches its list, and here the 256 counts
  // characters.
  EXPECT_EQ(SQLErrorW(nullptr, nullptr, stmt, wstate, &native, wtext, 256, &len), SQL_SUCCESS);
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(kMessage.size()));
  EXPECT_EQ(to_u16(wtext, kMessage.size()), std::u16string(kMessage.begin(), kMessage.end()));
  EXPECT_EQ(SQLErrorW(nullptr, nullptr, stmt, wstate, &native, wtext, 256, &len), SQL_NO_DATA);
}

}  // namespace
