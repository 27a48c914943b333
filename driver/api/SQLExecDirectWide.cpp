// The driver's own export: executes a driver string on a statement.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQLExecDirectWide(my_statement* stmt, const my_string* text) {
  return exec_direct_text(stmt, text);
}
