// The guard every exported entry point runs its work through: it checks the handle, takes the
// handle's entry lock where the entry point needs one, clears the diagnostics and turns every
// exception into a diagnostic record and an SQLRETURN, so that nothing escapes the C ABI.
#pragma once

#include <exception>
#include <mutex>
#include <new>
#include <string>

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

template <class F>
SQLRETURN run_guarded(handle_header* h, F&& body) noexcept {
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
  return SQL_ERROR;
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

// Runs body(T&) for a live handle of type T; SQL_INVALID_HANDLE for anything else.
template <class T, class F>
SQLRETURN with_handle(SQLHANDLE handle, entry_lock lock, F&& body,
                      entry_diagnostics diagnostics = entry_diagnostics::clear) noexcept {
  T* record = checked_handle<T>(handle, tag_of<T>());
  if (record == nullptr) return SQL_INVALID_HANDLE;
  std::unique_lock<std::mutex> guard(record->entry_mutex, std::defer_lock);
  if (lock == entry_lock::take) guard.lock();
  std::unique_lock<std::mutex> session;
  if (lock == entry_lock::take) session = lock_session(session_of(*record));
  if (diagnostics == entry_diagnostics::clear) clear_errors(record);
  report_scope scope(session_of(*record), record);
  return run_guarded(record, [&] { return body(*record); });
}
