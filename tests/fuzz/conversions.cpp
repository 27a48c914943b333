// The conversions of a stored column value (text as the server sends it) to the application's
// C types, called as SQLGetData calls them, several times for the pieces of one value. The
// input's first bytes pick the column's type, the C type, the buffer length and whether the
// value is NULL; the rest is the value's text.
//
// Properties: nothing is written outside the application's buffer (each buffer is allocated at
// exactly its size, so the sanitizer sees a byte past it); the return code is one SQLGetData
// may return; an error posts a diagnostic; a fixed-size value is reported with its size.
#include <memory>
#include <string>

#include "diag.h"
#include "fuzz_targets.h"
#include "handles.h"
#include "my_data.h"
#include "protocol_state.h"

namespace {

struct column_type {
  std::int32_t oid;
  std::int32_t concise;
};

constexpr column_type column_types[] = {
    {25, SQL_LONGVARCHAR}, {1043, SQL_VARCHAR},    {18, SQL_CHAR},        {16, SQL_BIT},
    {21, SQL_SMALLINT},    {23, SQL_INTEGER},      {20, SQL_BIGINT},      {700, SQL_REAL},
    {701, SQL_DOUBLE},     {1700, SQL_NUMERIC},    {1082, SQL_TYPE_DATE}, {1083, SQL_TYPE_TIME},
    {1266, SQL_TYPE_TIME}, {1114, SQL_TYPE_TIMESTAMP}, {1184, SQL_TYPE_TIMESTAMP},
    {1186, SQL_INTERVAL_DAY_TO_SECOND}, {2950, SQL_GUID}, {17, SQL_LONGVARBINARY},
};

// A C type and the size of its buffer: 0 for the types whose buffer length the application
// gives (character, wide and binary data).
struct c_type {
  SQLSMALLINT type;
  std::size_t fixed;
};

constexpr c_type c_types[] = {
    {SQL_C_CHAR, 0},
    {SQL_C_WCHAR, 0},
    {SQL_C_BINARY, 0},
    {SQL_C_BIT, 1},
    {SQL_C_STINYINT, 1},
    {SQL_C_UTINYINT, 1},
    {SQL_C_SSHORT, 2},
    {SQL_C_USHORT, 2},
    {SQL_C_SLONG, 4},
    {SQL_C_ULONG, 4},
    {SQL_C_SBIGINT, 8},
    {SQL_C_UBIGINT, 8},
    {SQL_C_FLOAT, 4},
    {SQL_C_DOUBLE, 8},
    {SQL_C_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
    {SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
    {SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
    {SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
    {SQL_C_GUID, sizeof(SQLGUID)},
    {SQL_C_INTERVAL_DAY_TO_SECOND, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, sizeof(SQL_INTERVAL_STRUCT)},
};

struct statement_session {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  my_statement* stmt = new_statement(conn);
  ~statement_session() { release_environment(env); }
};

}  // namespace

int fuzz_conversions(const std::uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const column_type column = column_types[in.byte() % std::size(column_types)];
  const c_type target = c_types[in.byte() % std::size(c_types)];
  const SQLLEN buffer_length = in.byte();
  const bool is_null = (in.byte() & 1) != 0;
  const std::string_view text = in.rest();

  statement_session s;
  s.stmt->ird->records.resize(1);
  desc_field& rec = s.stmt->ird->records[0];
  rec.mysql_type = column.oid;
  rec.concise_type = column.concise;
  rec.type = column.concise;
  rec.storage.data_type = 1;
  rec.storage.isnull = is_null;
  rec.storage.value = text;
  rec.storage.alloc_length = static_cast<std::int64_t>(text.size());

  const std::size_t room = target.fixed != 0 ? target.fixed : static_cast<std::size_t>(buffer_length);
  const auto buffer = std::make_unique<unsigned char[]>(room);
  for (int piece = 0; piece < 4; ++piece) {
    clear_errors(s.stmt);
    SQLLEN indicator = 0;
    const SQLRETURN rc = my_get_data(s.stmt, 1, target.type, buffer.get(), buffer_length, &indicator, nullptr);
    require(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR || rc == SQL_NO_DATA,
            "SQLGetData returns a code it may return");
    if (rc == SQL_ERROR) require(get_msg_count(s.stmt) > 0, "an error posts a diagnostic");
    if (rc == SQL_NO_DATA || rc == SQL_ERROR) break;
    if (is_null) {
      require(indicator == SQL_NULL_DATA, "a NULL value is reported as NULL");
    } else if (target.fixed != 0) {
      require(indicator == static_cast<SQLLEN>(target.fixed), "a fixed-size value is reported with its size");
    } else {
      require(indicator >= 0 || indicator == SQL_NO_TOTAL, "a length is a length");
    }
  }
  return 0;
}
