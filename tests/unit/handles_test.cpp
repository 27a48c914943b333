// Handle records: creation values, parents, and the release of explicit descriptors.
#include <gtest/gtest.h>

#include "diag.h"
#include "handle_api.h"
#include "handles.h"
#include "protocol_state.h"
#include "stmt_api.h"

namespace {

// Owns only the environment; handles made from it in a test are not released one by one.
struct environment_owner {
  my_environment* env = new_environment();
  ~environment_owner() { release_environment(env); }
};

TEST(HandleRecords, ConnectionTakesItsOdbcVersionFromTheEnvironmentOrTheCaller) {
  environment_owner e;
  SQLHANDLE c2 = nullptr, c3 = nullptr;
  // An environment still at ODBC 2 gives ODBC 2 connections whatever the caller says.
  ASSERT_EQ(alloc_handle(SQL_HANDLE_DBC, e.env, &c3, SQL_OV_ODBC3, attach_protocol_state), SQL_SUCCESS);
  // The environment starts at ODBC 2, so the caller's ODBC 3 request is overridden.
  EXPECT_EQ(static_cast<my_connection*>(c3)->odbc_version, SQL_OV_ODBC2);
  e.env->odbc_version = SQL_OV_ODBC3;
  // Reuses c3, so the first connection's pointer is dropped from view.
  ASSERT_EQ(alloc_handle(SQL_HANDLE_DBC, e.env, &c3, SQL_OV_ODBC3, attach_protocol_state), SQL_SUCCESS);
  ASSERT_EQ(alloc_handle(SQL_HANDLE_DBC, e.env, &c2, SQL_OV_ODBC2, attach_protocol_state), SQL_SUCCESS);
  EXPECT_EQ(static_cast<my_connection*>(c3)->odbc_version, SQL_OV_ODBC3);
  EXPECT_EQ(static_cast<my_connection*>(c2)->odbc_version, SQL_OV_ODBC2);
}

TEST(HandleRecords, CreationValues) {
  environment_owner e;
  // Checks the defaults a new connection is given.
  my_connection* conn = attach_protocol_state(new_connection(e.env, SQL_OV_ODBC3));
  EXPECT_EQ(conn->type, MY_CONNECTION_HANDLE);
  EXPECT_EQ(conn->autocommit, SQL_AUTOCOMMIT_ON);
  EXPECT_EQ(conn->txn_isolation, SQL_TXN_READ_COMMITTED);
  EXPECT_EQ(conn->wchar_type, 1);
  EXPECT_EQ(conn->double_digits, 7);

  // Statement defaults on the connection are copied into statements at creation, as s1's max_rows
  // of 42 shows.
  conn->stmt_defaults.max_rows = 42;
  my_statement* s0 = new_statement(conn);
  my_statement* s1 = new_statement(conn);
  // Statement ids count up from 0 within a connection.
  EXPECT_EQ(s0->statement_id, 0);
  EXPECT_EQ(s1->statement_id, 1);
  EXPECT_EQ(s1->attrs.max_rows, 42u);
  EXPECT_EQ(s1->attrs.rowset_size, 1u);
  EXPECT_EQ(s1->attrs.simulate_cursor, static_cast<SQLULEN>(SQL_SC_UNIQUE));
  // The implicit application descriptor points back at its statement; the implementation row
  // descriptor is not marked as application-side.
  EXPECT_EQ(s1->ard->implicit, 1);
  EXPECT_EQ(s1->ard->is_application, 1);
  EXPECT_EQ(s1->ird->is_application, 0);
  EXPECT_EQ(s1->ard->bound_statement, s1);
  EXPECT_EQ(s1->ard->array_size, 1u);

  // Resetting the connection clears the statement defaults and restarts the ids at 0.
  my_reset_connection_attr(conn);
  EXPECT_EQ(conn->stmt_defaults.max_rows, 0u);
  EXPECT_EQ(new_statement(conn)->statement_id, 0);
}

TEST(HandleRecords, FreeingAnImplicitDescriptorFailsWithHY017) {
  environment_owner e;
  my_connection* conn = attach_protocol_state(new_connection(e.env, SQL_OV_ODBC3));
  my_statement* stmt = new_statement(conn);
  my_descriptor* ard = stmt->ard;
  // An implicit descriptor cannot be freed. The error is posted on the descriptor itself, and the
  // statement keeps it.
  EXPECT_EQ(free_handle(SQL_HANDLE_DESC, ard, drop_statement), SQL_ERROR);
  ASSERT_EQ(get_msg_count(ard), 1);
  EXPECT_EQ(get_msg_record(ard, 1)->message.units,
            u"[Tarnwell][Postgres Driver][Postgres]Invalid use of an automatically allocated "
            u"descriptor handle");
  EXPECT_EQ(stmt->ard, ard);
  // The statement still works after the failed free: unbinding succeeds.
  EXPECT_EQ(free_stmt_entry(stmt, SQL_UNBIND), SQL_SUCCESS);
}

TEST(HandleRecords, FreeingAnExplicitDescriptorReturnsEveryUserToItsImplicitOne) {
  environment_owner e;
  my_connection* conn = attach_protocol_state(new_connection(e.env, SQL_OV_ODBC3));
  my_statement* a = new_statement(conn);
  my_statement* b = new_statement(conn);
  my_descriptor* desc = new_descriptor(conn, 0, 1, nullptr);
  a->ard = desc;
  a->apd = desc;
  b->ard = desc;
  // Only b is recorded as the bound statement, yet a uses the descriptor in two slots.
  desc->bound_statement = b;
  ASSERT_EQ(free_handle(SQL_HANDLE_DESC, desc, drop_statement), SQL_SUCCESS);
  // Each slot that used the freed descriptor falls back to its own statement's implicit one,
  // including a's, though a was not the bound statement.
  EXPECT_EQ(a->ard, a->implicit_ard.get());
  EXPECT_EQ(a->apd, a->implicit_apd.get());
  EXPECT_EQ(b->ard, b->implicit_ard.get());
  EXPECT_EQ(free_stmt_entry(a, SQL_CLOSE), SQL_SUCCESS);
}

TEST(HandleRecords, FreeingAStatementLeavesTheExplicitDescriptorUsable) {
  environment_owner e;
  my_connection* conn = attach_protocol_state(new_connection(e.env, SQL_OV_ODBC3));
  my_statement* stmt = new_statement(conn);
  my_descriptor* desc = new_descriptor(conn, 0, 1, nullptr);
  stmt->ard = desc;
  desc->bound_statement = stmt;
  conn->report_target = stmt;
  ASSERT_EQ(free_handle(SQL_HANDLE_STMT, stmt, drop_statement), SQL_SUCCESS);
  // Dropping the statement clears the back-pointers that named it, on the descriptor and on the
  // connection. The explicit descriptor can then be freed on its own.
  EXPECT_EQ(desc->bound_statement, nullptr);
  EXPECT_EQ(conn->report_target, nullptr);
  EXPECT_EQ(free_handle(SQL_HANDLE_DESC, desc, drop_statement), SQL_SUCCESS);
}

TEST(HandleRecords, LookupsFindTheOwners) {
  environment_owner e;
  my_connection* conn = attach_protocol_state(new_connection(e.env, SQL_OV_ODBC3));
  my_statement* stmt = new_statement(conn);
  EXPECT_EQ(extract_connection(stmt), conn);
  // A descriptor reaches its connection just as its statement does.
  EXPECT_EQ(extract_connection(stmt->ipd), conn);
  EXPECT_EQ(extract_connection(e.env), nullptr);
  // The environment is found from a descriptor two levels up. An environment has no connection,
  // and a null handle gives null.
  EXPECT_EQ(extract_environment(stmt->apd), e.env);
  EXPECT_EQ(extract_environment(conn), e.env);
  EXPECT_EQ(extract_environment(nullptr), nullptr);
}

}  // namespace
