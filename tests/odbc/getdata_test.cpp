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

  // Reads a character or binary column in pieces of `piece` bytes the way many applications
  // do: the length of a truncated piece is taken from the buffer size (the buffer less its
  // terminator, in whole units), that of the last piece from the indicator. Checks every
  // piece's return code, diagnostic, remaining length and the bytes around it; returns the
  // concatenated data. The buffer must hold at least one unit besides the terminator.
  std::string read_pieces(SQLUSMALLINT column, SQLSMALLINT type, std::size_t piece,
                          std::size_t unit, std::size_t total_bytes) {
    const std::size_t terminator = type == SQL_C_BINARY ? 0 : unit;
    const std::size_t full = piece / unit * unit - terminator;
    EXPECT_GT(full, 0u) << "a buffer of " << piece << " bytes holds no data";
    std::string all;
    // every call but the last delivers at least one byte
    for (std::size_t call = 0; call <= total_bytes + 1; ++call) {
      std::vector<unsigned char> buf(piece + 2 * guard_size, guard);
      SQLLEN ind = 0;
      const SQLRETURN rc =
          SQLGetData(stmt, column, type, buf.data() + guard_size, static_cast<SQLLEN>(piece), &ind);
      if (rc == SQL_NO_DATA) {
        ADD_FAILURE() << "SQL_NO_DATA before the value ended, call " << call;
        return all;
      }
      if (!SQL_SUCCEEDED(rc)) {
        ADD_FAILURE() << "call " << call << ": " << diags();
        return all;
      }
      if (ind != SQL_NO_TOTAL) {
        EXPECT_EQ(ind, static_cast<SQLLEN>(total_bytes - all.size())) << "call " << call;
      }
      std::size_t n = static_cast<std::size_t>(ind);
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(first_state(), "01004") << "call " << call;
        n = full;
      } else {
        EXPECT_LE(n, full) << "call " << call;
      }
      all.append(reinterpret_cast<const char*>(buf.data() + guard_size), n);
      EXPECT_EQ(std::memcmp(buf.data() + guard_size + n, "\0\0", terminator), 0)
          << "call " << call;
      for (std::size_t i = 0; i < guard_size; ++i) EXPECT_EQ(buf[i], guard);
      for (std::size_t i = guard_size + n + terminator; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], guard) << "call " << call << " byte " << i;
      if (rc == SQL_SUCCESS) {
        EXPECT_EQ(SQLGetData(stmt, column, type, buf.data() + guard_size,
                             static_cast<SQLLEN>(piece), &ind),
                  SQL_NO_DATA);
        return all;
      }
    }
    ADD_FAILURE() << "the value never ended: " << all.size() << " of " << total_bytes
                  << " bytes read";
    return all;
  }

  // A character buffer of `size` bytes with room for the terminator only (or not even that):
  // each call answers 01004 with the whole length and delivers nothing, so the value stays
  // readable from its start.
  void expect_no_progress(SQLUSMALLINT column, SQLSMALLINT type, std::size_t size,
                          std::size_t unit, std::size_t total_bytes) {
    for (int call = 0; call < 3; ++call) {
      std::vector<unsigned char> buf(size + 2 * guard_size, guard);
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt, column, type, buf.data() + guard_size, static_cast<SQLLEN>(size),
                           &ind),
                SQL_SUCCESS_WITH_INFO)
          << "call " << call;
      EXPECT_EQ(first_state(), "01004");
      if (ind != SQL_NO_TOTAL) {
        EXPECT_EQ(ind, static_cast<SQLLEN>(total_bytes));
      }
      const std::size_t written = size >= unit ? unit : 0;  // the terminator, when it fits
      for (std::size_t i = 0; i < buf.size(); ++i) {
        const bool in_terminator = i >= guard_size && i < guard_size + written;
        EXPECT_EQ(buf[i], in_terminator ? 0 : guard) << "call " << call << " byte " << i;
      }
    }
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
  // multi-byte characters: 999-byte pieces end inside characters, and the pieces join up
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

// --- pieces of every size -------------------------------------------------------------------

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::u16string repeated(const std::u16string& s, int n) {
  std::u16string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string bytes_of(const std::u16string& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
}

// A text value, its UTF-8 and UTF-16 forms, and the buffer sizes (in bytes) to read it with.
struct piece_case {
  const char* what;
  std::string expr;
  std::string utf8;
  std::u16string utf16;
  std::vector<std::size_t> sizes;
};

TEST_F(GetData, EveryTruncatedPieceFillsTheBufferAndThePiecesJoinToTheValue) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::vector<std::size_t> small = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::size_t> large = {65536, 65537};
  // one character each of 2, 3, 4 and 1 bytes in UTF-8 (1, 1, 2 and 1 in UTF-16)
  const std::string mix8 = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "a";
  const std::u16string mix16 = u"\u00E9\u20AC\U0001F600a";
  const std::string mix_sql = "U&'\\00E9\\20AC\\+01F600a'";
  const std::vector<piece_case> cases = {
      {"two-byte character", "'x' || chr(233) || 'y'", "x\xC3\xA9y", u"x\u00E9y", small},
      {"four-byte character", "chr(128512) || 'z'", "\xF0\x9F\x98\x80z", u"\U0001F600z", small},
      {"1- to 4-byte characters", "repeat(" + mix_sql + ", 3)", repeated(mix8, 3),
       repeated(mix16, 3), small},
      {"long text", "repeat(" + mix_sql + ", 30000)", repeated(mix8, 30000),
       repeated(mix16, 30000), large},
  };
  struct target {
    SQLSMALLINT type;
    std::size_t unit;
  };
  for (const auto& c : cases) {
    for (const target t : {target{SQL_C_CHAR, 1}, target{SQL_C_WCHAR, 2}, target{SQL_C_BINARY, 1}}) {
      const std::string want = t.type == SQL_C_WCHAR ? bytes_of(c.utf16) : c.utf8;
      const std::string sql =
          t.type == SQL_C_BINARY ? "SELECT convert_to(" + c.expr + ", 'UTF8')" : "SELECT " + c.expr;
      for (const std::size_t size : c.sizes) {
        SCOPED_TRACE(std::string(c.what) + ", C type " + std::to_string(t.type) + ", " +
                     std::to_string(size) + "-byte buffer");
        ASSERT_NO_FATAL_FAILURE(select_row(sql));
        const std::size_t terminator = t.type == SQL_C_BINARY ? 0 : t.unit;
        if (size / t.unit * t.unit <= terminator) {
          expect_no_progress(1, t.type, size, t.unit, want.size());
          EXPECT_EQ(read_pieces(1, t.type, 64, t.unit, want.size()), want);
        } else {
          EXPECT_EQ(read_pieces(1, t.type, size, t.unit, want.size()), want);
        }
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS) << diags();
      }
    }
  }
}

// A bound column whose buffer is too short: the buffer is filled to its last unit.
struct bound_case {
  const char* what;
  std::string expr;
  SQLSMALLINT type;
  SQLLEN size;
  std::string written;  // the data before the terminator
  SQLLEN ind;
};

TEST_F(GetData, BoundColumnTooShortIsFilledToTheEndOfItsBuffer) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::vector<bound_case> cases = {
      {"narrow, inside a two-byte character", "'x' || chr(233) || 'y'", SQL_C_CHAR, 3,
       "x\xC3", 4},
      {"narrow, inside a four-byte character", "chr(128512) || 'z'", SQL_C_CHAR, 4,
       "\xF0\x9F\x98", 5},
      {"wide, between the halves of a pair", "chr(128512) || 'z'", SQL_C_WCHAR, 4,
       bytes_of(u"\xD83D"), 6},
      {"wide, odd buffer length", "'a' || chr(128512)", SQL_C_WCHAR, 7,
       bytes_of(u"a\xD83D"), 6},
      {"binary", "convert_to('abc', 'UTF8')", SQL_C_BINARY, 2, "ab", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buf(static_cast<std::size_t>(c.size) + 2 * guard_size, guard);
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, c.type, buf.data() + guard_size, c.size, &ind), SQL_SUCCESS)
        << diags();
    const std::string sql = "SELECT " + c.expr;
    ASSERT_EQ(
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
        SQL_SUCCESS)
        << diags();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO) << diags();
    EXPECT_EQ(first_state(), "01004");
    EXPECT_EQ(ind, c.ind);
    const std::size_t terminator = c.type == SQL_C_WCHAR ? 2 : c.type == SQL_C_CHAR ? 1 : 0;
    const std::string got(reinterpret_cast<const char*>(buf.data() + guard_size),
                          c.written.size() + terminator);
    EXPECT_EQ(got, c.written + std::string(terminator, '\0'));
    for (std::size_t i = 0; i < buf.size(); ++i) {
      if (i < guard_size || i >= guard_size + got.size()) {
        EXPECT_EQ(buf[i], guard) << "byte " << i;
      }
    }
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS) << diags();
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS) << diags();
  }
}

// HideRTrunc with LimitLong ends a value at LimitLong without a warning only when the buffer
// cannot hold it: a buffer that holds the value gets it whole.
TEST_F(GetData, HideRTruncLeavesValuesThatFitWhole) {
  ASSERT_NO_FATAL_FAILURE(connect("character_set_client=UTF-8;HideRTrunc=1;LimitLong=100;"));
  ASSERT_NO_FATAL_FAILURE(
      select_row("SELECT repeat('x', 300), repeat(U&'\\00E9', 150), repeat('z', 300)"));
  // the length first, then a buffer of that size, as applications size their buffers
  SQLLEN ind = 0;
  std::vector<char> text(301, '#');
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text.data(), 0, &ind), SQL_SUCCESS_WITH_INFO)
      << diags();
  EXPECT_EQ(ind, 300);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text.data(), 301, &ind), SQL_SUCCESS) << diags();
  EXPECT_EQ(ind, 300);
  EXPECT_EQ(std::string(text.data()), std::string(300, 'x'));

  std::vector<SQLWCHAR> w(200, 0x2323);
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_WCHAR, w.data(), 400, &ind), SQL_SUCCESS) << diags();
  EXPECT_EQ(ind, 300);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(w.data())),
            std::u16string(150, u'\u00E9'));

  // a buffer that cannot hold it still gets the value up to LimitLong and no warning
  std::vector<char> small(101, '#');
  ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, small.data(), 101, &ind), SQL_SUCCESS) << diags();
  EXPECT_EQ(ind, 100);
  EXPECT_EQ(std::string(small.data()), std::string(100, 'z'));
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS) << diags();

  // a bound buffer that holds the value
  std::vector<char> bound(1000, '#');
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound.data(), 1000, &ind), SQL_SUCCESS) << diags();
  ASSERT_NO_FATAL_FAILURE(select_row("SELECT repeat('b', 400)"));
  EXPECT_EQ(ind, 400);
  EXPECT_EQ(std::string(bound.data()), std::string(400, 'b'));
}

}  // namespace
