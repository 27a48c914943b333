// Copies one descriptor into another.
#include "descriptor_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLCopyDesc(
    SQLHDESC SourceDescHandle,
    SQLHDESC TargetDescHandle) {
  return copy_desc(SourceDescHandle, TargetDescHandle);
}
