// What the tests that call the driver's entry points share: a fixture that allocates the
// handles, the first diagnostic record of a handle, and answer buffers guarded past the answer.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <cstring>
#include <string>

struct diag_text {
  SQLRETURN rc = SQL_ERROR;
  std::string sqlstate;
  std::string message;
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
};

inline diag_text first_diag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1) {
  diag_text d;
  SQLCHAR state[6] = {0};
  SQLCHAR message[1024] = {0};
  d.rc = SQLGetDiagRec(type, h, rec, state, &d.native, message, sizeof message, &d.length);
  if (SQL_SUCCEEDED(d.rc)) {
    d.sqlstate = reinterpret_cast<char*>(state);
    d.message = reinterpret_cast<char*>(message);
  }
  return d;
}

inline std::u16string to_u16(const SQLWCHAR* w, std::size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(w), n);
}

inline constexpr unsigned char kGuard = 0xAB;

// An answer buffer whose bytes past the answer must stay as they were.
struct guarded_buffer {
  std::array<unsigned char, 32> bytes;
  guarded_buffer() { bytes.fill(kGuard); }
  SQLPOINTER data() { return bytes.data(); }
  template <class T>
  T as() const {
    T v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
  bool untouched_from(std::size_t n) const {
    for (std::size_t i = n; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
};

// A number read with `get(buffer, &length)` into a guarded buffer: the call succeeds, reports
// the width of T and writes nothing past it. `what` (attribute, field) labels the failures.
template <class T, class Get, class Label>
T guarded_number(Get get, Label what) {
  guarded_buffer b;
  SQLINTEGER len = -1;
  EXPECT_EQ(get(b.data(), &len), SQL_SUCCESS) << what;
  EXPECT_EQ(len, static_cast<SQLINTEGER>(sizeof(T))) << what;
  EXPECT_TRUE(b.untouched_from(sizeof(T))) << what;
  return b.as<T>();
}

inline SQLPOINTER as_value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

// The handles a fixture allocates before each test: always an environment and a connection on
// it; the ODBC 3 version declared before the connection, and a statement, when asked for.
struct api_handles {
  bool odbc3 = false;
  bool statement = false;
};

// Allocates the handles asked for before each test and frees the environment, with everything
// below it, after. A test that frees the environment itself sets `env` to SQL_NULL_HANDLE.
class api_fixture : public ::testing::Test {
 protected:
  explicit api_fixture(api_handles wanted) : wanted_(wanted) {}

  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    if (wanted_.odbc3) {
      ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, as_value(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    if (wanted_.statement) {
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
  }
  void TearDown() override {
    if (env != SQL_NULL_HANDLE) {
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
  }

  SQLHANDLE env = SQL_NULL_HANDLE;
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  SQLHANDLE stmt = SQL_NULL_HANDLE;  // allocated only when asked for

 private:
  api_handles wanted_;
};
