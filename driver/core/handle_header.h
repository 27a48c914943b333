// The tags of the four handle records and the header they all begin with: all that diagnostics
// and logging need of a handle, without the records themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "diag_record.h"

struct log_sink;

enum handle_tag : std::int32_t {
  MY_ENVIRONMENT_HANDLE = 0x5A50,
  MY_CONNECTION_HANDLE = 0x5A51,
  MY_STATEMENT_HANDLE = 0x5A52,
  MY_DESCRIPTOR_HANDLE = 0x5A53,
};

// Fields every handle starts with; diagnostics and logging work on any handle through it.
struct handle_header {
  std::int32_t type;
  std::vector<diag_record> errors;
  std::int32_t error_cursor = 0;  // records already returned by SQLError
  std::int32_t log_flags = 0;     // 0: nothing is logged for this handle
  const log_sink* sink = nullptr;  // where its lines go; none for environments
  // The row (of a rowset or a parameter array, from 1) the records posted now belong to;
  // -1 (SQL_NO_ROW_NUMBER) when they belong to none.
  std::int64_t diag_row = -1;

  explicit handle_header(std::int32_t tag) : type(tag) {}
  handle_header(const handle_header&) = delete;
  handle_header& operator=(const handle_header&) = delete;
  ~handle_header() { type = 0; }  // a stale pointer no longer looks like a live handle
};
