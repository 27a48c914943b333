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

// Whether a handle may not be freed now (`refuse` says so, asked under the handle's locks): then
// its list holds only `state`. A connection still connected must be disconnected first; a
// statement's own descriptors go with the statement.
template <class T, class Refuse>
bool refused(T& record, Refuse refuse, diag_state state) {
  handle_locks held = lock_record(record);
  if (!refuse(record)) return false;
  clear_errors(&record);
  post_c_error(&record, state, 0, nullptr);
  trace(&record, LOG_EXIT, "SQLFreeHandle: return value=%d", SQL_ERROR);
  return true;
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
  // The parent is held as by any entry point on it while the new handle is made from its
  // settings; its diagnostics are cleared by the call, as by any other call on the handle.
  handle_locks held;
  if (input != nullptr) {
    held = lock_handle(*input);
    clear_errors(input);
  }
  trace(input, LOG_ENTRY, "SQLAllocHandle: input_handle=%p, handle type=%d", input_handle,
        static_cast<int>(type));
  if (output == nullptr) {
    trace(input, LOG_ERROR, "SQLAllocHandle: output handle NULL");
    if (input == nullptr) return SQL_ERROR;
    post_c_error(input, "HY009", 0, nullptr);
    return SQL_ERROR;
  }
  bool finished = false;
  const SQLRETURN rc = run_guarded(input, [&] {
    const SQLRETURN r = alloc_checked(type, input, output, version, setup);
    finished = true;
    return r;
  });
  // A failure that threw leaves no half-made handle behind.
  if (!finished) *output = SQL_NULL_HANDLE;
  trace(input, LOG_EXIT, "SQLAllocHandle: return value=%d", static_cast<int>(rc));
  return rc;
}

SQLRETURN free_handle(SQLSMALLINT type, SQLHANDLE handle, statement_drop drop) {
  handle_header* h = live_header(handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) {
    trace(h, LOG_ERROR, "SQLFreeHandle: unexpected handle type %d", static_cast<int>(type));
    return SQL_ERROR;
  }
  if (h->type != tag_of_handle_type(type)) {
    trace(h, LOG_ERROR, "SQLFreeHandle: invalid handle");
    return SQL_INVALID_HANDLE;
  }
  trace(h, LOG_ENTRY, "SQLFreeHandle: input_handle=%p, handle type=%d", handle,
        static_cast<int>(type));
  // Releasing never allocates; nothing is expected to throw, but nothing may escape either,
  // and a handle part released takes no record.
  return run_guarded(nullptr, [&]() -> SQLRETURN {
    switch (type) {
      case SQL_HANDLE_ENV:
        release_environment(static_cast<my_environment*>(h));
        return SQL_SUCCESS;
      case SQL_HANDLE_DBC: {
        auto* conn = static_cast<my_connection*>(h);
        const auto connected = [](const my_connection& c) { return c.connected != 0; };
        if (refused(*conn, connected, "HY010")) return SQL_ERROR;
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
        const auto implicit = [](const my_descriptor& d) { return d.implicit != 0; };
        if (refused(*desc, implicit, "HY017")) return SQL_ERROR;
        my_connection* conn = desc->connection;
        auto session = lock_session(conn);
        release_descriptor(desc);
        trace(conn, LOG_EXIT, "SQLFreeHandle: return value=%d", SQL_SUCCESS);
        return SQL_SUCCESS;
      }
    }
  });
}
