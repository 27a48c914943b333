// Diagnostic records: posting from the SQLSTATE table, server messages, reading back.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "diag_record.h"

struct handle_header;

struct sqlstate_row {
  const char* sqlstate;
  const char* text;  // null: the prefix alone, or the caller's text
};

inline constexpr std::array<sqlstate_row, 87> error_description_table{{
    {"HY000", "General error"},
    {"HY009", "Invalid use of null pointer"},
    {"HYC00", "Optional feature not implemented"},
    {"08001", "Client unable to establish connection"},
    {"HY001", "Memory allocation error"},
    {"08S01", "Communication link failure"},
    {"42S01", "Base table or view already exists"},
    {"42S02", "Base table or view not found"},
    {"42S22", "Column not found"},
    {"42000", nullptr},
    {"22001", "String data, right truncated"},
    {"23000", "Integrity constraint violation"},
    {"S0000", nullptr},
    {"40001", "Serialization failure"},
    {"01000", nullptr},
    {"HY092", "Invalid attribute/option identifier"},
    {"07009", "Invalid descriptor index"},
    {"HY091", "Invalid descriptor field identifier"},
    {"24000", "Invalid cursor state"},
    {"07006", "Restricted data type access violation"},
    {"01004", "String data, right truncation"},
    {"07002", "COUNT field incorrect"},
    {"HY096", "Information type out of range"},
    {"01S02", nullptr},
    {"HY024", "Invalid argument value"},
    {"HY011", "Operation invalid at this time"},
    {"22003", "Numeric value out of range"},
    {"22018", "Invalid character value for cast specification"},
    {"22P05", "Untranslatable character"},
    {"01S07", "Fractional truncation"},
    {"HY104", "Invalid precision value"},
    {"HY010", "Function sequence error"},
    {"HY020", "Attempt to concatenate a null value"},
    {"HY090", "Invalid string or buffer length"},
    {"HY019", "Non-character and non-binary data sent in pieces"},
    {"HYT00", "Timeout expired"},
    {"S1015", "No cursor name available"},
    {"HY003", "Program type out of range"},
    {"01S06", "Attempt to fetch before the result set returned the first rowset"},
    {"HY106", "Fetch type out of range"},
    {"HY111", "Invalid bookmark value"},
    {"07005", "Prepared statement is not a cursor-specification"},
    {"HY109", "Invalid cursor position"},
    {"HY107", "Row value out of range"},
    {"HYT01", "Connection timeout expired"},
    {"HY017", "Invalid use of an automatically allocated descriptor handle"},
    {"HY007", "Associated statement is not prepared"},
    {"HY016", "Cannot modify an implementation row descriptor"},
    {"HY105", "Invalid parameter type"},
    {"HY021", "Inconsistent descriptor information"},
    {"S1092", "Option type out of range"},
    {"S1000", "General error"},
    {"S1001", "Memory allocation failure"},
    {"S1011", "Operation invalid at this time"},
    {"S1009", "Invalid argument value"},
    {"S1107", "Row value out of range"},
    {"S1108", "Concurrency option out of range"},
    {"25000", "Invalid transaction state"},
    {"IM008", "Dialog failed"},
    {"22012", "Division by zero"},
    {"HY004", "Invalid SQL data type"},
    {"21S01", "Insert value does not match column list"},
    {"07008", "General error"},
    {"22007", "Invalid datetime format"},
    {"22025", "Invalid escape sequence"},
    {"21000", "General error"},
    {"44000", "WITH CHECK OPTION violation"},
    {"08004", "Server rejected the connection"},
    {"22019", "Invalid escape character"},
    {"42S11", "Index already exists"},
    {"42S21", "Column already exists"},
    {"42S12", "Index not found"},
    {"28000", "Invalid authorization"},
    {"21S02", "Degree of derived table does not match column list"},
    {"01003", "NULL value eliminated in set function"},
    {"34000", "Invalid cursor name"},
    {"01001", "Cursor operation conflict"},
    {"HY008", "Operation canceled"},
    {"22002", "Indicator variable required but not supplied"},
    {"22005", "Conversion not allowed for the given type field"},
    {"HY097", "Column type out of range"},
    {"HY098", "Scope type out of range"},
    {"HY099", "Nullable type out of range"},
    {"HY100", "Uniqueness option type out of range"},
    {"HY101", "Accuracy option type out of range"},
    {"HY012", "Invalid transaction operation code"},
    {"S1012", "Invalid transaction operation code"},
}};

inline constexpr std::string_view diag_prefix = "[Tarnwell][Postgres Driver][Postgres]";

// A row of the table named by its SQLSTATE; an SQLSTATE that is not in the table does not
// compile.
class diag_state {
 public:
  consteval diag_state(const char* state) : row_(find(state)) {}
  int row() const { return row_; }
  const sqlstate_row& entry() const { return error_description_table[row_]; }

 private:
  static consteval int find(const char* state) {
    for (std::size_t i = 0; i < error_description_table.size(); ++i)
      if (std::string_view(error_description_table[i].sqlstate) == std::string_view(state))
        return static_cast<int>(i);
    throw "SQLSTATE not in the driver's table";
  }
  int row_;
};

// A handle's records are read and changed only under the locks its entry points hold (see
// handle_locks in entry.h); none of these functions takes them.

// `format` may be null; otherwise a my_vsprintf format with its arguments.
void post_c_error(handle_header* h, diag_state state, int native, const char* format, ...);
void post_c_error_ext(handle_header* h, diag_state state, int native, std::int64_t column,
                      const char* format, ...);
// A server ErrorResponse/NoticeResponse: severity word, the server's SQLSTATE, its text.
void post_server_message(handle_header* h, const char* severity, const char* server_sqlstate,
                         const char* text);
// A server NoticeResponse (NOTICE, WARNING, INFO ...): posted as the warning 01000 whatever
// SQLSTATE the server gave; the text keeps the server's severity and SQLSTATE.
void post_server_notice(handle_header* h, const char* severity, const char* server_sqlstate,
                        const char* text);
void duplicate_err_msg(handle_header* h, const diag_record& record);
// An error rather than a warning (class 01).
bool is_error_record(const diag_record& record);
// Whether the handle holds an error record.
bool has_error_record(const handle_header* h);
void clear_errors(handle_header* h);
int get_msg_count(const handle_header* h);
const diag_record* get_msg_record(const handle_header* h, int n);

// The SQLSTATE posted for a server SQLSTATE.
const char* translate_server_sqlstate(const char* server_sqlstate);
// "ODBC 3.0" or "ISO 9075".
const char* class_origin(const my_string& sqlstate);
const char* subclass_origin(const my_string& sqlstate);
