// Test support for the catalog functions: reading a whole answer as text, its column names, and
// UTF-16 arguments for the wide forms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "odbc_fixture.h"

using answer_row = std::vector<std::optional<std::string>>;

inline std::u16string utf16_of(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

inline std::string utf8_of(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A UTF-16 argument for a wide catalog function (null for an absent one).
struct wide_arg {
  std::optional<std::u16string> units;
  explicit wide_arg(const char* utf8) {
    if (utf8 != nullptr) units = utf16_of(utf8);
  }
  SQLWCHAR* get() { return units ? reinterpret_cast<SQLWCHAR*>(units->data()) : nullptr; }
};

// A narrow argument (null for an absent one).
inline SQLCHAR* narrow_arg(const char* text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

inline std::vector<std::string> column_names(SQLHSTMT s) {
  SQLSMALLINT count = 0;
  EXPECT_EQ(SQLNumResultCols(s, &count), SQL_SUCCESS);
  std::vector<std::string> names;
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    SQLCHAR name[128] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLDescribeCol(s, i, name, sizeof name, &length, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    names.emplace_back(reinterpret_cast<char*>(name));
  }
  return names;
}

// Every row of the statement's result, each value as UTF-8 text (read as UTF-16), NULL as
// nullopt; the cursor is closed afterwards.
inline std::vector<answer_row> fetch_rows(SQLHSTMT s) {
  SQLSMALLINT count = 0;
  EXPECT_EQ(SQLNumResultCols(s, &count), SQL_SUCCESS);
  std::vector<answer_row> rows;
  for (SQLRETURN rc; (rc = SQLFetch(s)) != SQL_NO_DATA;) {
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diag_summary(SQL_HANDLE_STMT, s);
    if (!SQL_SUCCEEDED(rc)) break;
    answer_row row;
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      char16_t buffer[1024] = {0};
      SQLLEN indicator = 0;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(s, i, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)));
      if (indicator == SQL_NULL_DATA)
        row.push_back(std::nullopt);
      else
        row.push_back(utf8_of(buffer));
    }
    rows.push_back(std::move(row));
  }
  SQLFreeStmt(s, SQL_CLOSE);
  return rows;
}

// The given columns (1-based) of every row.
inline std::vector<answer_row> project(const std::vector<answer_row>& rows, std::initializer_list<std::size_t> columns) {
  std::vector<answer_row> out;
  for (const answer_row& r : rows) {
    answer_row p;
    for (std::size_t c : columns) p.push_back(r.at(c - 1));
    out.push_back(std::move(p));
  }
  return out;
}

// Connected, with schemas and objects the test makes (statements in `setup`, run in order) and
// drops again (`cleanup`, run before and after).
class catalog_test : public connected_test {
 protected:
  void run(const std::string& text) {
    ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, text))) << text << ": " << diags(stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
};
