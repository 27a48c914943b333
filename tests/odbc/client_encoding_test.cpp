// The session's client_encoding, changed by the application: texts the driver sends and reads
// follow it, a character it cannot hold is refused, and an encoding the driver does not convert
// stops every statement until the application sets one it does.
#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

std::string hex_of(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out.append({digits[b >> 4], digits[b & 0xF]});
  return out;
}

std::u16string utf16_of(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(c));  // the test texts lie in the BMP
    i += static_cast<std::size_t>(n);
  }
  return out;
}

const std::string e_acute = "\xC3\xA9";       // é
const std::string euro = "\xE2\x82\xAC";       // €
// 表: 0x95 0x5C in SJIS, a backslash as second byte. In UTF-8 (like €) its last byte, read as
// GBK, begins a character that takes the byte after it.
const std::string hyo = "\xE8\xA1\xA8";
const std::string ends_escaped = "\\'x";      // a backslash and a quote right after the character

struct encoding_case {
  const char* encoding;
  std::vector<std::string> held;      // characters the encoding holds
  std::vector<std::string> not_held;  // characters it cannot represent
};

const std::vector<encoding_case> encoding_cases = {
    // The server reads every byte from 0x80 up as the first of two in GBK: € (0x80 alone in
    // Microsoft's GBK) cannot be sent.
    {"GBK", {e_acute, hyo}, {euro}},
    {"SJIS", {hyo}, {e_acute, euro}},
    {"LATIN1", {e_acute}, {euro, hyo}},
    {"UTF8", {e_acute, euro, hyo}, {}},
};

class ClientEncoding : public odbc_test {
 protected:
  void SetUp() override {
    odbc_test::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(), "character_set_client=UTF-8;")),
              SQL_SUCCESS)
        << dbc_diags();
    stmt = new_stmt();
    run("DROP TABLE IF EXISTS enc_values");
    run("DROP TABLE IF EXISTS enc_log");
    run("CREATE TEMP TABLE enc_values(k int, v text)");
    run("CREATE TEMP TABLE enc_log(n int)");
  }
  void TearDown() override {
    if (stmt != SQL_NULL_HANDLE) {
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
      SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      exec(stmt, "SET client_encoding = 'UTF8'");
      exec(stmt, "DROP TABLE IF EXISTS enc_values");
      exec(stmt, "DROP TABLE IF EXISTS enc_log");
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    odbc_test::TearDown();
  }
  void run(const std::string& text) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, text))) << text << "\n" << diags(stmt);
  }
  // The first column of the one row of a query, as UTF-8 narrow text.
  std::string single_value(const std::string& text) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_TRUE(SQL_SUCCEEDED(exec(stmt, text))) << text << "\n" << diags(stmt);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
    char buf[256] = {0};
    SQLLEN ind = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind))) << diags(stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
    return ind == SQL_NULL_DATA ? "NULL" : buf;
  }
  // Inserts row k with v bound as narrow (UTF-8) or wide text; the SQLExecDirect result.
  SQLRETURN insert(int k, const std::string& v, bool wide) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    std::u16string w = utf16_of(v);
    SQLLEN len = wide ? static_cast<SQLLEN>(w.size() * 2) : static_cast<SQLLEN>(v.size());
    SQLRETURN rc = wide ? SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0,
                                           w.data(), len, &len)
                        : SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0,
                                           const_cast<char*>(v.data()), len, &len);
    EXPECT_EQ(rc, SQL_SUCCESS) << diags(stmt);
    rc = exec(stmt, "INSERT INTO enc_values(k, v) VALUES (" + std::to_string(k) + ", ?)");
    insert_diags = all_diags(SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return rc;
  }
  // The stored value of row k as the hex of its UTF-8 bytes: the same in every client encoding.
  std::string stored_hex(int k) {
    return single_value("SELECT encode(convert_to(v, 'UTF8'), 'hex') FROM enc_values WHERE k = " +
                        std::to_string(k));
  }
  // Row k read back through the driver as wide text.
  std::u16string wide_value(int k) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_TRUE(SQL_SUCCEEDED(exec(stmt, "SELECT v FROM enc_values WHERE k = " + std::to_string(k))));
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
    SQLWCHAR buf[64] = {0};
    SQLLEN ind = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_WCHAR, buf, sizeof buf, &ind))) << diags(stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
    return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(ind) / 2);
  }
  // The first record and all the records of the last insert.
  std::string first_state() const { return insert_diags.empty() ? "" : insert_diags.front().sqlstate; }
  std::string insert_summary() const {
    std::string s;
    for (const auto& d : insert_diags) s += "[" + d.sqlstate + "] " + d.message + "\n";
    return s;
  }

  SQLHSTMT stmt = SQL_NULL_HANDLE;
  std::vector<diag_entry> insert_diags;
};

// Characters bound as narrow and wide parameters, with a backslash and a quote right after them,
// are stored as they were given and read back the same in every encoding, under standard
// strings and under backslash escapes alike; a character the encoding cannot hold is refused.
TEST_F(ClientEncoding, ParametersStoreAndReadTheSameCharactersInEveryEncoding) {
  int k = 0;
  for (const char* strings : {"on", "off"}) {
    run(std::string("SET standard_conforming_strings = ") + strings);
    run("SET backslash_quote = on");
    for (const encoding_case& c : encoding_cases) {
      SCOPED_TRACE(std::string(c.encoding) + ", standard_conforming_strings " + strings);
      run(std::string("SET client_encoding = '") + c.encoding + "'");
      for (const std::string& ch : c.held) {
        const std::string value = ch + ends_escaped;
        for (bool wide : {false, true}) {
          ++k;
          ASSERT_TRUE(SQL_SUCCEEDED(insert(k, value, wide))) << hex_of(value) << "\n" << insert_summary();
          EXPECT_EQ(stored_hex(k), hex_of(value)) << (wide ? "wide" : "narrow");
          EXPECT_EQ(single_value("SELECT v FROM enc_values WHERE k = " + std::to_string(k)), value);
          EXPECT_EQ(wide_value(k), utf16_of(value));
        }
      }
      for (const std::string& ch : c.not_held) {
        ++k;
        EXPECT_EQ(insert(k, ch, false), SQL_ERROR) << hex_of(ch);
        EXPECT_EQ(first_state(), "22P05") << insert_summary();
        EXPECT_EQ(single_value("SELECT count(*) FROM enc_values WHERE k = " + std::to_string(k)), "0");
      }
    }
    run("SET client_encoding = 'UTF8'");
  }
}

// Under GBK with backslash escapes and backslash_quote on, a parameter whose last UTF-8 byte,
// read as GBK, would take the escaping backslash after it runs nothing: it is stored as it was
// given, or refused when GBK cannot carry it.
TEST_F(ClientEncoding, ParameterCannotEndItsLiteralUnderGbk) {
  run("SET standard_conforming_strings = off");
  run("SET backslash_quote = on");
  run("SET client_encoding = 'GBK'");
  const std::string payload = "\\'); INSERT INTO enc_log VALUES(1); --";
  int k = 0;
  for (bool wide : {false, true}) {
    ++k;
    EXPECT_TRUE(SQL_SUCCEEDED(insert(k, hyo + payload, wide))) << insert_summary();
    EXPECT_EQ(stored_hex(k), hex_of(hyo + payload));
    ++k;
    EXPECT_EQ(insert(k, euro + payload, wide), SQL_ERROR);
    EXPECT_EQ(first_state(), "22P05") << insert_summary();
  }
  EXPECT_EQ(single_value("SELECT count(*) FROM enc_log"), "0");
}

// Statement texts, wide and narrow, column names, catalog arguments and server messages cross
// in the session's encoding too.
TEST_F(ClientEncoding, TextsNamesAndMessagesFollowTheEncoding) {
  run("SET client_encoding = 'SJIS'");
  const std::u16string insert_text = u"INSERT INTO enc_values VALUES (1, '" + utf16_of(hyo) + u"\\')";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(insert_text.c_str())),
                                           SQL_NTS)))
      << diags(stmt);
  run("INSERT INTO enc_values VALUES (2, '" + hyo + "')");
  EXPECT_EQ(stored_hex(1), hex_of(hyo + "\\"));
  EXPECT_EQ(stored_hex(2), hex_of(hyo));

  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, "SELECT 1 AS \"" + hyo + "\"")));
  SQLCHAR name[64] = {0};
  SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeCol(stmt, 1, name, sizeof name, &name_len, &type, &size, &digits, &nullable)));
  EXPECT_EQ(reinterpret_cast<char*>(name), hyo);

  run("CREATE TABLE enc_" + hyo + "(c int)");
  SQLFreeStmt(stmt, SQL_CLOSE);
  const std::string table = "enc_" + hyo;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, nullptr, 0,
                                      reinterpret_cast<SQLCHAR*>(const_cast<char*>(table.c_str())), SQL_NTS,
                                      nullptr, 0)))
      << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  char found[64] = {0};
  SQLLEN ind = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_CHAR, found, sizeof found, &ind)));
  EXPECT_EQ(found, table);
  run("DROP TABLE enc_" + hyo);

  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(exec(stmt, "SELECT * FROM missing_" + hyo), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("missing_" + hyo), std::string::npos) << diags(stmt);
}

// A row large enough to be read where it arrived is converted as a whole too.
TEST_F(ClientEncoding, LargeRowsAreConverted) {
  run("SET client_encoding = 'WIN1251'");
  const std::string zhe = "\xD0\x96";  // Ж, 0xC6 in WIN1251
  constexpr int count = 1100000;         // 1.1 MB in WIN1251, twice that in UTF-8
  SQLFreeStmt(stmt, SQL_CLOSE);
  // chr() makes the character on the server: the statement text carries none.
  ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, "SELECT repeat(chr(1046), " + std::to_string(count) + ")")));
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  std::string value(2 * count + 1, '\0');
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, value.data(), static_cast<SQLLEN>(value.size()), &ind), SQL_SUCCESS)
      << diags(stmt);
  ASSERT_EQ(ind, 2 * count);
  value.resize(static_cast<std::size_t>(ind));
  std::string expected;
  for (int i = 0; i < count; ++i) expected += zhe;
  EXPECT_TRUE(value == expected);
}

// Changes of client_encoding the application does not make with SET alone are followed too:
// a rolled-back SET, RESET and SET NAMES.
TEST_F(ClientEncoding, RevertedAndResetEncodingsAreFollowed) {
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  run("SET client_encoding = 'LATIN1'");
  EXPECT_EQ(insert(1, euro, false), SQL_ERROR);
  EXPECT_EQ(first_state(), "22P05") << insert_summary();
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(insert(1, euro, false))) << insert_summary();
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(stored_hex(1), hex_of(euro));

  run("SET NAMES 'LATIN1'");
  EXPECT_EQ(insert(2, euro, false), SQL_ERROR);
  EXPECT_EQ(first_state(), "22P05") << insert_summary();
  run("RESET client_encoding");
  ASSERT_TRUE(SQL_SUCCEEDED(insert(2, euro, false))) << insert_summary();
  EXPECT_EQ(stored_hex(2), hex_of(euro));
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
}

// An encoding the driver does not convert (JOHAB: iconv reads its 0x5C as a currency sign)
// stops every statement with an error that names it, until client_encoding is set back.
TEST_F(ClientEncoding, UnconvertedEncodingRefusesStatementsUntilSetBack) {
  run("SET client_encoding = 'JOHAB'");
  for (const std::string& text : {std::string("SELECT 1"), "SELECT '" + e_acute + "'",
                                  std::string("SET search_path = public; SELECT 1")}) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(exec(stmt, text), SQL_ERROR) << text;
    const auto records = all_diags(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().sqlstate, "HYC00");
    EXPECT_NE(records.front().message.find("JOHAB"), std::string::npos) << records.front().message;
  }
  run("SET client_encoding = 'UTF8'");
  EXPECT_EQ(single_value("SELECT '" + e_acute + "'"), e_acute);
}

}  // namespace
