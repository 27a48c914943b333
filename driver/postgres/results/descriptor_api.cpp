// The descriptor entry points: reading and writing single fields and whole records, and copying
// one descriptor into another.
#include "descriptor_api.h"

#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "describe.h"
#include "descriptor.h"
#include "diag.h"
#include "entry.h"
#include "handle_registry.h"
#include "handles.h"
#include "my_string.h"
#include "text_answer.h"
#include "trace.h"

namespace {

// What a descriptor is for, worked out from the statement it serves.
enum class desc_role { none, ard, apd, ird, ipd };

// A descriptor with no statement has no role. An application descriptor is the ARD or APD only
// while its statement points at it, and otherwise has no role. An implementation descriptor is the
// IRD when the statement's ird is this descriptor, and in every other case it counts as the IPD.
desc_role role_of(const my_descriptor& d) {
  const my_statement* st = d.bound_statement;
  if (st == nullptr) return desc_role::none;
  if (d.is_application != 0)
    return st->ard == &d ? desc_role::ard : st->apd == &d ? desc_role::apd : desc_role::none;
  return st->ird == &d ? desc_role::ird : desc_role::ipd;
}

// Used only for trace lines about implementation descriptors, so any role other than IRD is
// printed as "IPD".
const char* role_name(desc_role role) { return role == desc_role::ird ? "IRD" : "IPD"; }

// Posts `state` on the handle, with the given text or the default text when it is null. It always
// returns SQL_ERROR, so callers can write `return fail(...)`.
SQLRETURN fail(handle_header* h, diag_state state, const char* text = nullptr) {
  if (text != nullptr)
    post_c_error(h, state, 0, "%s", text);
  else
    post_c_error(h, state, 0, nullptr);
  return SQL_ERROR;
}

// Copies the diagnostic records from index `first` on (1-based) of `from` onto `to`.
void copy_new_diagnostics(const handle_header* from, handle_header* to, int first) {
  // The record count is read again on every pass. Callers pass the count from before a call plus
  // one, so only the records that call added are copied, not older ones already on the statement.
  for (int i = first; i <= get_msg_count(from); ++i)
    duplicate_err_msg(to, *get_msg_record(from, i));
}

// An implementation descriptor describes its statement's columns or parameters before it is
// read, when the statement has been prepared but not yet described.
SQLRETURN bring_up_to_date(my_descriptor& d) {
  // Application descriptors, and descriptors with no statement, are never described.
  my_statement* st = d.bound_statement;
  if (d.is_application != 0 || st == nullptr) return SQL_SUCCESS;
  const desc_role role = role_of(d);
  // Takes the statement's entry lock and then the connection's session lock. look_up_nullability
  // and take_snapshot take them in the same order.
  std::lock_guard statement_lock(st->entry_mutex);
  auto session = lock_session(st->connection);
  // A statement with no SQL text has nothing prepared, so there is nothing to describe.
  if (!st->sql_text) return SQL_SUCCESS;
  if (role == desc_role::ird) {
    // After execution the IRD already holds the result's columns. The described flag stops a
    // second describe.
    if (st->executed != 0 || d.described != 0) return SQL_SUCCESS;
    trace(&d, LOG_DETAIL, "describing a %s descriptor", role_name(role));
    // The describe posts its diagnostics on the statement. The count taken here lets only the new
    // records be copied onto the descriptor, which is the handle the application reads them from.
    const int before = get_msg_count(st);
    if (describe_if_needed(st) != SQL_SUCCESS) {
      trace(&d, LOG_ERROR, "failed describing statement");
      copy_new_diagnostics(st, &d, before + 1);
      return SQL_ERROR;
    }
  } else if (st->params_described == 0 && d.count() == 0) {
    trace(&d, LOG_DETAIL, "describing a %s descriptor", role_name(role));
    describe_params(st);
  }
  return SQL_SUCCESS;
}

// Nullability of result columns is looked up only when it is read (resolve_nullability).
void look_up_nullability(my_descriptor& d) {
  // Only the IRD has result columns whose nullability can be looked up. The lookup may ask the
  // catalog on the private session, so it runs only when SQL_DESC_NULLABLE is read.
  my_statement* st = d.bound_statement;
  if (st == nullptr || role_of(d) != desc_role::ird) return;
  std::lock_guard statement_lock(st->entry_mutex);
  auto session = lock_session(st->connection);
  resolve_nullability(st);
}

// --- field identifiers ----------------------------------------------------------------------

bool is_header_field(SQLSMALLINT field) {
  // These seven identifiers take the header path in both reading and writing. Every other
  // identifier is treated as a record field.
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_COUNT:
    case SQL_DESC_ROWS_PROCESSED_PTR:
    case SQL_DESC_ALLOC_TYPE: return true;
    default: return false;
  }
}

using field_value =
    std::variant<SQLSMALLINT, SQLINTEGER, SQLLEN, SQLULEN, SQLPOINTER, const my_string*>;

// Covers exactly the identifiers is_header_field accepts, so callers that checked is_header_field
// can dereference the result. BIND_TYPE is answered as a 32-bit SQLINTEGER, and ALLOC_TYPE is
// worked out from the implicit flag.
std::optional<field_value> header_value(const my_descriptor& d, SQLSMALLINT field) {
  switch (field) {
    case SQL_DESC_ARRAY_SIZE: return field_value(d.array_size);
    case SQL_DESC_ARRAY_STATUS_PTR: return field_value(static_cast<SQLPOINTER>(d.array_status_ptr));
    case SQL_DESC_BIND_OFFSET_PTR: return field_value(static_cast<SQLPOINTER>(d.bind_offset_ptr));
    case SQL_DESC_ROWS_PROCESSED_PTR:
      return field_value(static_cast<SQLPOINTER>(d.rows_processed_ptr));
    case SQL_DESC_BIND_TYPE: return field_value(static_cast<SQLINTEGER>(d.bind_type));
    case SQL_DESC_COUNT: return field_value(static_cast<SQLSMALLINT>(get_field_count(&d)));
    case SQL_DESC_ALLOC_TYPE:
      return field_value(
          static_cast<SQLSMALLINT>(d.implicit != 0 ? SQL_DESC_ALLOC_AUTO : SQL_DESC_ALLOC_USER));
    default: return std::nullopt;
  }
}

// The variant alternative chosen for each field fixes the width write_value answers with.
// SQLSMALLINT fields are written as two bytes, SQLINTEGER fields as four, length fields at SQLLEN
// or SQLULEN width, and pointers as pointers. An unknown identifier gives nullopt, which becomes
// HY091.
std::optional<field_value> record_value(const desc_field& r, SQLSMALLINT field) {
  auto small = [](std::int32_t v) { return field_value(static_cast<SQLSMALLINT>(v)); };
  auto integer = [](std::int32_t v) { return field_value(static_cast<SQLINTEGER>(v)); };
  auto text = [](const my_string_ptr& s) {
    return field_value(static_cast<const my_string*>(s.get()));
  };
  switch (field) {
    case SQL_DESC_CONCISE_TYPE: return small(r.concise_type);
    case SQL_DESC_UNSIGNED: return small(r.unsigned_);
    case SQL_DESC_FIXED_PREC_SCALE: return small(r.fixed_prec_scale);
    case SQL_DESC_UPDATABLE: return small(r.updatable);
    case SQL_DESC_SEARCHABLE: return small(r.searchable);
    case SQL_DESC_PARAMETER_TYPE: return small(r.param_type);
    case SQL_DESC_ROWVER: return small(r.rowver);
    case SQL_DESC_TYPE: return small(r.type);
    case SQL_DESC_PRECISION: return small(r.precision);
    case SQL_DESC_SCALE: return small(r.scale);
    case SQL_DESC_DATETIME_INTERVAL_CODE: return small(r.datetime_interval_code);
    case SQL_DESC_NULLABLE: return small(r.nullable);
    // Worked out from whether a name is present, not from the unnamed flag that set_record_field
    // keeps.
    case SQL_DESC_UNNAMED: return small(r.name ? SQL_NAMED : SQL_UNNAMED);
    case SQL_DESC_AUTO_UNIQUE_VALUE: return integer(r.auto_unique_value);
    case SQL_DESC_CASE_SENSITIVE: return integer(r.case_sensitive);
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: return integer(r.datetime_interval_precision);
    case SQL_DESC_NUM_PREC_RADIX: return integer(r.num_prec_radix);
    case SQL_DESC_DISPLAY_SIZE: return field_value(r.display_size);
    case SQL_DESC_OCTET_LENGTH: return field_value(r.octet_length);
    case SQL_DESC_LENGTH: return field_value(r.length);
    case SQL_DESC_DATA_PTR: return field_value(r.data_ptr);
    case SQL_DESC_INDICATOR_PTR: return field_value(static_cast<SQLPOINTER>(r.indicator_ptr));
    case SQL_DESC_OCTET_LENGTH_PTR: return field_value(static_cast<SQLPOINTER>(r.octet_length_ptr));
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL: return text(r.name);
    case SQL_DESC_TABLE_NAME: return text(r.table_name);
    case SQL_DESC_TYPE_NAME: return text(r.type_name);
    case SQL_DESC_SCHEMA_NAME: return text(r.schema_name);
    case SQL_DESC_CATALOG_NAME: return text(r.catalog_name);
    // With no base column name recorded, the column's own name is reported.
    // SQL_DESC_BASE_TABLE_NAME falls back to the table name in the same way.
    case SQL_DESC_BASE_COLUMN_NAME: return text(r.base_column_name ? r.base_column_name : r.name);
    case SQL_DESC_BASE_TABLE_NAME:
      return text(r.base_table_name ? r.base_table_name : r.table_name);
    case SQL_DESC_LITERAL_PREFIX: return text(r.literal_prefix);
    case SQL_DESC_LITERAL_SUFFIX: return text(r.literal_suffix);
    case SQL_DESC_LOCAL_TYPE_NAME: return text(r.local_type_name);
    default: return std::nullopt;
  }
}

// Chooses the record a read addresses: SQL_SUCCESS with *out set, SQL_NO_DATA past the last
// record, or SQL_ERROR with 07009.
SQLRETURN record_for_read(my_descriptor& d, SQLSMALLINT rec, desc_field& holder, desc_field*& out) {
  // Record 0 is the bookmark. Parameter descriptors have none and give 07009. For the IRD it is
  // built into the caller's `holder` from the statement's use_bookmarks: off gives 07009, variable
  // gives the variable bookmark record, and any other value gives the fixed one. ARDs and
  // role-less descriptors use their stored bookmark.
  const desc_role role = role_of(d);
  if (rec < 0) return fail(&d, "07009");
  if (rec == 0) {
    if (role == desc_role::apd || role == desc_role::ipd) return fail(&d, "07009");
    if (role == desc_role::ird) {
      const SQLULEN bookmarks = d.bound_statement->attrs.use_bookmarks;
      if (bookmarks == SQL_UB_OFF) return fail(&d, "07009");
      holder = bookmarks == SQL_UB_VARIABLE ? my_var_bookmark_field() : my_fixed_bookmark_field();
      out = &holder;
      return SQL_SUCCESS;
    }
    out = &d.bookmark;
    return SQL_SUCCESS;
  }
  // Example: with 3 records, rec 4 gives SQL_NO_DATA and rec 2 gives records[1].
  if (rec > get_field_count(&d)) return SQL_NO_DATA;
  out = &d.records[static_cast<std::size_t>(rec - 1)];
  return SQL_SUCCESS;
}

// Chooses (and creates when needed) the record a write addresses, or fails with 07009/HY001.
SQLRETURN record_for_write(my_descriptor& d, SQLSMALLINT rec, desc_field*& out) {
  // Unlike reading, only the IPD refuses record 0 here.
  if (rec < 0) return fail(&d, "07009");
  if (rec == 0) {
    if (role_of(d) == desc_role::ipd) return fail(&d, "07009");
    out = &d.bookmark;
    return SQL_SUCCESS;
  }
  // Writing past the end grows the descriptor. With 2 records, rec 5 expands to 5 and addresses
  // records[4]. A zero from expand_desc means the growth failed.
  if (rec > d.count() && expand_desc(&d, rec) == 0)
    return fail(&d, "HY001", "failed expanding descriptor");
  out = &d.records[static_cast<std::size_t>(rec - 1)];
  return SQL_SUCCESS;
}

// Writes a text answer through the text rules, a number or pointer as exactly its own width.
SQLRETURN write_value(my_descriptor& d, const field_value& v, SQLPOINTER value,
                      SQLINTEGER buffer_length, SQLINTEGER* string_length, text_form form) {
  // std::visit dispatches on the stored alternative. Text goes through answer_text with lengths
  // counted in bytes, even for the wide form. Every other alternative goes to answer_number at its
  // own type.
  return std::visit(
      [&](auto n) -> SQLRETURN {
        if constexpr (std::is_same_v<decltype(n), const my_string*>)
          return answer_text(&d, *d.connection, n, value, buffer_length, string_length, form,
                             wide_count::bytes);
        else
          return answer_number(n, value, string_length);
      },
      v);
}

// --- writing fields -------------------------------------------------------------------------

SQLLEN number_of(SQLPOINTER value) { return reinterpret_cast<SQLLEN>(value); }

// The pointer-sized `value` carries either a number or a pointer, depending on the field.
SQLRETURN set_header_field(my_descriptor& d, SQLSMALLINT field, SQLPOINTER value) {
  const desc_role role = role_of(d);
  const bool application = d.is_application != 0;
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE:
      // ARRAY_SIZE, BIND_OFFSET_PTR and BIND_TYPE are accepted only on application descriptors.
      // ARRAY_STATUS_PTR and ROWS_PROCESSED_PTR below are accepted on any descriptor.
      if (!application) return fail(&d, "HY016");
      if (field == SQL_DESC_ARRAY_SIZE)
        d.array_size = static_cast<SQLULEN>(number_of(value));
      else if (field == SQL_DESC_BIND_OFFSET_PTR)
        d.bind_offset_ptr = static_cast<SQLULEN*>(value);
      else
        d.bind_type = static_cast<SQLULEN>(static_cast<SQLUINTEGER>(number_of(value)));
      return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
      d.array_status_ptr = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      d.rows_processed_ptr = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
      // Only the IRD refuses a new count. The value is narrowed to SQLSMALLINT before the sign
      // check.
      if (role == desc_role::ird) return fail(&d, "HY016");
      const SQLSMALLINT n = static_cast<SQLSMALLINT>(number_of(value));
      if (n < 0) return fail(&d, "07009");
      // A larger count expands the descriptor. An equal or smaller one contracts it: with 4
      // records, setting 2 calls contract_desc(2), and setting 0 empties it.
      if (n > d.count()) {
        if (expand_desc(&d, n) == 0) return fail(&d, "HY001", "failed expanding descriptor");
      } else {
        contract_desc(&d, n);
      }
      return SQL_SUCCESS;
    }
    default:  // SQL_DESC_ALLOC_TYPE is read-only
      return fail(&d, "HY091");
  }
}

// Record fields the IPD refuses, and fields every descriptor accepts without storing them.
bool refused_on_ipd(SQLSMALLINT field) {
  // set_desc_field answers HY091 for these fields on an IPD. On other descriptors they fall
  // through to set_record_field's default branch and are dropped.
  switch (field) {
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NULLABLE: return true;
    default: return false;
  }
}

// Accepted by set_desc_field on any descriptor except the IRD, then dropped by set_record_field's
// default branch. An identifier in none of the three lists gives HY091.
bool ignored_field(SQLSMALLINT field) {
  switch (field) {
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LABEL: return true;
    default: return false;
  }
}

// The fields set_record_field writes. Setting any of them clears the record's data pointer, except
// for the three deferred pointer fields.
bool stored_field(SQLSMALLINT field) {
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_TYPE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_ROWVER:
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_DATA_PTR:
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_NAME:
    case SQL_DESC_UNNAMED: return true;
    default: return false;
  }
}

// The buffer pointers. Setting them leaves the record's current binding in place.
bool deferred_field(SQLSMALLINT field) {
  return field == SQL_DESC_DATA_PTR || field == SQL_DESC_INDICATOR_PTR ||
         field == SQL_DESC_OCTET_LENGTH_PTR;
}

// Changes type fields through `set` and brings the others in line (`mode` of
// my_update_desc_type). A change the driver refuses leaves the record as it was before the
// call: every field the change touches, and the data pointer, which was `data`.
template <class Set>
SQLRETURN change_type(my_descriptor& d, desc_field& r, SQLPOINTER data, int mode, Set set) {
  // The copy is taken after set_record_field may already have cleared data_ptr. That is why the
  // pointer is restored separately from `data`.
  desc_field before;
  my_copy_desc(r, before);
  set(r);
  // A nonzero result from my_update_desc_type means the change was refused. On success the record
  // keeps whatever data pointer it had on entry, which is null when set_record_field cleared it.
  if (my_update_desc_type(&d, r, mode) == 0) return SQL_SUCCESS;
  my_copy_desc(before, r);
  r.data_ptr = data;
  return SQL_ERROR;
}

SQLRETURN set_record_field(my_descriptor& d, desc_field& r, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER buffer_length, text_form form) {
  const bool ipd = role_of(d) == desc_role::ipd;
  const SQLLEN n = number_of(value);
  // Kept so that a refused type change can restore the binding cleared just below.
  const SQLPOINTER bound = r.data_ptr;
  // Changing anything but the deferred fields unbinds the record.
  if (stored_field(field) && !deferred_field(field)) r.data_ptr = nullptr;
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      return change_type(d, r, bound, 0,
                         [&](desc_field& t) { t.concise_type = static_cast<SQLSMALLINT>(n); });
    case SQL_DESC_TYPE:
      return change_type(d, r, bound, 2,
                         [&](desc_field& t) { t.type = static_cast<SQLSMALLINT>(n); });
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      return change_type(d, r, bound, 1, [&](desc_field& t) {
        t.datetime_interval_code = static_cast<SQLSMALLINT>(n);
      });
    // These fields are stored directly, narrowed to the field's width, with no consistency check.
    case SQL_DESC_PRECISION: r.precision = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_SCALE: r.scale = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      r.datetime_interval_precision = static_cast<SQLINTEGER>(n);
      break;
    case SQL_DESC_NUM_PREC_RADIX: r.num_prec_radix = static_cast<SQLINTEGER>(n); break;
    case SQL_DESC_ROWVER: r.rowver = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_LENGTH: r.length = static_cast<SQLULEN>(n); break;
    case SQL_DESC_OCTET_LENGTH: r.octet_length = n; break;
    // On an IPD the pointer fields are accepted but not stored.
    case SQL_DESC_OCTET_LENGTH_PTR:
      if (!ipd) r.octet_length_ptr = static_cast<SQLLEN*>(value);
      break;
    case SQL_DESC_INDICATOR_PTR:
      if (!ipd) r.indicator_ptr = static_cast<SQLLEN*>(value);
      break;
    // On an IPD the data pointer is accepted and ignored. A non-null pointer on any other
    // descriptor runs the record's consistency checks, and a nonzero result gives SQL_ERROR.
    case SQL_DESC_DATA_PTR:
      if (ipd) break;
      r.data_ptr = value;
      // Unbinding (a null pointer) needs no consistent record.
      if (value == nullptr) break;
      return my_perform_consistency_checks(&d, r) == 0 ? SQL_SUCCESS : SQL_ERROR;
    // Only the IPD stores the parameter type. The three input and output kinds are the only values
    // allowed, and anything else gives HY105.
    case SQL_DESC_PARAMETER_TYPE:
      if (!ipd) break;
      if (n != SQL_PARAM_INPUT && n != SQL_PARAM_INPUT_OUTPUT && n != SQL_PARAM_OUTPUT)
        return fail(&d, "HY105");
      r.param_type = static_cast<std::int32_t>(n);
      break;
    // Only the IPD stores a name. The old name is cleared first, so a null value leaves the record
    // unnamed.
    case SQL_DESC_NAME:
      if (!ipd) break;
      r.name.reset();
      r.unnamed = 1;
      if (value != nullptr) {
        // A wide buffer length in bytes is halved to characters, so 20 bytes becomes 10 SQLWCHARs.
        // A negative length is passed on unchanged.
        r.name = form == text_form::wide
                     ? my_create_string_from_sstr(
                           static_cast<const SQLWCHAR*>(value),
                           buffer_length >= 0 ? buffer_length / 2 : buffer_length, d.connection)
                     : my_create_string_from_astr(static_cast<const SQLCHAR*>(value), buffer_length,
                                                  d.connection);
        // When the string cannot be made, the record stays cleared and unnamed.
        if (!r.name) return fail(&d, "HY001");
        r.unnamed = 0;
      }
      break;
    case SQL_DESC_UNNAMED:
      if (!ipd) break;
      // SQL_UNNAMED is the only value accepted here, and any other value gives HY092. A record
      // gets a name only through SQL_DESC_NAME.
      if (n != SQL_UNNAMED) return fail(&d, "HY092");
      r.name.reset();
      r.unnamed = 1;
      break;
    default:  // accepted and ignored
      break;
  }
  return SQL_SUCCESS;
}

// --- copying --------------------------------------------------------------------------------

my_string_ptr duplicate(const my_string_ptr& s) {
  // A null string stays null. Any other string gets its own new copy, so the two descriptors never
  // share text.
  return s ? my_string_duplicate(s.get()) : nullptr;
}

// Strings are deep-copied. target_type is taken from the source's concise type. The base names,
// rowver and the unnamed flag are not copied, so reading a copy's base names falls back to its
// name and table name.
desc_field copy_record(const desc_field& s) {
  desc_field t;
  t.auto_unique_value = s.auto_unique_value;
  t.name = duplicate(s.name);
  t.table_name = duplicate(s.table_name);
  t.schema_name = duplicate(s.schema_name);
  t.catalog_name = duplicate(s.catalog_name);
  t.case_sensitive = s.case_sensitive;
  t.concise_type = s.concise_type;
  t.target_type = s.concise_type;
  t.data_ptr = s.data_ptr;
  t.datetime_interval_code = s.datetime_interval_code;
  t.datetime_interval_precision = s.datetime_interval_precision;
  t.display_size = s.display_size;
  t.fixed_prec_scale = s.fixed_prec_scale;
  t.indicator_ptr = s.indicator_ptr;
  t.length = s.length;
  t.literal_prefix = duplicate(s.literal_prefix);
  t.literal_suffix = duplicate(s.literal_suffix);
  t.local_type_name = duplicate(s.local_type_name);
  t.nullable = s.nullable;
  t.num_prec_radix = s.num_prec_radix;
  t.octet_length = s.octet_length;
  t.octet_length_ptr = s.octet_length_ptr;
  t.param_type = s.param_type;
  t.precision = s.precision;
  t.scale = s.scale;
  t.searchable = s.searchable;
  t.type = s.type;
  t.type_name = duplicate(s.type_name);
  t.unsigned_ = s.unsigned_;
  t.updatable = s.updatable;
  return t;
}

// What SQLCopyDesc takes from its source, read under the source's own lock so that the two
// descriptors are never locked together.
struct desc_snapshot {
  // Defaults for a snapshot that fails before the source's header is read. copy_desc then returns
  // an error without using them.
  SQLULEN array_size = 1;
  SQLUSMALLINT* array_status_ptr = nullptr;
  SQLULEN* bind_offset_ptr = nullptr;
  SQLULEN bind_type = SQL_BIND_BY_COLUMN;
  SQLULEN* rows_processed_ptr = nullptr;
  // For n source records this holds n+1 entries: records[0] is the bookmark and records[i] is
  // record i.
  std::vector<desc_field> records;  // record 0 first; empty when the source has no records
  // Copies of the diagnostics a failed describe added to the statement. They are carried over
  // because the source's lock is released before the target is locked.
  std::vector<diag_record> describe_failure;
  bool failed = false;
};

desc_snapshot take_snapshot(my_descriptor& s) {
  desc_snapshot snap;
  // Taking the source's lock inside this function releases it before copy_desc locks the target.
  // Copying a descriptor onto itself therefore never takes one lock twice.
  std::lock_guard lock(s.entry_mutex);
  // A source IRD is described first, under the same lock order as bring_up_to_date, so the copy
  // holds its current columns.
  if (role_of(s) == desc_role::ird) {
    my_statement* st = s.bound_statement;
    std::lock_guard statement_lock(st->entry_mutex);
    auto session = lock_session(st->connection);
    const int before = get_msg_count(st);
    if (describe_if_needed(st) != SQL_SUCCESS) {
      for (int i = before + 1; i <= get_msg_count(st); ++i)
        snap.describe_failure.push_back(*get_msg_record(st, i));
      snap.failed = true;
      return snap;
    }
  }
  snap.array_size = s.array_size;
  snap.array_status_ptr = s.array_status_ptr;
  snap.bind_offset_ptr = s.bind_offset_ptr;
  snap.bind_type = s.bind_type;
  snap.rows_processed_ptr = s.rows_processed_ptr;
  const std::int32_t n = get_field_count(&s);
  // A source with no records contributes only its header. With n = 3, four records are reserved:
  // the bookmark and records 1 to 3.
  if (n > 0) {
    snap.records.reserve(static_cast<std::size_t>(n) + 1);
    snap.records.push_back(copy_record(s.bookmark));
    for (std::int32_t i = 0; i < n; ++i)
      snap.records.push_back(copy_record(s.records[static_cast<std::size_t>(i)]));
  }
  return snap;
}

}  // namespace

// --- entry point workers --------------------------------------------------------------------

SQLRETURN get_desc_field(SQLHDESC handle, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER buffer_length, SQLINTEGER* string_length, text_form form) {
  const char* name = name_for_form(form, "SQLGetDescField", "SQLGetDescFieldW");
  return with_handle<my_descriptor>(handle, entry_lock::take, [&](my_descriptor& d) {
    trace(&d, LOG_ENTRY,
          "%s: descriptor_handle=%p, rec=%d, field_identifier=%d, value=%p, buffer_length=%d, "
          "string_length=%p",
          name, handle, static_cast<int>(rec), static_cast<int>(field), value,
          static_cast<int>(buffer_length), static_cast<void*>(string_length));
    return traced_body(d, name, [&]() -> SQLRETURN {
      // Implementation descriptors are described before any field is read, so reads see the
      // prepared statement's columns or parameters.
      if (bring_up_to_date(d) != SQL_SUCCESS) return SQL_ERROR;
      if (is_header_field(field))
        return write_value(d, *header_value(d, field), value, buffer_length, string_length, form);
      // A default record tests the identifier before any record is chosen. An unknown field
      // therefore gives HY091 even when `rec` is out of range.
      desc_field probe;
      if (!record_value(probe, field)) return fail(&d, "HY091");
      // Nullability is looked up only for a column record, never for the bookmark record 0.
      if (field == SQL_DESC_NULLABLE && rec > 0) look_up_nullability(d);
      // Declared here so that a bookmark record built for the IRD outlives `r` until the answer is
      // written.
      desc_field holder;
      desc_field* r = nullptr;
      const SQLRETURN selected = record_for_read(d, rec, holder, r);
      // SQL_NO_DATA past the last record, or SQL_ERROR, is passed through unchanged.
      if (selected != SQL_SUCCESS) return selected;
      return write_value(d, *record_value(*r, field), value, buffer_length, string_length, form);
    });
  });
}

SQLRETURN get_desc_rec(SQLHDESC handle, SQLSMALLINT rec, void* name_buffer,
                       SQLSMALLINT buffer_length, SQLSMALLINT* string_length, SQLSMALLINT* type,
                       SQLSMALLINT* sub_type, SQLLEN* length, SQLSMALLINT* precision,
                       SQLSMALLINT* scale, SQLSMALLINT* nullable, text_form form) {
  const char* name = name_for_form(form, "SQLGetDescRec", "SQLGetDescRecW");
  return with_handle<my_descriptor>(handle, entry_lock::take, [&](my_descriptor& d) {
    trace(&d, LOG_ENTRY,
          "%s: descriptor_handle=%p, rec=%d, name=%p, buffer_length=%d, string_length=%p, "
          "type=%p, sub_type=%p, length=%p, precision=%p, scale=%p, nullable=%p",
          name, handle, static_cast<int>(rec), name_buffer, static_cast<int>(buffer_length),
          static_cast<void*>(string_length), static_cast<void*>(type), static_cast<void*>(sub_type),
          static_cast<void*>(length), static_cast<void*>(precision), static_cast<void*>(scale),
          static_cast<void*>(nullable));
    return traced_body(d, name, [&]() -> SQLRETURN {
      if (bring_up_to_date(d) != SQL_SUCCESS) return SQL_ERROR;
      // The catalog lookup runs only when the caller asked for nullability.
      if (nullable != nullptr && rec > 0) look_up_nullability(d);
      desc_field holder;
      desc_field* r = nullptr;
      const SQLRETURN selected = record_for_read(d, rec, holder, r);
      if (selected != SQL_SUCCESS) return selected;
      // Unlike get_desc_field, the name's length is counted in characters. The other outputs are
      // filled whatever this returns, and its return code becomes the call's result.
      const SQLRETURN rc = answer_text(&d, *d.connection, r->name.get(), name_buffer, buffer_length,
                                       string_length, form, wide_count::units);
      if (type != nullptr) *type = static_cast<SQLSMALLINT>(r->type);
      if (sub_type != nullptr) *sub_type = static_cast<SQLSMALLINT>(r->datetime_interval_code);
      // The length output reports the record's octet length.
      if (length != nullptr) *length = r->octet_length;
      if (precision != nullptr) *precision = static_cast<SQLSMALLINT>(r->precision);
      if (scale != nullptr) *scale = static_cast<SQLSMALLINT>(r->scale);
      if (nullable != nullptr) *nullable = static_cast<SQLSMALLINT>(r->nullable);
      return rc;
    });
  });
}

SQLRETURN set_desc_field(SQLHDESC handle, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER buffer_length, text_form form) {
  const char* name = name_for_form(form, "SQLSetDescField", "SQLSetDescFieldW");
  return with_handle<my_descriptor>(handle, entry_lock::take, [&](my_descriptor& d) {
    trace(&d, LOG_ENTRY,
          "%s: descriptor_handle=%p, rec=%d, field_identifier=%d, value=%p, buffer_length=%d", name,
          handle, static_cast<int>(rec), static_cast<int>(field), value,
          static_cast<int>(buffer_length));
    return traced_body(d, name, [&]() -> SQLRETURN {
      // Header fields skip the record checks below, because set_header_field applies its own role
      // rules.
      if (is_header_field(field)) return set_header_field(d, field, value);
      // An unknown identifier is rejected before the descriptor's role is checked.
      if (!stored_field(field) && !refused_on_ipd(field) && !ignored_field(field))
        return fail(&d, "HY091");
      const desc_role role = role_of(d);
      // The IRD refuses every record field with HY016, including the ones other descriptors would
      // just ignore.
      if (role == desc_role::ird) return fail(&d, "HY016");
      if (role == desc_role::ipd && refused_on_ipd(field)) return fail(&d, "HY091");
      desc_field* r = nullptr;
      // Writing past the last record grows the descriptor, so a refused field change can still
      // leave it with more records.
      const SQLRETURN selected = record_for_write(d, rec, r);
      if (selected != SQL_SUCCESS) return selected;
      return set_record_field(d, *r, field, value, buffer_length, form);
    });
  });
}

SQLRETURN set_desc_rec(SQLHDESC handle, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT sub_type,
                       SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                       SQLLEN* string_length, SQLLEN* indicator) {
  const char* name = "SQLSetDescRec";
  return with_handle<my_descriptor>(handle, entry_lock::take, [&](my_descriptor& d) {
    trace(&d, LOG_ENTRY,
          "%s: descriptor_handle=%p, rec=%d, type=%d, sub_type=%d, length=%l, precision=%d, "
          "scale=%d, data=%p, string_length=%p, indicator=%p",
          name, handle, static_cast<int>(rec), static_cast<int>(type), static_cast<int>(sub_type),
          static_cast<long long>(length), static_cast<int>(precision), static_cast<int>(scale),
          data, static_cast<void*>(string_length), static_cast<void*>(indicator));
    return traced_body(d, name, [&]() -> SQLRETURN {
      const desc_role role = role_of(d);
      if (role == desc_role::ird) return fail(&d, "HY016");
      desc_field* r = nullptr;
      const SQLRETURN selected = record_for_write(d, rec, r);
      if (selected != SQL_SUCCESS) return selected;
      // Type and subtype are changed together, in the same mode SQL_DESC_TYPE uses. A refused
      // change leaves the record as it was.
      const SQLRETURN typed = change_type(d, *r, r->data_ptr, 2, [&](desc_field& t) {
        t.type = type;
        t.datetime_interval_code = sub_type;
      });
      if (typed != SQL_SUCCESS) return typed;
      // Set after the type change, so the caller's values replace any value the change worked out
      // for these fields.
      r->octet_length = length;
      r->precision = precision;
      r->scale = scale;
      // An implementation descriptor holds no application buffers.
      if (d.is_application != 0) {
        r->data_ptr = data;
        r->octet_length_ptr = string_length;
        r->indicator_ptr = indicator;
      }
      // One consistency check covers the whole record once every field is in place.
      return my_perform_consistency_checks(&d, *r) == 0 ? SQL_SUCCESS : SQL_ERROR;
    });
  });
}

SQLRETURN copy_desc(SQLHDESC source, SQLHDESC target) {
  // Both handles are checked before anything is locked or read. A bad handle gives
  // SQL_INVALID_HANDLE, with no diagnostic posted.
  auto* from = checked_handle<my_descriptor>(source, MY_DESCRIPTOR_HANDLE);
  if (from == nullptr || checked_handle<my_descriptor>(target, MY_DESCRIPTOR_HANDLE) == nullptr)
    return SQL_INVALID_HANDLE;
  std::optional<desc_snapshot> snap;
  bool out_of_memory = false;
  try {
    // The snapshot is taken before the target is locked, so the two descriptors are never held
    // together.
    snap = take_snapshot(*from);
  } catch (const std::bad_alloc&) {
    // An allocation failure while copying records is reported later as HY001, on the target,
    // inside its traced body.
    out_of_memory = true;
  }
  return with_handle<my_descriptor>(target, entry_lock::take, [&](my_descriptor& d) {
    trace(&d, LOG_ENTRY, "SQLCopyDesc: source=%p, target=%p", source, target);
    return traced_body(d, "SQLCopyDesc", [&]() -> SQLRETURN {
      if (out_of_memory) return fail(&d, "HY001");
      // The describe's diagnostics are reposted on the target. When there are none, HY007 is
      // posted instead, and the call still returns SQL_ERROR.
      if (snap->failed) {
        for (const diag_record& rec : snap->describe_failure) duplicate_err_msg(&d, rec);
        if (snap->describe_failure.empty()) fail(&d, "HY007");
        return SQL_ERROR;
      }
      // A target IRD is refused only after the source's describe has succeeded, so a describe
      // failure takes precedence.
      if (role_of(d) == desc_role::ird) return fail(&d, "HY016");
      // The target's old records are released before any are taken over. A source without records
      // leaves the target with only the new header.
      d.release_fields();
      d.array_size = snap->array_size;
      d.array_status_ptr = snap->array_status_ptr;
      d.bind_offset_ptr = snap->bind_offset_ptr;
      d.bind_type = snap->bind_type;
      d.rows_processed_ptr = snap->rows_processed_ptr;
      if (snap->records.empty()) return SQL_SUCCESS;
      d.bookmark = std::move(snap->records.front());
      d.records.reserve(snap->records.size() - 1);
      for (std::size_t i = 1; i < snap->records.size(); ++i)
        d.records.push_back(std::move(snap->records[i]));
      // The visible count is set to the full record count, so every copied record can be read.
      d.visible_count = d.count();
      return SQL_SUCCESS;
    });
  });
}
