/*
 * Implements the statement entry points that describe result columns, fetch, bind columns and read
 * column data. Each takes the statement's entry lock through with_handle and traces its arguments.
 * It refuses the arguments it can check on its own, then hands the work to result_column_count,
 * describe_column, column_attribute, my_fetch or get_column_data. The fetch entries hold a
 * result_wait object for as long as my_fetch runs. bind_col_entry stores the application's buffers
 * in the ARD records that later fetches fill, and copies sizes from the IRD once the result has
 * been described.
 */
#include "results_api.h"

#include <algorithm>

#include "describe.h"
#include "descriptor.h"
#include "diag.h"
#include "entry.h"
#include "fetch.h"
#include "my_data.h"
#include "postgres_stmt.h"
#include "trace.h"

// --- column description -----------------------------------------------------------------------

SQLRETURN num_result_cols(SQLHSTMT handle, SQLSMALLINT* column_count) {
  const char* name = "SQLNumResultCols";
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY,
          "SQLNumResultCols: statement_handle=%p, column_count=%p, sql_type=%d, prepared_sql=%p, "
          "prepared=%d, described=%d, internal=%p",
          handle, static_cast<void*>(column_count), st.sql_type,
          static_cast<const void*>(st.sql_text.get()), st.prepared, st.ird->described,
          static_cast<void*>(nullptr));
    return traced_body(st, name, [&]() -> SQLRETURN { return result_column_count(st, column_count); });
  });
}

SQLRETURN describe_col(SQLHSTMT handle, SQLUSMALLINT column, void* column_name,
                       SQLSMALLINT buffer_length, SQLSMALLINT* name_length, SQLSMALLINT* data_type,
                       SQLULEN* size, SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable,
                       text_form form) {
  // The name chosen by form is what the traces and describe_column report.
  const char* name = name_for_form(form, "SQLDescribeCol", "SQLDescribeColW");
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY,
          "%s: statement_handle=%p, column_number=%d, column_name=%p, buffer_length=%d, "
          "name_length=%p, data_type=%p, column_size=%p, decimal_digits=%p, nullable=%p",
          name, handle, static_cast<int>(column), column_name, static_cast<int>(buffer_length),
          static_cast<void*>(name_length), static_cast<void*>(data_type), static_cast<void*>(size),
          static_cast<void*>(decimal_digits), static_cast<void*>(nullable));
    return traced_body(st, name, [&]() -> SQLRETURN {
      // A negative buffer length is refused with HY090 before the column number is looked at.
      if (buffer_length < 0) {
        post_c_error(&st, "HY090", 0, nullptr);
        return SQL_ERROR;
      }
      return describe_column(st, name, column, column_name, buffer_length, name_length, data_type,
                             size, decimal_digits, nullable, form);
    });
  });
}

SQLRETURN col_attribute(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field,
                        SQLPOINTER character_attribute, SQLSMALLINT buffer_length,
                        SQLSMALLINT* string_length, SQLLEN* numeric_attribute, text_form form,
                        bool odbc2) {
  // odbc2 picks the ODBC 2 entry names and is also passed on to column_attribute.
  const char* name = odbc2 ? name_for_form(form, "SQLColAttributes", "SQLColAttributesW")
                           : name_for_form(form, "SQLColAttribute", "SQLColAttributeW");
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY,
          "%s: statement_handle=%p, column_number=%d, field_identifier=%d, character_attribute=%p, "
          "buffer_length=%d, string_length=%p, numeric_attribute=%p",
          name, handle, static_cast<int>(column), static_cast<int>(field), character_attribute,
          static_cast<int>(buffer_length), static_cast<void*>(string_length),
          static_cast<void*>(numeric_attribute));
    return traced_body(st, name, [&]() -> SQLRETURN { return column_attribute(st, name, column, field, character_attribute, buffer_length,
                                                                      string_length, numeric_attribute, form, odbc2); });
  });
}

// --- fetch and bound columns ------------------------------------------------------------------

SQLRETURN fetch_entry(SQLHSTMT handle) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLFetch: statement_handle=%p", handle);
    result_wait bounded(&stmt);
    SQLRETURN rc = my_fetch(&stmt, SQL_FETCH_NEXT, 0);
    trace(&stmt, LOG_EXIT, "SQLFetch: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN fetch_scroll_entry(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLFetchScroll: statement_handle=%p, fetch_orientation=%d, fetch_offset=%d",
          handle, static_cast<int>(orientation), static_cast<int>(offset));
    result_wait bounded(&stmt);
    SQLRETURN rc = my_fetch(&stmt, orientation, offset);
    trace(&stmt, LOG_EXIT, "SQLFetchScroll: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN extended_fetch_entry(SQLHSTMT handle, SQLUSMALLINT fetch_type, SQLLEN irow, SQLULEN* pcrow,
                               SQLUSMALLINT* row_status) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLExtendedFetch: statement_handle=%p, f_fetch_type=%d, irow=%d, pcrow=%p, rgf_row_status=%p",
          handle, static_cast<int>(fetch_type), static_cast<int>(irow), static_cast<void*>(pcrow),
          static_cast<void*>(row_status));
    SQLRETURN rc = SQL_ERROR;
    {
      result_wait bounded(&stmt);
      my_descriptor* ird = stmt.ird;
      my_descriptor* ard = stmt.ard;
      // SQLExtendedFetch reports through pcrow and row_status and fetches rowset_size rows. So the
      // IRD pointers and the ARD array size are swapped in for this one call and restored
      // afterwards, which leaves the values the application set for SQLFetchScroll in place.
      SQLULEN* saved_processed = ird->rows_processed_ptr;
      SQLUSMALLINT* saved_status = ird->array_status_ptr;
      SQLULEN saved_size = ard->array_size;
      ird->rows_processed_ptr = pcrow;
      ird->array_status_ptr = row_status;
      // A rowset size of 0 is treated as one row.
      ard->array_size = stmt.attrs.rowset_size == 0 ? 1 : stmt.attrs.rowset_size;
      rc = my_fetch(&stmt, static_cast<SQLSMALLINT>(fetch_type), irow);
      ird->rows_processed_ptr = saved_processed;
      ird->array_status_ptr = saved_status;
      ard->array_size = saved_size;
    }
    trace(&stmt, LOG_EXIT, "SQLExtendedFetch: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN bind_col_entry(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT target_type, SQLPOINTER value,
                         SQLLEN buffer_length, SQLLEN* indicator) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) -> SQLRETURN {
    trace(&stmt, LOG_ENTRY,
          "SQLBindCol: statement_handle=%p, column_number=%d, target_type = %d, value=%p, buffer_len=%d, ind_ptr=%p",
          handle, static_cast<int>(column), static_cast<int>(target_type), value, static_cast<int>(buffer_length),
          static_cast<void*>(indicator));
    my_descriptor* ard = stmt.ard;
    // Unbinding.
    if (value == nullptr && indicator == nullptr) {
      // Column 0 is the bookmark; unbinding it clears its three pointers and nothing else.
      if (column == 0) {
        ard->bookmark.data_ptr = nullptr;
        ard->bookmark.indicator_ptr = nullptr;
        ard->bookmark.octet_length_ptr = nullptr;
        return SQL_SUCCESS;
      }
      // A column beyond the ARD's records was never bound, so there is nothing to clear and
      // success is returned.
      if (column > ard->count()) return SQL_SUCCESS;
      desc_field& r = ard->records[column - 1u];
      r.data_ptr = nullptr;
      r.indicator_ptr = nullptr;
      r.octet_length_ptr = nullptr;
      // Unbinding the last record trims the ARD back past every trailing record that has no
      // pointers. For example, with records 1 to 5 and only 1 and 2 bound, unbinding 5 leaves a
      // count of 2.
      if (column == ard->count()) {
        std::int32_t keep = ard->count();
        while (keep > 0) {
          const desc_field& k = ard->records[static_cast<std::size_t>(keep - 1)];
          if (k.data_ptr != nullptr || k.indicator_ptr != nullptr || k.octet_length_ptr != nullptr) break;
          --keep;
        }
        contract_desc(ard, keep);
      }
      return SQL_SUCCESS;
    }
    if (buffer_length < 0) {
      post_c_error(&stmt, "HY090", 0, nullptr);
      return SQL_ERROR;
    }
    if (column == 0) {
      // The bookmark takes only a variable bookmark or a 64-bit unsigned C type; any other type is
      // 07006.
      if (target_type != SQL_C_VARBOOKMARK && target_type != SQL_C_UBIGINT) {
        trace(&stmt, LOG_ERROR, "SQLBindCol: invalid bookmark type");
        post_c_error(&stmt, "07006", 0, nullptr);
        return SQL_ERROR;
      }
      ard->bookmark.concise_type = target_type;
      ard->bookmark.data_ptr = value;
      ard->bookmark.indicator_ptr = indicator;
      // The one indicator pointer serves as both the length and the indicator pointer, as it does
      // for ordinary columns below.
      ard->bookmark.octet_length_ptr = indicator;
      ard->bookmark.octet_length = buffer_length;
      ard->bookmark.storage.data_type = 4;
      return SQL_SUCCESS;
    }
    // SQL_C_DEFAULT passes this check and is resolved to a real C type further down.
    if (!my_c_type_check(target_type) && target_type != SQL_C_DEFAULT) {
      post_c_error(&stmt, "HY003", 0, nullptr);
      return SQL_ERROR;
    }
    // Both descriptors grow to at least the column number, so the IRD record read below exists
    // even before execution. An IRD that already has more records keeps its larger count.
    if (expand_desc(ard, column) == 0 || expand_desc(stmt.ird, std::max<std::int32_t>(stmt.ird->count(), column)) == 0) {
      post_c_error(&stmt, "HY001", 0, "failed expanding descriptor");
      return SQL_ERROR;
    }
    SQLSMALLINT type = target_type;
    if (type == SQL_C_DEFAULT) {
      if (stmt.ird->described == 0) post_c_error(&stmt, "HY000", 0, "No prepared sql");
      // The IRD record's concise type decides the C type through my_map_default.
      type = static_cast<SQLSMALLINT>(my_map_default(stmt.ird->records[column - 1u].concise_type, 1));
    }
    desc_field& r = ard->records[column - 1u];
    r.concise_type = type;
    r.octet_length = buffer_length;
    // length and octet_length start from the buffer size. If my_update_desc_type fails, the record
    // keeps the new type and sizes but its old pointers.
    r.length = static_cast<SQLULEN>(buffer_length);
    if (my_update_desc_type(&stmt, r, 0) != 0) return SQL_ERROR;
    r.target_type = type;
    r.data_ptr = value;
    r.indicator_ptr = indicator;
    r.octet_length_ptr = indicator;
    // A described column lends its sizes; before execution the type's defaults stay.
    const desc_field& col = stmt.ird->records[column - 1u];
    // Records past visible_count, such as those the expansion above added, keep the sizes set for
    // the type as well.
    if (stmt.ird->described != 0 && static_cast<std::int32_t>(column) <= stmt.ird->visible_count) {
      r.length = col.length;
      r.precision = col.precision;
      r.scale = col.scale;
      r.datetime_interval_precision = col.datetime_interval_precision;
    }
    // A record that fails the consistency checks returns SQL_ERROR with its pointers already
    // stored.
    return my_perform_consistency_checks(&stmt, r) == 0 ? SQL_SUCCESS : SQL_ERROR;
  });
}

// --- SQLGetData -----------------------------------------------------------------------------------

SQLRETURN get_data_entry(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT target_type,
                         SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY,
          "SQLGetData: statement_handle=%p, column_number=%d, target_type=%d, target_value=%p, "
          "buffer_length=%d, strlen_or_ind = %p",
          static_cast<void*>(&st), static_cast<int>(column), static_cast<int>(target_type), target,
          static_cast<int>(buffer_length), static_cast<void*>(indicator));
    SQLRETURN rc = SQL_ERROR;
    // A null target gives HY009 and a negative length gives HY090, checked in that order. Both
    // leave rc at SQL_ERROR and still trace the exit.
    if (target == nullptr)
      post_c_error(&st, "HY009", 0, nullptr);
    else if (buffer_length < 0)
      post_c_error(&st, "HY090", 0, nullptr);
    else  // reads the fetched row only: a cancel has nothing to stop in it
      rc = get_column_data(st, column, target_type, target, buffer_length, indicator);
    trace(&st, LOG_EXIT, "SQLGetData: return value=%d", static_cast<int>(rc));
    return rc;
  });
}
