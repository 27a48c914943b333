// The result cache on its own: the ring's order across wrapping and growth, values kept byte
// for byte (bpchar trimming aside), the result set of every value, releasing, and the parked values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "handles.h"
#include "protocol_state.h"
#include "result_cache.h"

namespace {

// `prefix` followed by the decimal number, built by appending: g++ 12 at -O2 warns wrongly
// (-Wrestrict) about the insert that "text" + std::to_string(n) makes.
std::string numbered(const char* prefix, int n) {
  // Built by appending: numbered("c", 3) gives "c3", the column name that describe() stores and
  // the description test reads back.
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// Each test gets a new environment and ODBC 3 connection with protocol state attached, so result
// set numbers start again at 1.
class ResultCache : public ::testing::Test {
 protected:
  void SetUp() override {
    env = new_environment();
    conn = new_connection(env, SQL_OV_ODBC3);
    attach_protocol_state(conn);
  }
  void TearDown() override { release_environment(env); }

  // A RowDescription of `oids`, as the message loop stores it.
  std::int64_t describe(const std::vector<std::uint32_t>& oids) {
    // The tests expect this counter to give 1, 2, 3 on successive calls within one reply, and
    // describe() returns that number.
    const std::int64_t rs = increase_num_result_sets(conn);
    prepare_to_cache_rows_with_num_columns(conn, static_cast<std::int64_t>(oids.size()));
    // Descriptions number columns from 1, while put() and cache_column number them from 0: oids
    // {25, 23} become description columns 1 ("c1", text) and 2 ("c2"), filled by put(0, ...) and
    // put(1, ...).
    for (std::size_t i = 0; i < oids.size(); ++i)
      set_column_description(conn, static_cast<std::int64_t>(i + 1), oids[i], -1,
                             numbered("c", static_cast<int>(i + 1)), -1, rs);
    return rs;
  }
  void put(std::int64_t column, const std::optional<std::string>& v, std::int64_t rs = 1) {
    // A null optional goes in as a null pointer with length -1, which marks SQL NULL; any other
    // value passes its byte size, so embedded NUL bytes count. A return of 1 is success, and rs
    // defaults to the first result set.
    ASSERT_EQ(cache_column(conn, column, v ? v->data() : nullptr,
                           v ? static_cast<std::int64_t>(v->size()) : -1, rs),
              1);
  }
  // The next value: its text, "[NULL]", or nullopt when the ring is empty.
  std::optional<std::string> take() {
    const cache_cell* cell = peek_cache(conn);
    if (cell == nullptr) return std::nullopt;
    const char* data = cell->data.data();
    const std::int64_t length = cell->length;
    std::optional<std::string> v;
    // Length -1 is NULL; a NULL cell whose buffer does not start with a NUL byte is reported as
    // "[NULL WITH DATA]" so a test can tell the two apart.
    if (length == -1)
      v = data[0] == '\0' ? "[NULL]" : "[NULL WITH DATA]";
    else {
      EXPECT_EQ(data[length], '\0') << "values are NUL-terminated";
      v = std::string(data, static_cast<std::size_t>(length));
    }
    // data points into the cell, so the value is copied out before the cell is popped.
    pop_cache(conn);
    return v;
  }
  // Peeks without popping; 0 means an empty ring, since result sets count from 1.
  std::int64_t next_result_set() {
    const cache_cell* cell = peek_cache(conn);
    return cell != nullptr ? cell->result_set : 0;
  }

  result_cache& rc() { return conn->pg->cache; }

  my_environment* env = nullptr;
  my_connection* conn = nullptr;
};

// 1000 written and 900 read leaves 100 unread near the end of the ring; 500 more wrap to the
// front, and 2000 more fill it so it must grow. read_n then takes 3500 - 900 = 2600 values, which
// must come out in order.
TEST_F(ResultCache, RingKeepsOrderAcrossWrappingAndGrowth) {
  describe({25});
  int written = 0, read = 0;
  auto write_n = [&](int n) {
    for (int i = 0; i < n; ++i) put(0, std::to_string(written++));
  };
  auto read_n = [&](int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(take(), std::to_string(read++));
  };
  write_n(1000);
  read_n(900);  // the unread part now sits at the end of the ring
  write_n(500);  // wraps around
  write_n(2000);  // the ring is full: it grows instead of overwriting
  EXPECT_GE(rc().cells.size(), 2500u);
  read_n(written - read);
  EXPECT_EQ(take(), std::nullopt);
  EXPECT_FALSE(cache_has_data(conn));
}

TEST_F(ResultCache, ValuesAreKeptByteForByteExceptTrailingBlanksOfBpchar) {
  constexpr std::uint32_t bpchar = 1042, text = 25, varchar = 1043, bytea = 17;
  struct case_ {
    const char* what;
    std::uint32_t oid;
    std::string in;
    std::string out;
  };
  // Bpchar trimming removes trailing ASCII white space but keeps the first byte, so "    " becomes
  // " " and "" stays ""; the no-break space is not ASCII and stays. Other types keep every byte.
  const std::vector<case_> cases = {
      {"bpchar loses trailing blanks", bpchar, "abc  ", "abc"},
      {"bpchar loses every ASCII white space", bpchar, "x \t\n\r\f\v", "x"},
      {"bpchar keeps leading blanks", bpchar, "  x ", "  x"},
      {"bpchar keeps the first character", bpchar, " ", " "},
      {"bpchar of blanks keeps one", bpchar, "    ", " "},
      {"bpchar keeps a trailing no-break space", bpchar, "a\xC2\xA0", "a\xC2\xA0"},
      {"bpchar empty", bpchar, "", ""},
      {"text keeps trailing blanks", text, "abc  ", "abc  "},
      {"text keeps a trailing newline", text, "line\n", "line\n"},
      {"varchar keeps trailing blanks", varchar, "v ", "v "},
      {"bytea keeps embedded and trailing NULs", bytea, std::string("a\0b\0", 4),
       std::string("a\0b\0", 4)},
      {"text keeps UTF-8 as received", text, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  std::vector<std::uint32_t> oids;
  for (const auto& c : cases) oids.push_back(c.oid);
  describe(oids);
  // Value i goes to cache column i, which describe() set up as description column i + 1 with
  // cases[i].oid, so each value is trimmed or kept by its own type.
  for (std::size_t i = 0; i < cases.size(); ++i) put(static_cast<std::int64_t>(i), cases[i].in);
  for (const auto& c : cases) EXPECT_EQ(take(), c.out) << c.what;
}

TEST_F(ResultCache, NullHasLengthMinusOneAndAnEmptyString) {
  describe({25, 25});
  put(0, std::string(200, 'x'));
  put(1, std::nullopt);
  EXPECT_EQ(take(), std::string(200, 'x'));
  EXPECT_EQ(take(), "[NULL]");
  // cells[1] is read after both values were taken: the ring of a new cache starts at slot 0, and a
  // taken cell keeps its column index.
  EXPECT_EQ(rc().cells[1].column_index, 1);
}

TEST_F(ResultCache, EveryValueCarriesItsResultSet) {
  // Each value carries the result set passed to put(); describing a second result set does not
  // change the set of "a", which is still queued.
  const std::int64_t first = describe({25});
  put(0, "a", first);
  const std::int64_t second = describe({25, 23});
  put(0, "b", second);
  put(1, "2", second);
  EXPECT_EQ(next_result_set(), first);
  EXPECT_EQ(take(), "a");
  EXPECT_EQ(next_result_set(), second);
  EXPECT_EQ(take(), "b");
  EXPECT_EQ(next_result_set(), second);
  EXPECT_EQ(take(), "2");
  EXPECT_EQ(take(), std::nullopt);
  EXPECT_EQ(next_result_set(), 0);
}

TEST_F(ResultCache, DescriptionsAndColumnCountsPerResultSet) {
  describe({25, 23, 1042});
  describe({});
  describe({16});
  EXPECT_EQ(get_num_result_sets(conn), 3);
  struct case_ {
    std::int64_t result_set;
    std::int64_t columns;
  };
  for (const auto& c : std::vector<case_>{{1, 3}, {2, 0}, {3, 1}}) {
    std::int64_t n = -1;
    ASSERT_EQ(get_num_columns_in_result_set(conn, &n, c.result_set), 1);
    EXPECT_EQ(n, c.columns) << c.result_set;
  }
  std::int64_t n = -1;
  // Result sets outside 1..3 give a return of 0.
  EXPECT_EQ(get_num_columns_in_result_set(conn, &n, 0), 0);
  EXPECT_EQ(get_num_columns_in_result_set(conn, &n, 4), 0);

  // The column comes first, then the result set: column 3 of result set 1 is "c3" with oid 1042,
  // and column 1 of result set 3 has oid 16.
  ASSERT_NE(get_column_description(conn, 3, 1), nullptr);
  EXPECT_EQ(get_column_description(conn, 3, 1)->type_oid, 1042u);
  EXPECT_EQ(get_column_description(conn, 3, 1)->name, "c3");
  ASSERT_NE(get_column_description(conn, 1, 3), nullptr);
  EXPECT_EQ(get_column_description(conn, 1, 3)->type_oid, 16u);
  // Column 4 of a three-column set, any column of the empty set 2, column 0 and result set 4 all
  // give null.
  EXPECT_EQ(get_column_description(conn, 4, 1), nullptr);
  EXPECT_EQ(get_column_description(conn, 1, 2), nullptr);
  EXPECT_EQ(get_column_description(conn, 0, 1), nullptr);
  EXPECT_EQ(get_column_description(conn, 1, 4), nullptr);
}

TEST_F(ResultCache, LongNamesAreCutAtALimitWithoutSplittingACharacter) {
  increase_num_result_sets(conn);
  prepare_to_cache_rows_with_num_columns(conn, 2);
  set_column_description(conn, 1, 25, -1, std::string(200, 'n'), -1, 1);
  // 134 ASCII bytes then a two-byte character that would straddle the limit of 135.
  set_column_description(conn, 2, 25, -1, std::string(134, 'm') + "\xC3\xA9" + "zz", -1, 1);
  // The limit is 135 bytes: 200 ASCII bytes are cut to 135, but 134 bytes plus the two-byte é
  // would end at byte 136, so é is dropped whole and 134 remain.
  EXPECT_EQ(get_column_description(conn, 1, 1)->name, std::string(135, 'n'));
  EXPECT_EQ(get_column_description(conn, 2, 1)->name, std::string(134, 'm'));
}

TEST_F(ResultCache, ANewReplyStartsFromAnEmptyCache) {
  describe({25});
  put(0, "old");
  describe({23});  // result set 2 of the same reply
  reset_num_result_sets(conn);
  describe({16});  // the first RowDescription of the next reply
  // After the reset and a new describe(), the unread "old" value and result set 2 are gone and
  // numbering has restarted at 1.
  EXPECT_EQ(get_num_result_sets(conn), 1);
  EXPECT_FALSE(cache_has_data(conn));
  EXPECT_EQ(get_column_description(conn, 1, 1)->type_oid, 16u);
  EXPECT_EQ(get_column_description(conn, 1, 2), nullptr);
}

TEST_F(ResultCache, FreeDropsTheReplyButKeepsTheCellBuffers) {
  describe({25});
  put(0, std::string(5000, 'v'));
  free_postgres_data(conn);

  EXPECT_FALSE(cache_has_data(conn));
  EXPECT_EQ(get_num_result_sets(conn), 0);
  EXPECT_EQ(get_column_description(conn, 1, 1), nullptr);
  // The values, count and descriptions go, yet the ring's cells and cell 0's 5000-byte buffer keep
  // their allocation.
  EXPECT_GE(rc().cells.size(), result_cache_initial_cells);
  EXPECT_GE(rc().cells[0].data.capacity(), 5000u);

  // Rows that still arrive for the discarded reply are dropped.
  put(0, "late");
  // cache_column still reports success for "late", yet nothing is cached until a new describe().
  EXPECT_FALSE(cache_has_data(conn));
  // The next reply caches again.
  describe({25});
  put(0, "new");
  EXPECT_EQ(take(), "new");
}

TEST_F(ResultCache, DeferredSettingsRememberValueAndRequest) {
  EXPECT_FALSE(get_is_defered_auto_commit_request(conn));
  EXPECT_FALSE(get_is_defered_tx_isolation_request(conn));
  set_defered_auto_commit_value(conn, 0);
  set_defered_tx_isolation_value(conn, 8);
  EXPECT_TRUE(get_is_defered_auto_commit_request(conn));
  EXPECT_EQ(get_defered_auto_commit_value(conn), 0);
  EXPECT_TRUE(get_is_defered_tx_isolation_request(conn));
  EXPECT_EQ(get_defered_tx_isolation_value(conn), 8);
  free_postgres_data(conn);
  // Only the isolation request is checked after free_postgres_data, and it is expected to survive
  // it.
  EXPECT_TRUE(get_is_defered_tx_isolation_request(conn));
}

}  // namespace
