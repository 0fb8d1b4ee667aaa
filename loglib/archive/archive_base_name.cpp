#include "loglib/archive/archive_base_name.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace archive {

void StoreBaseName(const char* path, char (&field)[kArchiveFileNameSize]) {
  // One pass over the whole path, remembering both kinds of separator.
  long last_slash = -1;
  long last_backslash = -1;
  long i = 0;
  for (; path[i] != '\0'; ++i) {
    if (path[i] == '/') last_slash = i;
    if (path[i] == '\\') last_backslash = i;
  }
  const long begin = (last_slash > last_backslash ? last_slash : last_backslash) + 1;
  long length = i - begin;
  if (length > kArchiveFileNameSize - 1) length = kArchiveFileNameSize - 1;
  std::memcpy(field, path + begin, static_cast<size_t>(length));
  field[length] = '\0';
}

int OpenErrorCode(int err) {
  if (err == EACCES) return QEL_ERR_PERMISSION;
  if (err == ENOENT) return QEL_ERR_NO_SUCH_FILE;
  return QEL_ERR_OPEN_FAILED;
}

}  // namespace archive

void CArchiveFile::RenewFileNameStamp() {
  // Process-wide, so that no two stores of a name share a stamp even across
  // archives or threads.
  static std::atomic<unsigned long> last_stamp{0};
  file_name_stamp_ = last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}
