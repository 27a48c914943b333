// The shared workers behind the statement execution entry points.
#pragma once

#include "odbc.h"
#include "data_at_execution.h"
#include "param_exec.h"

struct my_statement;
struct my_string;

// `deliver` stores output parameters from a call's result (null: none are stored).
SQLRETURN exec_direct_entry(SQLHSTMT handle, const void* text, SQLINTEGER length, bool wide,
                            output_delivery deliver);
SQLRETURN prepare_entry(SQLHSTMT handle, const void* text, SQLINTEGER length, bool wide);
SQLRETURN execute_entry(SQLHSTMT handle, output_delivery deliver);
SQLRETURN param_data_entry(SQLHSTMT handle, SQLPOINTER* value, output_delivery deliver,
                           positioned_param_data positioned);
SQLRETURN put_data_entry(SQLHSTMT handle, SQLPOINTER data, SQLLEN length);
SQLRETURN row_count_entry(SQLHSTMT handle, SQLLEN* row_count);
SQLRETURN more_results_entry(SQLHSTMT handle);
SQLRETURN cancel_entry(SQLHSTMT handle);
SQLRETURN close_cursor_entry(SQLHSTMT handle);
SQLRETURN free_stmt_entry(SQLHSTMT handle, SQLUSMALLINT option);

// Ends a statement's cursor, detaches it from the connection's protocol session and frees it
// (SQLFreeHandle, SQLFreeStmt with SQL_DROP).
void drop_statement(my_statement* stmt);

// Executes a driver string on a statement (no lock taken): the exported SQLExecDirectWide.
SQLRETURN exec_direct_text(my_statement* stmt, const my_string* text);
