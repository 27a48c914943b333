#include "handle_api.h"

#include <new>

#include "diag.h"
#include "entry.h"
#include "handle_registry.h"
#include "handles.h"
#include "trace.h"

namespace {

handle_header* live_header(SQLHANDLE h) {
  return handle_is_live(h) ? static_cast<handle_header*>(h) : nullptr;
}

const char* expected_name(std::int32_t tag) {
  return tag == MY_ENVIRONMENT_HANDLE ? "MY_ENVIRONMENT_HANDLE" : "MY_CONNECTION_HANDLE";
}

// The parent record a new handle of `type` hangs below, or the SQLRETURN that refuses it.
template <class Parent>
Parent* parent_for(handle_header* input, std::int32_t tag, SQLRETURN* refusal) {
  if (input == nullptr) {
    *refusal = SQL_INVALID_HANDLE;
    return nullptr;
  }
  if (input->type != tag) {
    trace(input, LOG_ERROR, "SQLAllocHandle: input handle %p is not of type %s, its %d",
          static_cast<void*>(input), expected_name(tag), input->type);
    post_c_error(input, "HY000", 0, "Invalid input handle passed to SQLAllocHandle");
    *refusal = SQL_ERROR;
    return nullptr;
  }
  return static_cast<Parent*>(input);
}

SQLRETURN alloc_checked(SQLSMALLINT type, handle_header* input, SQLHANDLE* output,
                        int version, connection_setup setup) {
  SQLRETURN refusal = SQL_ERROR;
  switch (type) {
    case SQL_HANDLE_ENV: {
      my_environment* env = new_environment();
      *output = env;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
      auto* env = parent_for<my_environment>(input, MY_ENVIRONMENT_HANDLE, &refusal);
      if (env == nullptr) return refusal;
      my_connection* conn = new_connection(env, version);
      if (setup != nullptr) setup(conn);
      trace(input, LOG_DETAIL, "SQLAllocHandle: allocated new connection %p",
            static_cast<void*>(conn));
      *output = conn;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      auto* conn = parent_for<my_connection>(input, MY_CONNECTION_HANDLE, &refusal);
      if (conn == nullptr) return refusal;
      my_statement* stmt = new_statement(conn);
      trace(input, LOG_DETAIL, "SQLAllocHandle: allocated new statement %p",
            static_cast<void*>(stmt));
      *output = stmt;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DESC: {
      auto* conn = parent_for<my_connection>(input, MY_CONNECTION_HANDLE, &refusal);
      if (conn == nullptr) return refusal;
      my_descriptor* desc = new_descriptor(conn, 0, 1, nullptr);
      trace(input, LOG_DETAIL, "SQLAllocHandle: allocated new descriptor %p",
            static_cast<void*>(desc));
      *output = desc;
      return SQL_SUCCESS;
    }
    default:
      trace(input, LOG_ERROR, "SQLAllocHandle: unexpected handle type %d", type);
      return SQL_ERROR;
  }
}

}  // namespace

SQLRETURN alloc_handle(SQLSMALLINT type, SQLHANDLE input_handle, SQLHANDLE* output, int version,
                       connection_setup setup) {
  // An environment needs no input handle; whatever is passed for it is ignored.
  handle_header* input = type == SQL_HANDLE_ENV ? nullptr : live_header(input_handle);
  if (type != SQL_HANDLE_ENV && input_handle != nullptr && input == nullptr)
    return SQL_INVALID_HANDLE;
  // An environment's diagnostics are cleared by the call that allocates below it, as by any
  // other call on the handle.
  if (input != nullptr) clear_errors(input);
  trace(input, LOG_ENTRY, "SQLAllocHandle: input_handle=%p, handle type=%d", input_handle,
        static_cast<int>(type));
  if (output == nullptr) {
    trace(input, LOG_ERROR, "SQLAllocHandle: output handle NULL");
    if (input == nullptr) return SQL_ERROR;
    post_c_error(input, "HY009", 0, nullptr);
    return SQL_ERROR;
  }
  SQLRETURN rc = SQL_ERROR;
  try {
    rc = alloc_checked(type, input, output, version, setup);
  } catch (const std::bad_alloc&) {
    *output = SQL_NULL_HANDLE;
    if (input != nullptr) post_c_error(input, "HY001", 0, nullptr);
    rc = SQL_ERROR;
  } catch (...) {
    *output = SQL_NULL_HANDLE;
    if (input != nullptr) post_c_error(input, "HY000", 0, "handle allocation failed");
    rc = SQL_ERROR;
  }
  trace(input, LOG_EXIT, "SQLAllocHandle: return value=%d", static_cast<int>(rc));
  return rc;
}

SQLRETURN free_handle(SQLSMALLINT type, SQLHANDLE handle, statement_drop drop) {
  if (handle == nullptr) return SQL_INVALID_HANDLE;
  handle_header* h = live_header(handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  clear_errors(h);
  trace(h, LOG_ENTRY, "SQLFreeHandle: input_handle=%p, handle type=%d", handle,
        static_cast<int>(type));
  static constexpr std::int32_t tags[] = {0, MY_ENVIRONMENT_HANDLE, MY_CONNECTION_HANDLE,
                                          MY_STATEMENT_HANDLE, MY_DESCRIPTOR_HANDLE};
  if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) {
    trace(h, LOG_ERROR, "SQLFreeHandle: unexpeceted handle type %d", static_cast<int>(type));
    return SQL_ERROR;
  }
  if (h->type != tags[type]) {
    trace(h, LOG_ERROR, "SQLFreeHandle: invalid handle");
    return SQL_INVALID_HANDLE;
  }
  try {
    switch (type) {
      case SQL_HANDLE_ENV:
        release_environment(static_cast<my_environment*>(h));
        return SQL_SUCCESS;
      case SQL_HANDLE_DBC: {
        auto* conn = static_cast<my_connection*>(h);
        my_environment* env = conn->environment;
        release_connection(conn);
        trace(env, LOG_EXIT, "SQLFreeHandle: return value=%d", SQL_SUCCESS);
        return SQL_SUCCESS;
      }
      case SQL_HANDLE_STMT: {
        auto* stmt = static_cast<my_statement*>(h);
        my_connection* conn = stmt->connection;
        drop(stmt);
        trace(conn, LOG_EXIT, "SQLFreeHandle: return value=%d", SQL_SUCCESS);
        return SQL_SUCCESS;
      }
      default: {
        auto* desc = static_cast<my_descriptor*>(h);
        if (desc->implicit != 0) {
          post_c_error(desc, "HY017", 0, nullptr);
          trace(desc, LOG_EXIT, "SQLFreeHandle: return value=%d", SQL_ERROR);
          return SQL_ERROR;
        }
        my_connection* conn = desc->connection;
        auto session = lock_session(conn);
        release_descriptor(desc);
        trace(conn, LOG_EXIT, "SQLFreeHandle: return value=%d", SQL_SUCCESS);
        return SQL_SUCCESS;
      }
    }
  } catch (...) {
    // Releasing never allocates; nothing is expected here, but nothing may escape either.
    return SQL_ERROR;
  }
}
