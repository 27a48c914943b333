/*
 * Builds diagnostic records and keeps them on each handle's list for reading back. Errors the
 * driver raises go through post_from_table, which takes the SQLSTATE and text from a table row
 * checked at compile time and appends the caller's formatted message. Server messages go through
 * post_server_record, which maps the server's SQLSTATE first. Both paths, and duplicate_err_msg,
 * add records with insert_ordered so the list stays sorted by SQLSTATE, and a failed allocation
 * drops the record without a trace. Readers number records from 1, and clear_errors empties the
 * list and resets the SQLError cursor.
 */
#include "diag.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "format.h"
#include "handles.h"
#include "trace.h"

namespace {

// Size of the formatted message buffer, prefix and terminator included; every formatting call
// below is given this, or what is left of it, as its limit.
constexpr int message_limit = 1024;

// Every error record is logged as an error, whichever handle it is posted on: the memory ring
// is written out when an error is logged. Warnings and notices are details.
int log_level_of(const diag_record& record) { return is_error_record(record) ? LOG_ERROR : LOG_DETAIL; }

// Records stay sorted by SQLSTATE, highest first; a record goes after every record whose
// SQLSTATE is greater than or equal to its own, so equal states keep their posting order.
void insert_ordered(handle_header* h, diag_record&& record) {
  auto& list = h->errors;
  // With records "HY000", "42S02", "01004" (compared by UTF-16 code unit), a new "42S02" passes
  // the first two and lands before "01004", after the "42S02" already there.
  auto it = list.begin();
  while (it != list.end() && it->sqlstate.units >= record.sqlstate.units) ++it;
  list.insert(it, std::move(record));
}

void post_from_table(handle_header* h, const diag_state& state, int native,
                     std::int64_t column, const char* format, va_list args) noexcept {
  // The function is noexcept, so a failed allocation is caught below rather than escaping into the
  // caller's C entry point.
  if (h == nullptr) return;
  try {
    const sqlstate_row& row = state.entry();
    char text[message_limit];
    text[0] = '\0';
    int used = 0;
    // With a format, the text is the prefix, the row text and ": ", then the caller's message
    // written from offset used; state HY009 with format "x" gives the prefix, "Invalid use of null
    // pointer: x".
    if (format != nullptr) {
      used = row.text != nullptr
                 ? my_sprintf(text, message_limit, "%s%s: ", std::string(diag_prefix).c_str(),
                              row.text)
                 : my_sprintf(text, message_limit, "%s", std::string(diag_prefix).c_str());
      my_vsprintf(text + used, message_limit - used, format, args);
    } else if (row.text != nullptr) {
      my_sprintf(text, message_limit, "%s%s", std::string(diag_prefix).c_str(), row.text);
    } else {
      my_sprintf(text, message_limit, "%s", std::string(diag_prefix).c_str());
    }
    diag_record record;
    record.native = native;
    // Every SQLSTATE in the table has five characters, so exactly five are copied.
    record.sqlstate.units.assign(row.sqlstate, row.sqlstate + 5);
    record.message.units = utf8_to_utf16(text);
    // The record takes the handle's current diag_row, which SQL_DIAG_ROW_NUMBER later reports.
    record.row_number = h->diag_row;
    record.column_number = column;
    trace(h, log_level_of(record), "Posting Internal Error state='%S' text='%S', native=%d",
          &record.sqlstate, &record.message, native);
    insert_ordered(h, std::move(record));
  } catch (const std::bad_alloc&) {
    // No memory for the record: it is dropped; the caller's return code still tells.
  }
}

}  // namespace

void post_c_error(handle_header* h, diag_state state, int native, const char* format, ...) {
  va_list args;
  va_start(args, format);
  post_from_table(h, state, native, -1, format, args);
  va_end(args);
}

void post_c_error_ext(handle_header* h, diag_state state, int native, std::int64_t column,
                      const char* format, ...) {
  va_list args;
  va_start(args, format);
  post_from_table(h, state, native, column, format, args);
  va_end(args);
}

const char* translate_server_sqlstate(const char* server_sqlstate) {
  static constexpr std::pair<const char*, const char*> table[] = {
      {"01004", "22001"}, {"28P01", "28000"}, {"42P01", "42S02"}, {"42P07", "42S01"}};
  // A null state becomes HY000, and a state not in the table is returned as given: "42P01" becomes
  // "42S02", but "23505" stays.
  if (server_sqlstate == nullptr) return "HY000";
  for (const auto& [from, to] : table)
    if (std::strcmp(from, server_sqlstate) == 0) return to;
  return server_sqlstate;
}

namespace {

void post_server_record(handle_header* h, const char* severity, const char* server_sqlstate,
                        const char* text, const char* posted_state) {
  if (h == nullptr) return;
  try {
    if (severity == nullptr) severity = "";
    if (server_sqlstate == nullptr) server_sqlstate = "";
    if (text == nullptr) text = "";
    // The server's texts arrive as UTF-8.
    std::string message(diag_prefix);
    message.append(severity).append("(").append(server_sqlstate).append("): ").append(text);
    diag_record record;
    record.native = 0;
    // The posted state is the notice's fixed 01000 or the translated server state, padded with '0'
    // or cut to exactly five characters, so "XX" is posted as "XX000".
    std::string posted = posted_state != nullptr ? posted_state : translate_server_sqlstate(server_sqlstate);
    posted.resize(5, '0');
    record.sqlstate.units = utf8_to_utf16(posted);
    record.message.units = utf8_to_utf16(message);
    record.row_number = h->diag_row;
    record.column_number = 0;
    // The log line goes to the connection's log and shows the server's own state, not the posted
    // one.
    trace(extract_connection(h), log_level_of(record), "Posting Message type=%s, state='%s', txt='%s'",
          severity, server_sqlstate, text);
    insert_ordered(h, std::move(record));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void post_server_message(handle_header* h, const char* severity, const char* server_sqlstate,
                         const char* text) {
  post_server_record(h, severity, server_sqlstate, text, nullptr);
}

void post_server_notice(handle_header* h, const char* severity, const char* server_sqlstate,
                        const char* text) {
  post_server_record(h, severity, server_sqlstate, text, "01000");
}

void duplicate_err_msg(handle_header* h, const diag_record& record) {
  if (h == nullptr) return;
  try {
    // The copy is placed in SQLSTATE order, not at the end, so it may go ahead of records already
    // on h.
    insert_ordered(h, diag_record(record));
  } catch (const std::bad_alloc&) {
  }
}

// A state that starts with "01" is a warning; any other state counts as an error.
bool is_error_record(const diag_record& record) { return record.sqlstate.units.rfind(u"01", 0) != 0; }

bool has_error_record(const handle_header* h) {
  return h != nullptr && std::any_of(h->errors.begin(), h->errors.end(), is_error_record);
}

void clear_errors(handle_header* h) {
  if (h == nullptr) return;
  h->errors.clear();
  // Resetting error_cursor makes SQLError start again from the first record.
  h->error_cursor = 0;
}

int get_msg_count(const handle_header* h) {
  return h != nullptr ? static_cast<int>(h->errors.size()) : 0;
}

const diag_record* get_msg_record(const handle_header* h, int n) {
  // Record numbers start at 1, the highest SQLSTATE; 0, a negative number or one past the count
  // gives null.
  if (h == nullptr || n <= 0 || n > get_msg_count(h)) return nullptr;
  return &h->errors[static_cast<std::size_t>(n - 1)];
}

const char* class_origin(const my_string& sqlstate) {
  // Only class "IM" is ODBC-defined here.
  return sqlstate.units.size() >= 2 && sqlstate.units[0] == u'I' && sqlstate.units[1] == u'M'
             ? "ODBC 3.0"
             : "ISO 9075";
}

const char* subclass_origin(const my_string& sqlstate) {
  static constexpr const char* odbc3[] = {
      "01S00", "01S01", "01S02", "01S06", "01S07", "07S01", "08S01", "21S01", "21S02",
      "25S01", "25S02", "25S03", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22",
      "HY095", "HY097", "HY098", "HY099", "HY100", "HY101", "HY105", "HY107", "HY109",
      "HY110", "HY111", "HYT00", "HYT01", "IM001", "IM002", "IM003", "IM004", "IM005",
      "IM006", "IM007", "IM008", "IM010", "IM011", "IM012"};
  for (const char* s : odbc3) {
    // Each entry is widened to UTF-16 and compared with the whole state, so a state with more than
    // five units never matches.
    std::u16string u(s, s + 5);
    if (u == sqlstate.units) return "ODBC 3.0";
  }
  return "ISO 9075";
}
