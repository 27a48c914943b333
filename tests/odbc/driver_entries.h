// The driver's entry points called without the driver manager in between, for the tests that
// must see the driver's own answer (calls the driver manager would refuse or answer itself) or
// the driver's own behaviour under threads: the library the driver manager loads is opened once
// more and its entry points are looked up.
#pragma once

#include <dlfcn.h>

#include <type_traits>

#include "odbc_fixture.h"

// ODBC entry points: the driver manager's, or after use_library the driver's own.
struct odbc_api {
  decltype(&::SQLAllocHandle) alloc_handle = ::SQLAllocHandle;
  decltype(&::SQLFreeHandle) free_handle = ::SQLFreeHandle;
  decltype(&::SQLSetEnvAttr) set_env_attr = ::SQLSetEnvAttr;
  decltype(&::SQLConnect) connect = ::SQLConnect;
  decltype(&::SQLDriverConnect) driver_connect = ::SQLDriverConnect;
  decltype(&::SQLDisconnect) disconnect = ::SQLDisconnect;
  decltype(&::SQLExecDirect) exec_direct = ::SQLExecDirect;
  decltype(&::SQLPrepare) prepare = ::SQLPrepare;
  decltype(&::SQLFetch) fetch = ::SQLFetch;
  decltype(&::SQLGetData) get_data = ::SQLGetData;
  decltype(&::SQLDescribeCol) describe_col = ::SQLDescribeCol;
  decltype(&::SQLSetCursorName) set_cursor_name = ::SQLSetCursorName;
  decltype(&::SQLGetCursorName) get_cursor_name = ::SQLGetCursorName;
  decltype(&::SQLSetConnectAttr) set_connect_attr = ::SQLSetConnectAttr;
  decltype(&::SQLGetConnectAttr) get_connect_attr = ::SQLGetConnectAttr;
  decltype(&::SQLSetStmtAttr) set_stmt_attr = ::SQLSetStmtAttr;
  decltype(&::SQLGetStmtAttr) get_stmt_attr = ::SQLGetStmtAttr;
  decltype(&::SQLEndTran) end_tran = ::SQLEndTran;
  decltype(&::SQLTransact) transact = ::SQLTransact;
  decltype(&::SQLGetDiagRec) get_diag_rec = ::SQLGetDiagRec;
  decltype(&::SQLGetDiagField) get_diag_field = ::SQLGetDiagField;
  decltype(&::SQLExecute) execute = ::SQLExecute;
  decltype(&::SQLBindParameter) bind_parameter = ::SQLBindParameter;
  decltype(&::SQLParamData) param_data = ::SQLParamData;
  decltype(&::SQLPutData) put_data = ::SQLPutData;
  decltype(&::SQLCancel) cancel = ::SQLCancel;
  decltype(&::SQLFreeStmt) free_stmt = ::SQLFreeStmt;

  // Points every entry at the driver library's own; false when one is missing.
  bool use_library(void* lib) {
    bool found = true;
    auto take = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(lib, name));
      found = found && entry != nullptr;
    };
    take(alloc_handle, "SQLAllocHandle");
    take(free_handle, "SQLFreeHandle");
    take(set_env_attr, "SQLSetEnvAttr");
    take(connect, "SQLConnect");
    take(driver_connect, "SQLDriverConnect");
    take(disconnect, "SQLDisconnect");
    take(exec_direct, "SQLExecDirect");
    take(prepare, "SQLPrepare");
    take(fetch, "SQLFetch");
    take(get_data, "SQLGetData");
    take(describe_col, "SQLDescribeCol");
    take(set_cursor_name, "SQLSetCursorName");
    take(get_cursor_name, "SQLGetCursorName");
    take(set_connect_attr, "SQLSetConnectAttr");
    take(get_connect_attr, "SQLGetConnectAttr");
    take(set_stmt_attr, "SQLSetStmtAttr");
    take(get_stmt_attr, "SQLGetStmtAttr");
    take(end_tran, "SQLEndTran");
    take(transact, "SQLTransact");
    take(get_diag_rec, "SQLGetDiagRec");
    take(get_diag_field, "SQLGetDiagField");
    take(execute, "SQLExecute");
    take(bind_parameter, "SQLBindParameter");
    take(param_data, "SQLParamData");
    take(put_data, "SQLPutData");
    take(cancel, "SQLCancel");
    take(free_stmt, "SQLFreeStmt");
    return found;
  }
};

// The driver library under test (CORRIMAR_ASAN_DRIVER), open while this lives. It is never
// unloaded, as the driver manager keeps it loaded too: what the driver keeps for the process
// (its environments' list, character set converters) stays reachable.
class driver_library {
 public:
  driver_library()
      : handle_(dlopen(fixture_env::driver().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    found_ = handle_ != nullptr && api.use_library(handle_);
  }
  ~driver_library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  driver_library(const driver_library&) = delete;
  driver_library& operator=(const driver_library&) = delete;
  // Whether the library and all its entry points were found.
  bool found() const { return found_; }

  odbc_api api;

 private:
  void* handle_;
  bool found_ = false;
};

// The SQLSTATE, native code and text of a handle's first record; empty when it has none (or is
// no handle).
inline diag_entry first_diag_record(const odbc_api& api, SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0};
  SQLCHAR message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  const SQLRETURN rc = api.get_diag_rec(type, h, 1, state, &native, message, sizeof message, &length);
  if (!SQL_SUCCEEDED(rc)) return {};
  return {reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(message)};
}

// A connection opened on the driver library itself (trust role), freed with its environment
// when this goes. `connected` is false when the library or an entry point was not found too.
class direct_connection {
 public:
  direct_connection() {
    if (!library_.found()) return;
    api.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    api.set_env_attr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    api.alloc_handle(SQL_HANDLE_DBC, env, &dbc);
    std::string in = fixture_connection_string(fixture_role::trust());
    connected = api.driver_connect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT) == SQL_SUCCESS;
  }
  ~direct_connection() { close(); }
  direct_connection(const direct_connection&) = delete;
  direct_connection& operator=(const direct_connection&) = delete;

  // Disconnects and frees both handles; true when every call succeeded.
  bool close() {
    if (env == SQL_NULL_HANDLE) return true;
    bool ok = !connected || api.disconnect(dbc) == SQL_SUCCESS;
    ok = api.free_handle(SQL_HANDLE_DBC, dbc) == SQL_SUCCESS && ok;
    ok = api.free_handle(SQL_HANDLE_ENV, env) == SQL_SUCCESS && ok;
    env = dbc = SQL_NULL_HANDLE;
    return ok;
  }

 private:
  driver_library library_;

 public:
  const odbc_api& api = library_.api;
  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
  bool connected = false;
};
