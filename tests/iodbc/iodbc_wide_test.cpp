// A wide-character application under iODBC, whose SQLWCHAR is the 4-byte wchar_t: the driver
// manager is loaded at run time (its development headers conflict with unixODBC's), and every
// wide text in and out of the driver must be UCS-4. Skipped where iODBC is not installed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// Returns the variable's value, or an empty string when it is unset, so callers can test for
// emptiness instead of null.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The functions of iODBC's library, with wchar_t where it has SQLWCHAR.
struct iodbc {
  // Handle from dlopen, null until open() loads the library; every function pointer below is
  // looked up in it.
  void* lib = nullptr;
  SQLRETURN (*alloc)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*) = nullptr;
  SQLRETURN (*free_handle)(SQLSMALLINT, SQLHANDLE) = nullptr;
  SQLRETURN (*set_env_attr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
  // The text arguments are typed wchar_t so the test's wide literals pass straight through; the
  // name looked up in open() decides which export each pointer holds.
  SQLRETURN (*driver_connect)(SQLHDBC, SQLHWND, wchar_t*, SQLSMALLINT, wchar_t*, SQLSMALLINT, SQLSMALLINT*,
                              SQLUSMALLINT) = nullptr;
  SQLRETURN (*disconnect)(SQLHDBC) = nullptr;
  SQLRETURN (*exec_direct)(SQLHSTMT, wchar_t*, SQLINTEGER) = nullptr;
  SQLRETURN (*fetch)(SQLHSTMT) = nullptr;
  SQLRETURN (*close_cursor)(SQLHSTMT) = nullptr;
  SQLRETURN (*get_data)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
  SQLRETURN (*describe_col)(SQLHSTMT, SQLUSMALLINT, wchar_t*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                            SQLSMALLINT*, SQLSMALLINT*) = nullptr;
  SQLRETURN (*diag_rec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, wchar_t*, SQLINTEGER*, wchar_t*, SQLSMALLINT,
                        SQLSMALLINT*) = nullptr;
  SQLRETURN (*get_info)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) = nullptr;
  SQLRETURN (*bind_parameter)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                              SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;

  // Looks up one symbol and stores it cast to the pointer's own type, returning false when the
  // library lacks it, so open() can chain the lookups with && and stop at the first missing one.
  template <class F>
  bool find(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
  }
  bool open() {
    // RTLD_NOW resolves all of the library's symbols at load time, so an incomplete install fails
    // here instead of at a later call; RTLD_GLOBAL makes its symbols available to libraries loaded
    // after it.
    lib = dlopen("libiodbc.so.2", RTLD_NOW | RTLD_GLOBAL);
    // The text-carrying functions are looked up by their W names, so the driver manager sees a
    // wide application; the handle, fetch and data functions have no W form. Any failed lookup
    // makes open() return false, and SetUp then skips the test.
    return lib != nullptr && find(alloc, "SQLAllocHandle") && find(free_handle, "SQLFreeHandle") &&
           find(set_env_attr, "SQLSetEnvAttr") && find(driver_connect, "SQLDriverConnectW") &&
           find(disconnect, "SQLDisconnect") && find(exec_direct, "SQLExecDirectW") && find(fetch, "SQLFetch") &&
           find(close_cursor, "SQLCloseCursor") && find(get_data, "SQLGetData") &&
           find(describe_col, "SQLDescribeColW") && find(diag_rec, "SQLGetDiagRecW") &&
           find(get_info, "SQLGetInfoW") && find(bind_parameter, "SQLBindParameter");
  }
};

// Copies each byte into one wchar_t of the same value, so each byte of the setting becomes one
// wide character.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Each test gets an environment, a connection made with SQLDriverConnectW, and one statement
// handle; TearDown releases them in reverse order.
class IodbcWide : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port and the driver path must both be set in the environment; if either is missing, the
    // test is skipped rather than failed.
    if (env("CORRIMAR_TEST_PORT").empty() || env("CORRIMAR_ASAN_DRIVER").empty())
      GTEST_SKIP() << "no fixture server (run scripts/test)";
    if (!dm.open()) GTEST_SKIP() << "iODBC (libiodbc.so.2) is not installed";
    // The ODBC version must be set on the environment before a connection handle is allocated on
    // it, so these steps keep this order.
    ASSERT_EQ(dm.alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv), SQL_SUCCESS);
    dm.set_env_attr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(dm.alloc(SQL_HANDLE_DBC, henv, &hdbc), SQL_SUCCESS);
    // Assembled in narrow characters from the environment and then widened, so that, for example,
    // DATABASE=x is passed as the wide text L"DATABASE=x".
    std::wstring in = widen("DRIVER=" + env("CORRIMAR_ASAN_DRIVER") + ";SERVER=" + env("CORRIMAR_TEST_HOST") +
                            ";PORT=" + env("CORRIMAR_TEST_PORT") + ";DATABASE=" + env("CORRIMAR_TEST_DB") +
                            ";UID=" + env("CORRIMAR_TEST_USER_TRUST") + ";");
    wchar_t out[512];
    SQLSMALLINT out_length = 0;
    // SQL_NTS lets the callee measure the input itself; 512 is the output buffer's size in
    // characters. NOPROMPT with no window handle stops the driver from asking for anything the
    // string lacks.
    ASSERT_TRUE(SQL_SUCCEEDED(dm.driver_connect(hdbc, nullptr, in.data(), SQL_NTS, out, 512, &out_length,
                                                SQL_DRIVER_NOPROMPT)))
        << diag(SQL_HANDLE_DBC, hdbc);
    // Set only after a successful connect, so TearDown disconnects only a live connection.
    connected = true;
    // The completed connection string comes back in wide characters. (The length iODBC 3.52.9
    // hands on is the driver's character count times the size of wchar_t.)
    ASSERT_GT(out_length, 0);
    // Only the database setting is searched for in the returned string; out_length is printed on
    // failure to show the count that came back.
    EXPECT_NE(std::wstring(out).find(L"DATABASE=" + widen(env("CORRIMAR_TEST_DB"))), std::wstring::npos) << out_length;
    ASSERT_EQ(dm.alloc(SQL_HANDLE_STMT, hdbc, &hstmt), SQL_SUCCESS);
  }
  // Each step is guarded, so a SetUp that stopped or skipped early releases only the handles it
  // actually made.
  void TearDown() override {
    if (hstmt != SQL_NULL_HANDLE) dm.free_handle(SQL_HANDLE_STMT, hstmt);
    if (connected) dm.disconnect(hdbc);
    if (hdbc != SQL_NULL_HANDLE) dm.free_handle(SQL_HANDLE_DBC, hdbc);
    if (henv != SQL_NULL_HANDLE) dm.free_handle(SQL_HANDLE_ENV, henv);
  }
  // Returns the first diagnostic record of a handle as SQLSTATE and message, or a placeholder when
  // diag_rec was not found or no record exists.
  std::string diag(SQLSMALLINT type, SQLHANDLE h) {
    // state holds the five-character SQLSTATE plus its terminator.
    wchar_t state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (dm.diag_rec == nullptr || !SQL_SUCCEEDED(dm.diag_rec(type, h, 1, state, &native, text, 512, &length)))
      return "(no diagnostics)";
    std::wstring w = std::wstring(state) + L" " + text;
    return std::string(w.begin(), w.end());
  }
  // exec_direct takes a non-const pointer, so the text is copied into a string the call may write
  // to; SQL_NTS marks it as null-terminated.
  SQLRETURN exec(const std::wstring& text) {
    std::wstring copy = text;
    return dm.exec_direct(hstmt, copy.data(), SQL_NTS);
  }

  iodbc dm;
  SQLHENV henv = SQL_NULL_HANDLE;
  SQLHDBC hdbc = SQL_NULL_HANDLE;
  SQLHSTMT hstmt = SQL_NULL_HANDLE;
  bool connected = false;
};

TEST_F(IodbcWide, AnswersAndNamesAreWideCharacters) {
  wchar_t name[32] = {};
  SQLSMALLINT bytes = 0;
  // SQLGetInfoW takes the buffer length in bytes (sizeof name) and reports the answer's length in
  // bytes: the 10 characters of the expected name times sizeof(wchar_t).
  ASSERT_EQ(dm.get_info(hdbc, SQL_DBMS_NAME, name, sizeof name, &bytes), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"PostgreSQL");
  EXPECT_EQ(bytes, static_cast<SQLSMALLINT>(10 * sizeof(wchar_t)));

  // The literal holds an accented letter and a character outside the Basic Multilingual Plane,
  // which UCS-4 keeps as a single unit; the alias has a non-ASCII letter too.
  ASSERT_EQ(exec(L"SELECT 'h\u00e9llo \U0001F600' AS \"w\u00efde\""), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, hstmt);
  wchar_t column[16] = {};
  SQLSMALLINT length = 0, type = 0;
  // SQLDescribeColW takes the name buffer's size in characters (16) and returns the name's length
  // in characters: four for the alias.
  ASSERT_EQ(dm.describe_col(hstmt, 1, column, 16, &length, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(column), L"w\u00efde");
  EXPECT_EQ(length, 4);
  ASSERT_EQ(dm.fetch(hstmt), SQL_SUCCESS);
  wchar_t value[32] = {};
  SQLLEN indicator = 0;
  // The indicator counts bytes of wide characters: h, é, l, l, o, space and the emoji are 7 units,
  // times sizeof(wchar_t).
  ASSERT_EQ(dm.get_data(hstmt, 1, SQL_C_WCHAR, value, sizeof value, &indicator), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(value), L"h\u00e9llo \U0001F600");
  EXPECT_EQ(indicator, static_cast<SQLLEN>(7 * sizeof(wchar_t)));
}

// A long wide value read in pieces of three characters joins up whole.
TEST_F(IodbcWide, ValuesInPieces) {
  // The text mixes characters of one, two and four UTF-8 bytes; in UCS-4 each is one wchar_t, so
  // no piece boundary falls inside a character.
  const std::wstring text = L"\u00e0\u00e9\u00ee\U0001F600 abc \U0001F680\u4e2d\u6587 end";
  ASSERT_EQ(exec(L"SELECT '" + text + L"'"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, hstmt);
  ASSERT_EQ(dm.fetch(hstmt), SQL_SUCCESS);
  std::wstring joined;
  // Four wchar_t: room for three characters plus the terminator each call writes.
  wchar_t piece[4];
  SQLLEN indicator = 0;
  SQLRETURN rc;
  // Each call continues where the previous one stopped; a truncated piece comes back as
  // SQL_SUCCESS_WITH_INFO, and SQL_NO_DATA after the final piece ends the loop.
  while ((rc = dm.get_data(hstmt, 1, SQL_C_WCHAR, piece, sizeof piece, &indicator)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_STMT, hstmt);
    // Appends up to the terminator the driver wrote, which also covers a final piece shorter than
    // three characters.
    joined += piece;
  }
  EXPECT_EQ(joined, text);
}

// Wide parameters go in as UCS-4; the server's error comes back in wide characters.
TEST_F(IodbcWide, ParametersAndErrors) {
  // The value carries non-ASCII letters, a character outside the Basic Multilingual Plane and
  // single quotes, all of which must reach the server unchanged.
  wchar_t in[] = L"\u00fcn\u00ef \U0001F600 'q'";
  SQLLEN in_length = SQL_NTS;
  // The column size is 40 characters and the buffer length is sizeof in, in bytes; SQL_NTS in
  // in_length makes the driver read up to the terminator.
  ASSERT_EQ(dm.bind_parameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, in, sizeof in, &in_length),
            SQL_SUCCESS)
      << diag(SQL_HANDLE_STMT, hstmt);
  // The second marker has no binding, so execution must fail.
  ASSERT_EQ(exec(L"SELECT ?::text || '!', length(?::text)"), SQL_ERROR);  // two markers, one bound
  // The same handle is reused after the failure, and the earlier binding is still in place.
  ASSERT_TRUE(SQL_SUCCEEDED(exec(L"SELECT ?::text || '!'"))) << diag(SQL_HANDLE_STMT, hstmt);
  ASSERT_EQ(dm.fetch(hstmt), SQL_SUCCESS);
  wchar_t out[32] = {};
  SQLLEN indicator = 0;
  ASSERT_EQ(dm.get_data(hstmt, 1, SQL_C_WCHAR, out, sizeof out, &indicator), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(out), std::wstring(in) + L"!");
  // Closes the cursor so the statement handle can execute again.
  dm.close_cursor(hstmt);

  // The table does not exist, and its name has a non-ASCII letter that the server's message must
  // carry intact.
  EXPECT_EQ(exec(L"SELECT x FROM no_such_t\u00e4ble"), SQL_ERROR);
  wchar_t state[6] = {}, text[256] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // The message buffer's size is given in characters (256), and the returned length counts
  // characters, which the wcslen comparison checks.
  ASSERT_EQ(dm.diag_rec(SQL_HANDLE_STMT, hstmt, 1, state, &native, text, 256, &length), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(state), L"42S02");
  EXPECT_NE(std::wstring(text).find(L"no_such_t\u00e4ble"), std::wstring::npos);
  EXPECT_EQ(static_cast<std::size_t>(length), std::wcslen(text));
}

}  // namespace
