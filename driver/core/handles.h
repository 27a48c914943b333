// The four handle records the driver gives out, their common header and their lifetime.
//
// Ownership: an environment owns its connections; a connection owns its statements and its
// explicit descriptors; a statement owns its four implicit descriptors. Children are held in
// std::unique_ptr containers of the parent, so releasing a parent releases everything below it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chunked_bytes.h"
#include "column_description.h"
#include "connection_settings.h"
#include "value_bytes.h"
#include "text_facts.h"
#include "diag_record.h"
#include "handle_header.h"
#include "handle_mutex.h"
#include "log.h"
#include "my_string.h"
#include "odbc.h"

struct my_environment;
struct my_connection;
struct my_statement;
struct my_descriptor;
struct protocol_state;

// Statement attributes; the connection holds the defaults that new statements copy.
struct stmt_attributes {
  SQLULEN query_timeout = 0;
  SQLULEN max_rows = 0;
  SQLULEN noscan = 0;
  SQLULEN max_length = 0;
  SQLULEN async_enable = 0;
  SQLULEN bind_type = SQL_BIND_BY_COLUMN;
  SQLULEN cursor_type = SQL_CURSOR_FORWARD_ONLY;
  SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
  SQLULEN keyset_size = 0;
  SQLULEN rowset_size = 1;
  SQLULEN simulate_cursor = SQL_SC_UNIQUE;
  SQLULEN retrieve_data = SQL_RD_ON;
  SQLULEN use_bookmarks = SQL_UB_OFF;
  SQLULEN cursor_scrollable = SQL_NONSCROLLABLE;
  SQLULEN cursor_sensitivity = SQL_INSENSITIVE;
};

struct my_environment : handle_header {
  std::int32_t odbc_version = SQL_OV_ODBC2;
  std::vector<std::unique_ptr<my_connection>> connections;  // newest last
  std::mutex list_mutex;
  handle_mutex entry_mutex;
  std::mutex log_mutex;

  my_environment() : handle_header(MY_ENVIRONMENT_HANDLE) {}
  ~my_environment();
};

// The value of one column (or parameter) for the current row.
struct data_storage {
  std::int32_t data_type = 0;  // 0: nothing stored, 1: character data
  bool isnull = false;
  std::int64_t alloc_length = 0;  // bytes of the value
  value_bytes value;              // the value's bytes (a copy, or a view into its message)
  std::int64_t read_offset = 0;   // where SQLGetData goes on from
  bool missing = false;           // no value in this row, or read completely
  std::vector<std::string> pieces;  // data-at-execution pieces of a parameter
  // The character that the last piece delivered ended inside: the bytes of its converted form
  // still to deliver, and the read_offset (just past the character) they belong to. Any other
  // read_offset, such as the 0 a new row starts with, leaves them unused.
  std::string split_rest;
  std::int64_t split_rest_at = -1;

  // Made ready for a new row's value of `length` bytes (-1: NULL); the caller puts the bytes
  // into `value`.
  void start_row_value(std::int64_t length) {
    data_type = 1;
    isnull = length < 0;
    alloc_length = length < 0 ? 0 : length;
    read_offset = 0;
    missing = false;
    if (!pieces.empty()) pieces.clear();
  }

  void clear() {
    data_type = 0;
    isnull = false;
    alloc_length = 0;
    value.clear();
    read_offset = 0;
    missing = false;
    pieces.clear();
    split_rest.clear();
    split_rest_at = -1;
  }
};

// One column or parameter record of a descriptor. Record 0 is the bookmark record.
struct desc_field {
  my_string_ptr catalog_name, schema_name, table_name, base_table_name, name, base_column_name;
  std::int32_t mysql_type = 0;  // PostgreSQL type OID of the column
  std::int32_t flags = 0;       // 0x1 not nullable, 0x20 unsigned, 0x200 auto-unique
  std::int32_t origin = 0;
  std::int32_t concise_type = 0;
  SQLLEN display_size = 0;
  std::int32_t param_type = SQL_PARAM_INPUT;
  std::int32_t precision = 0;
  std::int32_t scale = 0;
  std::int32_t type = 0;
  std::int32_t datetime_interval_code = 0;
  std::int32_t datetime_interval_precision = 0;
  SQLLEN octet_length = 0;
  SQLLEN* indicator_ptr = nullptr;
  SQLLEN* octet_length_ptr = nullptr;
  SQLPOINTER data_ptr = nullptr;
  std::int32_t target_type = 0;
  std::int32_t auto_unique_value = 0;
  std::int32_t case_sensitive = 0;
  std::int32_t fixed_prec_scale = 0;
  SQLULEN length = 0;
  my_string_ptr literal_prefix, literal_suffix, local_type_name, type_name;
  std::int32_t nullable = 0;
  std::int32_t num_prec_radix = 0;
  std::int32_t searchable = 0;
  std::int32_t unsigned_ = 0;
  std::int32_t updatable = 0;
  std::int32_t rowver = 0;
  std::int32_t unnamed = 1;
  data_storage storage;
  // The C type last found convertible from this record's SQL type (checked_type), so that
  // reading the column again the same way skips the checks; none yet at first (no C type has
  // a code outside the range of SQLSMALLINT).
  std::int32_t checked_target = -0x10000;
  std::int32_t checked_type = 0;

  desc_field() = default;
  desc_field(desc_field&&) = default;
  desc_field& operator=(desc_field&&) = default;
};

struct my_descriptor : handle_header {
  my_connection* connection = nullptr;
  std::int32_t implicit = 0;
  std::int32_t is_application = 0;
  my_statement* bound_statement = nullptr;

  // header fields
  SQLULEN bind_type = SQL_BIND_BY_COLUMN;
  SQLULEN array_size = 1;
  SQLULEN* bind_offset_ptr = nullptr;
  SQLUSMALLINT* array_status_ptr = nullptr;
  SQLULEN* rows_processed_ptr = nullptr;
  std::vector<desc_field> records;  // records 1..count stored at 0..count-1
  desc_field bookmark;               // record 0
  std::int32_t visible_count = 0;    // columns the application sees once described
  std::int32_t described = 0;        // set once a reply has been described

  std::int32_t count() const { return static_cast<std::int32_t>(records.size()); }

  handle_mutex entry_mutex;

  my_descriptor() : handle_header(MY_DESCRIPTOR_HANDLE) {}
  ~my_descriptor();
  void release_fields();
};

// One column value of a row moved out of the connection's result cache.
struct row_value {
  std::int64_t result_set = 0;  // result set of the reply the value belongs to
  std::int64_t size = 0;        // bytes; -1 for SQL NULL
  value_bytes bytes;
};

struct my_statement : handle_header {
  my_connection* connection = nullptr;

  std::unique_ptr<my_descriptor> implicit_ird, implicit_ipd, implicit_ard, implicit_apd;
  my_descriptor* ird = nullptr;
  my_descriptor* ipd = nullptr;
  my_descriptor* ard = nullptr;
  my_descriptor* apd = nullptr;

  stmt_attributes attrs;
  SQLULEN enable_auto_ipd = 0;
  SQLPOINTER fetch_bookmark_ptr = nullptr;
  SQLULEN metadata_id = 0;

  std::int32_t statement_id = 0;
  my_string_ptr cursor_name;
  // a result set is open; a rowset size changed meanwhile takes effect at the next fetch
  bool result_set_open = false;
  bool rowset_changed = false;

  // parameter description state: 0 not described
  std::int32_t params_described = 0;

  // statement text and execution state
  my_string_ptr sql_text;  // the text given to SQLPrepare, or the last one executed
  std::int32_t prepared = 0;
  std::int32_t executed = 0;
  std::int32_t sql_type = 0;  // kind of statement found by preprocessing (1: SELECT)
  std::int32_t found_param_count = 0;
  // sql_text in UTF-8, and what executing it needs to know of it (found on first use)
  std::string sql_utf8;
  std::string facts_text;
  bool facts_standard_strings = true;
  text_facts facts;
  // 1: the text came from a {call ...} escape, 2: from {?= call ...} (parameter 1 is the
  // procedure's result and has no marker in the text)
  std::int32_t call_escape = 0;
  // The last text the application gave SQLExecDirect or SQLPrepare, code units as given, with
  // how they were read (the narrow character set or the wide form, standard_conforming_strings)
  // and what was found in them. It stands for sql_text, sql_utf8 and the three fields above
  // only while sql_text is the string `made`; given again, such a text is not read again.
  struct given_text {
    std::string units;
    std::string reading;
    bool standard_strings = true;
    const my_string* made = nullptr;
    std::int32_t sql_type = 0;
    std::int32_t found_param_count = 0;
    std::int32_t call_escape = 0;
  } last_given;
  // the server-side prepared statement made for the text: its name (empty when none), the
  // text and parameter types it was made from, and the session it lives in
  std::string server_statement;
  std::string server_statement_text;
  std::string server_statement_types;
  std::uint64_t server_statement_session = 0;
  // data at execution: the function waiting for values (SQL_API_SQLEXECUTE or
  // SQL_API_SQLEXECDIRECT, 0 when none), the values asked for (parameter row, 0-based
  // parameter, the pieces so far) and the one SQLPutData adds to
  struct pending_value {
    std::int64_t row = 0;
    std::int32_t param = 0;
    chunked_bytes bytes;
    bool supplied = false;
    bool null = false;
  };
  // the server's types of the parameters of a text, asked for by SQLDescribeParam (oid 0: the
  // server could not say; modifier -1: none known; size: pg_type.typlen, -1 when variable
  // or not known; name: as the server writes it), the SQL type SQLDescribeParam reported
  // (0: not asked), and the text they belong to
  struct parameter_type {
    std::uint32_t oid = 0;
    std::int32_t modifier = -1;
    std::int64_t size = -1;
    std::string name;
    std::int16_t reported_type = 0;
  };
  std::vector<parameter_type> parameter_types;
  std::string parameter_types_text;
  std::int32_t dae_function = 0;
  std::vector<pending_value> dae_values;
  std::int32_t dae_current = -1;
  std::int32_t more_results = 0;  // the last execution produced a result set
  std::int32_t row_count_set = 0;
  SQLLEN row_count = -1;  // what SQLRowCount reports

  // rows moved out of the connection's result cache, one value per column
  std::deque<row_value> data_list;
  std::int32_t data_waiting = 0;  // rows are (or may be) waiting for this statement
  std::int32_t row_valid = 0;
  std::int32_t rowset_row = 0;
  std::int64_t row_bookmark = 0;  // bookmark number of the current row
  std::int64_t result_set_number = 0;  // result set of the reply the cursor is on
  // the reply's column descriptions, kept when its rows were moved out of the connection
  bool descriptions_saved = false;
  std::vector<column_description> saved_descriptions;
  std::int64_t saved_result_set_count = 0;
  // the table a single-table select in sql_text reads (empty names for any other text), kept
  // with the text and the server's standard_conforming_strings it was read under: the column
  // description calls ask for it column by column
  struct text_table {
    std::u16string text;
    bool standard_strings = true;
    std::string schema, table;
  };
  std::optional<text_table> text_table_memo;
  // the column descriptions the IRD was last built from (a re-execution reuses the records)
  std::vector<column_description> ird_source;
  std::vector<desc_field> spare_ird_records;  // the IRD's records while its cursor is closed
  std::vector<const column_description*> described_columns;  // room for describing a result set
  // the reply ended with a server error after rows had arrived: the fetch that reaches its end
  // reports it (with these records when the rows were read during another statement's call)
  bool reply_failed = false;
  std::vector<diag_record> reply_errors;
  // a fetch failed because the connection was lost (08S01): the cursor can never be whole
  // again, and every later fetch on it reports this record until it is closed
  std::optional<diag_record> lost_connection;
  // a scrollable cursor keeps the whole result set, row by row
  bool scroll_materialized = false;
  std::vector<std::vector<row_value>> scroll_rows;
  std::int64_t scroll_start = 0;  // first row of the current rowset (1-based); 0 before the first
  // the current rowset: the number of its first row in the result set (from 1), how many rows
  // it has, and, for a forward-only cursor whose rows may be changed through it, their values
  // as fetched (a scrollable cursor has them in scroll_rows)
  std::int64_t rowset_first = 0;
  std::int64_t rowset_rows = 0;
  std::vector<std::vector<row_value>> rowset_values;
  // rows changed through the cursor, by row number: SQL_ROW_UPDATED, SQL_ROW_DELETED or
  // SQL_ROW_ADDED, reported when a scrollable cursor fetches them again
  std::unordered_map<std::int64_t, SQLUSMALLINT> row_marks;
  // What positioned updates know of the result set, found on first use and dropped with the
  // cursor: the one table its rows come from and, row by row, each row's address there and
  // its values when the driver read that address.
  struct positioned_row {
    std::string table_oid, ctid;
    std::vector<row_value> values;
    bool gone = false;  // deleted through the cursor
  };
  struct positioned_rows {
    std::string table;        // quoted name
    std::string alias;        // quoted, or empty
    std::string select_list;  // as the statement wrote it
    std::string table_oid;
    std::vector<std::string> column_names;  // quoted; empty for a column not of the table
    std::vector<positioned_row> rows;
  };
  std::optional<positioned_rows> positioned;
  // a positioned operation waiting for data-at-execution values: which one, and its row
  std::int32_t dae_operation = 0;
  std::int64_t dae_row_number = 0;
  // the query timeout expired during the execution and cancelled it
  bool query_timed_out = false;
  // set while a call of the statement reads the statement's own reply from the server
  // (SQLCancel looks at it unlocked)
  std::atomic<bool> executing{false};
  // SQLCancel's requests, counted. Each call of the statement notes the count when it starts,
  // before it waits for the session (cancel_mark, kept under the session lock): a request made
  // since is one for that call, which stops at its next look. The count when data at
  // execution began to be asked for tells SQLPutData and SQLParamData the same of the sequence.
  std::atomic<std::uint32_t> cancel_requests{0};
  // SQLCancel stopped the statement's query on the server: what is left of its reply is the
  // cancel's error, and the next fetch stops at once (even in a later call)
  std::atomic<bool> query_cancelled{false};
  std::uint32_t cancel_mark = 0;
  std::uint32_t dae_cancel_mark = 0;

  handle_mutex entry_mutex;

  my_statement() : handle_header(MY_STATEMENT_HANDLE) {}
  ~my_statement();
};

struct my_connection : handle_header {
  my_environment* environment = nullptr;
  std::vector<std::unique_ptr<my_statement>> statements;    // newest last
  std::vector<std::unique_ptr<my_descriptor>> descriptors;  // explicit descriptors
  std::int32_t odbc_version = SQL_OV_ODBC3;
  std::int32_t connected = 0;

  // settings from odbc.ini and the connection string
  connection_settings settings;

  // connect state
  std::int32_t connect_failed = 0;
  std::int32_t connect_in_progress = 0;
  my_string_ptr connected_database, connected_user;

  // the protocol engine: transport, protocol flags, converters, result cache. The engine
  // attaches it (with its own deleter) when the connection is allocated; the core never looks
  // inside.
  std::unique_ptr<protocol_state, void (*)(protocol_state*)> pg{nullptr, nullptr};

  // logging
  log_sink log;  // where the lines of the connection and its children go

  // connection attributes
  std::int32_t autocommit = SQL_AUTOCOMMIT_ON;
  std::int32_t access_mode = 0;
  std::int32_t login_timeout = 0;
  std::int32_t txn_isolation = SQL_TXN_READ_COMMITTED;  // the server's default
  std::int32_t packet_size = 0;
  std::int32_t connection_timeout_attr = 0;
  std::int32_t ansi_app_cleared = 0;
  std::int32_t metadata_id = 0;
  std::int32_t auto_ipd = 0;
  std::int32_t wchar_type = 1;  // attribute 1061
  SQLPOINTER quiet_mode = nullptr;
  stmt_attributes stmt_defaults;

  std::int32_t next_statement_id = 0;
  std::int32_t double_digits = 7;
  std::int32_t real_digits = 7;

  // transactions
  std::int32_t past_first_connect = 0;

  // the handle of the entry point now running on this connection: server messages that belong
  // to no statement's reply (the driver's own BEGIN, COMMIT, SET ...) are posted there. Set for
  // the duration of one entry point only.
  handle_header* report_target = nullptr;

  // the private session that describes statements before they run: opened by the first
  // describe, kept until the connection disconnects or is freed (describe.cpp)
  struct describe_session;
  struct describe_session_release {
    void operator()(describe_session* session) const;
  };
  std::unique_ptr<describe_session, describe_session_release> describer;

  std::mutex children_mutex;
  handle_mutex entry_mutex;
  // Serialises all use of the connection's protocol session by any of its handles: the wire,
  // the result cache, the reply being streamed and the rows statements have set aside. Taken
  // after a statement's or the connection's entry lock, never before one; SQLCancel does not
  // take it.
  handle_mutex session_mutex;

  my_connection();
  ~my_connection();
};

// Whether SQLCancel was called on the statement since its running call started (one relaxed
// load: the request carries no data with it).
inline bool cancel_requested(const my_statement& stmt) {
  return stmt.cancel_requests.load(std::memory_order_relaxed) != stmt.cancel_mark;
}
// The same, the request then taken as answered: the rest of the call goes on as usual.
inline bool take_cancel_request(my_statement& stmt) {
  const std::uint32_t now = stmt.cancel_requests.load(std::memory_order_relaxed);
  if (now == stmt.cancel_mark) return false;
  stmt.cancel_mark = now;
  return true;
}

// --- lifetime -------------------------------------------------------------------------------
my_environment* new_environment();
void release_environment(my_environment* env);
my_connection* new_connection(my_environment* env, std::int32_t odbc_version);
void release_connection(my_connection* conn);
my_statement* new_statement(my_connection* conn);
void release_statement(my_statement* stmt);
my_descriptor* new_descriptor(my_connection* conn, int implicit, int is_application,
                              my_statement* owner);
void release_descriptor(my_descriptor* desc);
// The bookmark column's record: 4-byte integers, or variable-length bookmarks.
desc_field my_fixed_bookmark_field();
desc_field my_var_bookmark_field();
void my_reset_connection_attr(my_connection* conn);

// --- lookups --------------------------------------------------------------------------------
my_connection* extract_connection(const void* handle);
my_environment* extract_environment(const void* handle);

// Holds the connection's session lock (none for a null connection).
inline std::unique_lock<handle_mutex> lock_session(my_connection* conn) {
  return conn != nullptr ? std::unique_lock<handle_mutex>(conn->session_mutex) : std::unique_lock<handle_mutex>();
}

// The handle that receives a connection's server messages outside any statement's reply: the
// running entry point's handle, else the connection itself.
handle_header* report_handle(my_connection* conn);

// Makes `h` the connection's report target while an entry point runs; clears it on exit.
class report_scope {
 public:
  report_scope(my_connection* conn, handle_header* h) : conn_(conn) {
    if (conn_ != nullptr) conn_->report_target = h;
  }
  ~report_scope() {
    if (conn_ != nullptr) conn_->report_target = nullptr;
  }
  report_scope(const report_scope&) = delete;
  report_scope& operator=(const report_scope&) = delete;

 private:
  my_connection* conn_;
};

void ignore_sigpipe();
