// The guard every exported entry point runs its work through: it checks the handle, takes the
// handle's entry lock where the entry point needs one, clears the diagnostics and turns every
// exception into a diagnostic record and an SQLRETURN, so that nothing escapes the C ABI.
#pragma once

#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "diag.h"
#include "handle_registry.h"
#include "handles.h"
#include "odbc.h"

// A failure that an inner layer reports by throwing; the guard posts it.
struct driver_error : std::exception {
  diag_state state;
  std::string text;
  driver_error(diag_state s, std::string t) : state(s), text(std::move(t)) {}
  const char* what() const noexcept override { return text.c_str(); }
};

// Runs body() and returns its answer; an exception becomes a diagnostic record on h (none when
// h is null) and the answer `failed`. The one place where exceptions turn into diagnostics.
template <class R, class F>
R run_guarded_as(handle_header* h, R failed, F&& body) noexcept {
  try {
    return body();
  } catch (const driver_error& e) {
    post_c_error(h, e.state, 0, "%s", e.text.c_str());
  } catch (const std::bad_alloc&) {
    post_c_error(h, "HY001", 0, nullptr);
  } catch (const std::exception& e) {
    post_c_error(h, "HY000", 0, "%s", e.what());
  } catch (...) {
    post_c_error(h, "HY000", 0, "unexpected internal failure");
  }
  return failed;
}

template <class F>
SQLRETURN run_guarded(handle_header* h, F&& body) noexcept {
  return run_guarded_as<SQLRETURN>(h, SQL_ERROR, std::forward<F>(body));
}

enum class entry_lock { take, none };
// Whether the entry point starts by clearing the handle's diagnostics. The environment's
// attribute functions keep them: driver managers call those on their own between an
// application's failed call and its diagnostic calls.
enum class entry_diagnostics { clear, keep };

template <class T> constexpr std::int32_t tag_of();
template <> constexpr std::int32_t tag_of<my_environment>() { return MY_ENVIRONMENT_HANDLE; }
template <> constexpr std::int32_t tag_of<my_connection>() { return MY_CONNECTION_HANDLE; }
template <> constexpr std::int32_t tag_of<my_statement>() { return MY_STATEMENT_HANDLE; }
template <> constexpr std::int32_t tag_of<my_descriptor>() { return MY_DESCRIPTOR_HANDLE; }

// The connection whose protocol session an entry point on this handle uses: its session lock is
// held for the whole entry point, and server messages outside a statement's reply are posted
// on the handle. Descriptor entry points take the lock themselves where they reach a statement
// (after the statement's entry lock, in that order).
inline my_connection* session_of(my_statement& s) { return s.connection; }
inline my_connection* session_of(my_connection& c) { return &c; }
inline my_connection* session_of(my_environment&) { return nullptr; }
inline my_connection* session_of(my_descriptor&) { return nullptr; }

// The locks an entry point holds on its handle: the handle's entry lock, then the session lock
// of the connection it works on. They also guard the handle's diagnostic records: whoever reads
// or changes them holds both (records posted on a handle other than the running one, such as
// the statement whose reply another statement's call reads, are posted under the session lock,
// which every reader of a statement's or connection's records holds too).
//
// A statement's entry point holds its connection's session lock alone: that lock already
// serialises every call on the connection's statements for the whole call, so the statement's
// entry lock would add nothing but two more atomic operations to every SQLFetch and SQLGetData.
// The statement's entry lock is taken by the descriptor paths that reach the statement, always
// together with the session lock (entry lock first), so they exclude statement calls too.
struct handle_locks {
  std::unique_lock<handle_mutex> entry;
  std::unique_lock<handle_mutex> session;
};

template <class T>
handle_locks lock_record(T& record) {
  if constexpr (std::is_same_v<T, my_statement>) {
    if (record.connection != nullptr) return {{}, lock_session(record.connection)};
  }
  handle_locks held{std::unique_lock<handle_mutex>(record.entry_mutex), {}};
  held.session = lock_session(session_of(record));
  return held;
}

// The same for a handle known only by its header.
inline handle_locks lock_handle(handle_header& h) {
  switch (h.type) {
    case MY_ENVIRONMENT_HANDLE: return lock_record(static_cast<my_environment&>(h));
    case MY_CONNECTION_HANDLE: return lock_record(static_cast<my_connection&>(h));
    case MY_STATEMENT_HANDLE: return lock_record(static_cast<my_statement&>(h));
    case MY_DESCRIPTOR_HANDLE: return lock_record(static_cast<my_descriptor&>(h));
    default: return {};
  }
}

// Runs body(T&) for a live handle of type T; SQL_INVALID_HANDLE for anything else.
template <class T, class F>
SQLRETURN with_handle(SQLHANDLE handle, entry_lock lock, F&& body,
                      entry_diagnostics diagnostics = entry_diagnostics::clear) noexcept {
  T* record = checked_handle<T>(handle, tag_of<T>());
  if (record == nullptr) return SQL_INVALID_HANDLE;
  handle_locks held;
  if (lock == entry_lock::take) {
    if constexpr (std::is_same_v<T, my_statement>) {
      // A cancel made from now on is one for this call, even while it waits for the session.
      const std::uint32_t mark = record->cancel_requests.load(std::memory_order_relaxed);
      held = lock_record(*record);
      record->cancel_mark = mark;
    } else {
      held = lock_record(*record);
    }
  }
  // Most calls find nothing to clear.
  if (diagnostics == entry_diagnostics::clear && (!record->errors.empty() || record->error_cursor != 0))
    clear_errors(record);
  report_scope scope(session_of(*record), record);
  return run_guarded(record, [&] { return body(*record); });
}
