// SQLGetData through the driver manager: values of the common PostgreSQL types read into their
// natural C types, long text in pieces (ANSI and wide), the client character set, the
// HideRTrunc/LimitLong settings and the refusals.
#include <cstring>
#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

constexpr unsigned char guard = 0xA5;
constexpr std::size_t guard_size = 8;

std::vector<SQLWCHAR> wide(const std::u16string& s) {
  std::vector<SQLWCHAR> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

class GetData : public odbc_test {
 protected:
  // Connects (callers wrap this in ASSERT_NO_FATAL_FAILURE).
  void connect(const std::string& extra = "character_set_client=UTF-8;") {
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(), extra)), SQL_SUCCESS)
        << dbc_diags();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  void SetUp() override {
    odbc_test::SetUp();
    if (IsSkipped()) return;
  }
  std::string diags() { return diag_summary(SQL_HANDLE_STMT, stmt); }
  std::string first_state() {
    const auto d = all_diags(SQL_HANDLE_STMT, stmt);
    return d.empty() ? "" : d[0].sqlstate;
  }
  // Runs a query and fetches its first row.
  void select_row(const std::string& sql) {
    ASSERT_EQ(
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
        SQL_SUCCESS)
        << diags();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  }

  // Reads a fixed-size value into a guarded buffer; checks the return code, the indicator and
  // that nothing beyond sizeof(T) was written.
  template <class T>
  T read_fixed(SQLUSMALLINT column, SQLSMALLINT type) {
    std::vector<unsigned char> buf(sizeof(T) + 2 * guard_size, guard);
    SQLLEN ind = -99;
    EXPECT_EQ(SQLGetData(stmt, column, type, buf.data() + guard_size, sizeof(T), &ind), SQL_SUCCESS)
        << "column " << column << ": " << diags();
    EXPECT_EQ(ind, static_cast<SQLLEN>(sizeof(T))) << "column " << column;
    for (std::size_t i = 0; i < buf.size(); ++i) {
      if (i < guard_size || i >= guard_size + sizeof(T)) {
        EXPECT_EQ(buf[i], guard) << "column " << column << " byte " << i;
      }
    }
    T v;
    std::memcpy(&v, buf.data() + guard_size, sizeof v);
    return v;
  }

  // Reads a character or binary column in pieces of `piece` bytes, checking every piece's
  // return code, diagnostic and remaining length; returns the concatenated data.
  std::string read_pieces(SQLUSMALLINT column, SQLSMALLINT type, std::size_t piece,
                          std::size_t unit, std::size_t total_bytes) {
    const std::size_t terminator = type == SQL_C_BINARY ? 0 : unit;
    std::string all;
    for (int call = 0;; ++call) {
      std::vector<unsigned char> buf(piece + 2 * guard_size, guard);
      SQLLEN ind = 0;
      const SQLRETURN rc =
          SQLGetData(stmt, column, type, buf.data() + guard_size, static_cast<SQLLEN>(piece), &ind);
      if (rc == SQL_NO_DATA) break;
      EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << diags();
      if (!SQL_SUCCEEDED(rc) || call > 100000) break;
      EXPECT_EQ(ind, static_cast<SQLLEN>(total_bytes - all.size())) << "call " << call;
      // the piece's data: the whole rest, the whole binary buffer, or the text up to its
      // terminator (a piece may end early so as not to split a character)
      std::size_t n = static_cast<std::size_t>(ind);
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(first_state(), "01004");
        n = piece;
        if (type != SQL_C_BINARY) {
          n = 0;
          while (n + unit <= piece - terminator &&
                 std::memcmp(buf.data() + guard_size + n, "\0\0", unit) != 0)
            n += unit;
        }
        EXPECT_GT(n, 0u);
      }
      all.append(reinterpret_cast<const char*>(buf.data() + guard_size), n);
      EXPECT_EQ(std::memcmp(buf.data() + guard_size + n, "\0\0", terminator), 0);
      for (std::size_t i = 0; i < guard_size; ++i) EXPECT_EQ(buf[i], guard);
      for (std::size_t i = guard_size + n + terminator; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], guard) << "call " << call << " byte " << i;
      if (rc == SQL_SUCCESS) {
        EXPECT_EQ(SQLGetData(stmt, column, type, buf.data() + guard_size,
                             static_cast<SQLLEN>(piece), &ind),
                  SQL_NO_DATA);
        break;
      }
    }
    return all;
  }

  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

TEST_F(GetData, CommonTypesInTheirNaturalCTypes) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(select_row(
      "SELECT 32767::int2, '-2147483648'::int4, 9223372036854775807::int8, "
      "12345.678::numeric(10,3),"
      " 2.5::float8, U&'h\\00E9llo w\\00F6rld \\20AC'::text, '\\x00ff41'::bytea,"
      " DATE '2024-02-29', TIME '12:34:56', TIMESTAMP '2024-03-05 10:11:12.345678', true, false,"
      " NULL::int4, -0.5::float4"));
  EXPECT_EQ(read_fixed<SQLSMALLINT>(1, SQL_C_SSHORT), 32767);
  EXPECT_EQ(read_fixed<SQLINTEGER>(2, SQL_C_SLONG), INT32_MIN);
  EXPECT_EQ(read_fixed<SQLBIGINT>(3, SQL_C_SBIGINT), INT64_MAX);

  const auto n = read_fixed<SQL_NUMERIC_STRUCT>(4, SQL_C_NUMERIC);
  EXPECT_EQ(n.scale, 3);
  EXPECT_EQ(n.sign, 1);
  std::uint64_t low = 0;
  std::memcpy(&low, n.val, sizeof low);
  EXPECT_EQ(low, 12345678u);

  EXPECT_EQ(read_fixed<double>(5, SQL_C_DOUBLE), 2.5);

  const std::string text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC";
  EXPECT_EQ(read_pieces(6, SQL_C_CHAR, 64, 1, text.size()), text);
  EXPECT_EQ(read_pieces(7, SQL_C_BINARY, 16, 1, 3), std::string("\x00\xFF\x41", 3));

  const auto d = read_fixed<SQL_DATE_STRUCT>(8, SQL_C_TYPE_DATE);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  const auto t = read_fixed<SQL_TIME_STRUCT>(9, SQL_C_TYPE_TIME);
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 34);
  EXPECT_EQ(t.second, 56);
  const auto ts = read_fixed<SQL_TIMESTAMP_STRUCT>(10, SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(ts.year, 2024);
  EXPECT_EQ(ts.month, 3);
  EXPECT_EQ(ts.day, 5);
  EXPECT_EQ(ts.hour, 10);
  EXPECT_EQ(ts.minute, 11);
  EXPECT_EQ(ts.second, 12);
  EXPECT_EQ(ts.fraction, 345678000u);

  EXPECT_EQ(read_fixed<unsigned char>(11, SQL_C_BIT), 1);
  char b[4];
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 12, SQL_C_CHAR, b, sizeof b, &ind), SQL_SUCCESS) << diags();
  EXPECT_STREQ(b, "0");

  SQLINTEGER v = 5;
  ASSERT_EQ(SQLGetData(stmt, 13, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS) << diags();
  EXPECT_EQ(ind, SQL_NULL_DATA);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(read_fixed<float>(14, SQL_C_FLOAT), -0.5f);

  // every column above has been read completely
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SSHORT, &v, 0, &ind), SQL_NO_DATA);
  EXPECT_EQ(SQLGetData(stmt, 6, SQL_C_CHAR, b, sizeof b, &ind), SQL_NO_DATA);
}

TEST_F(GetData, DefaultCTypesFollowTheColumnTypes) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(
      select_row("SELECT 7::int4, 1.5::float8, 'xyz'::varchar(10), DATE '2024-01-02', 5::int2"));
  EXPECT_EQ(read_fixed<SQLINTEGER>(1, SQL_C_DEFAULT), 7);
  EXPECT_EQ(read_fixed<double>(2, SQL_C_DEFAULT), 1.5);
  char text[8];
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_DEFAULT, text, sizeof text, &ind), SQL_SUCCESS) << diags();
  EXPECT_STREQ(text, "xyz");
  const auto d = read_fixed<SQL_DATE_STRUCT>(4, SQL_C_DEFAULT);
  EXPECT_EQ(d.day, 2);
  EXPECT_EQ(read_fixed<SQLSMALLINT>(5, SQL_C_DEFAULT), 5);
}

TEST_F(GetData, LongTextInPieces) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(
      select_row("SELECT repeat('abcdefghij', 10240), repeat(U&'\\00E9\\20AC\\+01F600x', 3000)"));
  std::string want;
  for (int i = 0; i < 10240; ++i) want += "abcdefghij";
  EXPECT_EQ(read_pieces(1, SQL_C_CHAR, 4096, 1, want.size()), want);
  // multi-byte characters: pieces end before a character that does not fit whole
  std::string mixed;
  for (int i = 0; i < 3000; ++i) mixed += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x";
  EXPECT_EQ(read_pieces(2, SQL_C_CHAR, 1000, 1, mixed.size()), mixed);
}

TEST_F(GetData, WideConnectionReadsUtf16InPieces) {
  const std::string in = fixture_connection_string(fixture_role::trust());
  auto w_in = wide(std::u16string(in.begin(), in.end()));
  SQLSMALLINT out_len = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, w_in.data(), SQL_NTS, nullptr, 0,
                                              &out_len, SQL_DRIVER_NOPROMPT)))
      << dbc_diags();
  connected = true;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  auto sql = wide(u"SELECT 'h\u00E9llo \u20AC', repeat('ab\U0001F600', 5000), 42::int8");
  ASSERT_EQ(SQLExecDirectW(stmt, sql.data(), SQL_NTS), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();

  const std::u16string short_text = u"h\u00E9llo \u20AC";
  std::string bytes = read_pieces(1, SQL_C_WCHAR, 64, 2, short_text.size() * 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2),
            short_text);

  // 4 units per repetition; 4096-byte pieces hold 2047 units, so pairs straddle piece ends
  std::u16string long_text;
  for (int i = 0; i < 5000; ++i) long_text += u"ab\U0001F600";
  bytes = read_pieces(2, SQL_C_WCHAR, 4096, 2, long_text.size() * 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2),
            long_text);
  EXPECT_EQ(read_fixed<SQLBIGINT>(3, SQL_C_SBIGINT), 42);
}

TEST_F(GetData, RefusalsAndConversionErrors) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string sql = "SELECT 'abc'::text, 70000::int4, NULL::text, 'x'::text";
  ASSERT_EQ(
      SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
      SQL_SUCCESS)
      << diags();
  SQLINTEGER v = 0;
  SQLSMALLINT s = 0;
  SQLLEN ind = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, &v, sizeof v, &ind), SQL_ERROR);  // no row yet
  EXPECT_EQ(first_state(), "24000");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  EXPECT_EQ(SQLGetData(stmt, 9, SQL_C_CHAR, &v, sizeof v, &ind), SQL_ERROR);
  EXPECT_EQ(first_state(), "07009");
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &ind), SQL_ERROR);
  EXPECT_EQ(first_state(), "22018");
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SSHORT, &s, 0, &ind), SQL_ERROR);
  EXPECT_EQ(first_state(), "22003");
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, &v, sizeof v, nullptr), SQL_ERROR);
  EXPECT_EQ(first_state(), "22002");
  // a value that failed to convert can still be read as text
  char text[8];
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS) << diags();
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, text, sizeof text, &ind), SQL_ERROR);  // rows exhausted
  EXPECT_EQ(first_state(), "24000");
}

TEST_F(GetData, ClientCharacterSetAndHiddenTruncation) {
  ASSERT_NO_FATAL_FAILURE(connect("character_set_client=ISO-8859-1;HideRTrunc=1;LimitLong=100;"));
  ASSERT_NO_FATAL_FAILURE(select_row("SELECT U&'caf\\00E9 \\20AC', repeat('x', 300)"));
  char text[16];
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS) << diags();
  EXPECT_STREQ(text, "caf\xE9 ?");  // the euro sign has no Latin-1 form
  EXPECT_EQ(ind, 6);
  std::vector<char> big(101, '#');
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, big.data(), 101, &ind), SQL_SUCCESS) << diags();
  EXPECT_EQ(ind, 100);
  EXPECT_EQ(std::string(big.data()), std::string(100, 'x'));
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, big.data(), 101, &ind), SQL_NO_DATA);
}

}  // namespace
