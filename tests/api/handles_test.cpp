// Allocation and freeing through the driver's exported entry points.
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace {

// Uses default options: an environment and one connection, with no statement allocated.
class Handles : public api_fixture {
 protected:
  Handles() : api_fixture({}) {}
};

TEST_F(Handles, FreeingTheEnvironmentReleasesEverythingBelowIt) {
  SQLHANDLE dbc2 = nullptr, stmt1 = nullptr, stmt2 = nullptr, desc = nullptr;
  // SQLAllocConnect and SQLAllocStmt are mixed with SQLAllocHandle, so handles from both routes
  // must fall with the environment.
  ASSERT_EQ(SQLAllocConnect(env, &dbc2), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt1), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(dbc2, &stmt2), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);

  // The environment is freed while connections, statements and a descriptor still hang under it.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  // Cleared so that no later use of env touches the freed handle.
  env = SQL_NULL_HANDLE;
  // Every handle below the environment is gone: the driver no longer accepts any of them.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt1), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeStmt(stmt2, SQL_CLOSE), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
  // The fixture's own dbc is freed with the environment as well, not only the handles this test
  // made.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeConnect(dbc2), SQL_INVALID_HANDLE);
}

TEST_F(Handles, FreeingAConnectionKeepsItsSiblings) {
  SQLHANDLE dbc2 = nullptr, stmt = nullptr, stmt2 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc2), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc2, &stmt2), SQL_SUCCESS);
  // dbc2 is freed with its statement still allocated, and that statement goes with it.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc2), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(stmt2, SQL_CLOSE), SQL_INVALID_HANDLE);
  // The statement on the other connection stays usable, so the free touched only dbc2's children.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
}

TEST_F(Handles, NullOutputPointerPostsHY009OnTheInputHandle) {
  // The environment is valid, so the HY009 for the null output pointer is posted there.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, nullptr), SQL_ERROR);
  diag_text d = first_diag(SQL_HANDLE_ENV, env);
  // d.rc being SQL_SUCCESS confirms that a record exists before its contents are checked.
  ASSERT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_EQ(d.sqlstate, "HY009");
  EXPECT_EQ(d.message, "[Tarnwell][Postgres Driver][Postgres]Invalid use of null pointer");
  // Without any input handle there is nobody to post on.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, nullptr), SQL_ERROR);
}

TEST_F(Handles, InputHandleOfTheWrongKindIsRefused) {
  SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x1);
  // A statement's parent must be a connection; given an environment the call fails, and HY000 is
  // posted on that environment.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, env, &out), SQL_ERROR);
  diag_text d = first_diag(SQL_HANDLE_ENV, env);
  EXPECT_EQ(d.sqlstate, "HY000");
  EXPECT_EQ(d.message,
            "[Tarnwell][Postgres Driver][Postgres]General error: Invalid input handle passed to "
            "SQLAllocHandle");
  // In the same way, a connection's parent must be an environment.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, dbc, &out), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).sqlstate, "HY000");
}

TEST_F(Handles, UnknownHandleTypesFailWithoutARecord) {
  SQLHANDLE out = nullptr;
  // 99 is not a handle type; the failure posts no record, so first_diag finds SQL_NO_DATA.
  EXPECT_EQ(SQLAllocHandle(99, dbc, &out), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).rc, SQL_NO_DATA);
  EXPECT_EQ(SQLFreeHandle(99, dbc), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).rc, SQL_NO_DATA);
}

TEST_F(Handles, BadHandlesAreRefusedWithoutBeingTouched) {
  int not_a_handle[16] = {0x5A52, 0, 0, 0};  // looks like a statement tag, but is not ours
  struct case_ {
    SQLSMALLINT type;
    SQLHANDLE handle;
  } cases[] = {
      {SQL_HANDLE_ENV, nullptr},         {SQL_HANDLE_STMT, not_a_handle},
      {SQL_HANDLE_STMT, dbc},            {SQL_HANDLE_ENV, dbc},
      {SQL_HANDLE_DESC, env},            {SQL_HANDLE_DBC, not_a_handle},
  };
  // Each case pairs a type with a handle that is null, foreign or of another kind, and none of
  // them may be freed.
  for (const auto& c : cases)
    EXPECT_EQ(SQLFreeHandle(c.type, c.handle), SQL_INVALID_HANDLE) << c.type;
  EXPECT_EQ(SQLFreeStmt(not_a_handle, SQL_CLOSE), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeStmt(dbc, SQL_CLOSE), SQL_INVALID_HANDLE);
  SQLHANDLE out = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, not_a_handle, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, SQL_NULL_HANDLE, &out), SQL_INVALID_HANDLE);
  SQLCHAR state[6];
  // Diagnostics cannot be read from a handle the driver did not allocate.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, not_a_handle, 1, state, nullptr, nullptr, 0, nullptr),
            SQL_INVALID_HANDLE);
}

TEST_F(Handles, FreeStmtOptions) {
  SQLHANDLE stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  // SQL_CLOSE, SQL_UNBIND and SQL_RESET_PARAMS all succeed on a fresh statement with nothing open
  // or bound.
  for (SQLUSMALLINT option : {SQL_CLOSE, SQL_UNBIND, SQL_RESET_PARAMS})
    EXPECT_EQ(SQLFreeStmt(stmt, option), SQL_SUCCESS) << option;

  EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
  diag_text d = first_diag(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(d.sqlstate, "HY000");
  EXPECT_EQ(d.message,
            "[Tarnwell][Postgres Driver][Postgres]General error: unexpected option 4 supplied to "
            "SQLFreeStmt");
  // The next call on the handle starts with an empty list.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  // The successful SQL_CLOSE emptied the list that held the option 4 record.
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt).rc, SQL_NO_DATA);

  // SQL_DROP frees the handle, so the next call on it is refused as an invalid handle.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_INVALID_HANDLE);
}

}  // namespace
