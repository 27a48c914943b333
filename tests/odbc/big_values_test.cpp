// Long values in bounded memory: a value fetched with SQLGetData in pieces, and a parameter sent
// with SQLPutData in pieces, are each held once by the driver, not copied along the way. The
// size is CORRIMAR_BIG_VALUE_BYTES (100 MB unless set; the README's gigabyte figures come from
// the same tests).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../peak_memory.h"
#include "odbc_fixture.h"

namespace {

// The value is this unit repeated: a quote and a backslash to be escaped, and characters of two
// and three bytes, which 15-byte units put across every kind of boundary.
constexpr char unit[] = "\xc3\xa9" "ab'c\\d\xe2\x82\xac-012";
constexpr std::size_t unit_bytes = sizeof unit - 1;
constexpr std::size_t unit_characters = 12;
constexpr const char* unit_literal = "'\xc3\xa9" "ab''c\\d\xe2\x82\xac-012'";
constexpr std::size_t piece = 1024 * 1024;

std::size_t value_units() {
  std::size_t bytes = 100u * 1000 * 1000;
  if (const char* v = std::getenv("CORRIMAR_BIG_VALUE_BYTES")) bytes = std::strtoull(v, nullptr, 10);
  return bytes / unit_bytes;
}

// The pattern for any piece of up to `piece` + 7 bytes: a piece starting at byte k of the value
// is pattern_block() + k % unit_bytes. Made once, so that the test's own allocations do not
// count against the bound.
const std::string& pattern_block() {
  static const std::string block = [] {
    std::string s;
    while (s.size() < piece + 8 + unit_bytes) s.append(unit, unit_bytes);
    return s;
  }();
  return block;
}

const char* pattern_at(std::size_t offset) { return pattern_block().data() + offset % unit_bytes; }

// Growth of the peak above `base`, in bytes, against the bound of 1.3 times what is held.
void expect_held_once(long base_kib, std::size_t value_bytes) {
  const long peak = peak_kib();
  ASSERT_GT(peak, 0);
  const double grown = static_cast<double>(peak - base_kib) * 1024;
  ::testing::Test::RecordProperty("peak_growth_bytes", std::to_string(static_cast<long long>(grown)));
  EXPECT_LE(grown, 1.3 * static_cast<double>(value_bytes))
      << "the peak grew by " << grown / 1e6 << " MB for a value of " << value_bytes / 1e6 << " MB";
}

class BigValues : public odbc_test {
 protected:
  void SetUp() override {
    odbc_test::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::scram_tls(),
                                                       "character_set_client=UTF-8;Encrypt=1;CertificateRoot=" +
                                                           fixture_env::ca() + ";")),
              SQL_SUCCESS)
        << dbc_diags();
    stmt = new_stmt();
  }
  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

TEST_F(BigValues, a_long_value_is_fetched_in_pieces_holding_it_once) {
  const std::size_t units = value_units();
  const std::size_t total = units * unit_bytes;
  pattern_block();
  const long base = peak_kib();
  ASSERT_EQ(exec(stmt, "SELECT repeat(" + std::string(unit_literal) + ", " + std::to_string(units) + ")"),
            SQL_SUCCESS)
      << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  std::vector<char> buffer(piece + 1);
  std::size_t got = 0;
  SQLRETURN rc;
  SQLLEN indicator = 0;
  while ((rc = SQLGetData(stmt, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()),
                          &indicator)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diags(stmt);
    const std::size_t n = std::strlen(buffer.data());
    ASSERT_GT(n, 0u);
    ASSERT_LE(got + n, total);
    if (std::memcmp(buffer.data(), pattern_at(got), n) != 0)
      FAIL() << "the value differs in the piece at byte " << got;
    got += n;
    if (rc == SQL_SUCCESS) break;
  }
  EXPECT_EQ(got, total);
  expect_held_once(base, total);
}

TEST_F(BigValues, a_long_parameter_sent_in_pieces_is_held_once) {
  const std::size_t units = value_units();
  const std::size_t total = units * unit_bytes;
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT md5(x), length(x) FROM (SELECT CAST(? AS text) AS x) s"), SQL_NTS),
            SQL_SUCCESS)
      << diags(stmt);
  SQLLEN at_execution = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                             reinterpret_cast<SQLPOINTER>(1), 0, &at_execution),
            SQL_SUCCESS)
      << diags(stmt);
  pattern_block();
  const long base = peak_kib();
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diags(stmt);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << diags(stmt);
  // Pieces that do not fall on character boundaries.
  const std::size_t step = piece + 7;
  for (std::size_t at = 0; at < total; at += step) {
    const std::size_t n = std::min(step, total - at);
    ASSERT_EQ(SQLPutData(stmt, const_cast<char*>(pattern_at(at)), static_cast<SQLLEN>(n)), SQL_SUCCESS)
        << diags(stmt);
  }
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  char md5[40] = {};
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, md5, sizeof md5, nullptr), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_SBIGINT, &length, 0, nullptr), SQL_SUCCESS) << diags(stmt);
  // What is held once is the statement's literal, which writes each unit's quote twice.
  expect_held_once(base, total + units);
  EXPECT_EQ(length, static_cast<SQLLEN>(units * unit_characters));
  ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);

  // The server's digest of the same value built on its side.
  ASSERT_EQ(exec(stmt, "SELECT md5(repeat(" + std::string(unit_literal) + ", " + std::to_string(units) + "))"),
            SQL_SUCCESS)
      << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  char expected[40] = {};
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, expected, sizeof expected, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(md5, expected);
}

}  // namespace
