// The base name an archive keeps of the path it opened.
#ifndef FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_BASE_NAME_H_
#define FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_BASE_NAME_H_

#include "loglib/archive/archive_file.h"

namespace archive {

// Stores in `field` the characters of `path` after the later of its last '/'
// and its last '\' (the whole path when it has neither; an empty name when it
// ends in a separator), zero-terminated. A base name longer than
// kArchiveFileNameSize - 1 characters is cut to that length: nothing is
// written beyond the field. `path` must not be null.
void StoreBaseName(const char* path, char (&field)[kArchiveFileNameSize]);

// The result code of a failed open(2)/fopen(3) for the error value `err`:
// QEL_ERR_PERMISSION for EACCES, QEL_ERR_NO_SUCH_FILE for ENOENT,
// QEL_ERR_OPEN_FAILED for any other.
int OpenErrorCode(int err);

}  // namespace archive

#endif  // FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_BASE_NAME_H_
