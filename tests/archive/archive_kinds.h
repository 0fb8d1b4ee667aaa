// The three archive classes, for tests that run one table over each.
#ifndef FIXLOG_TESTS_ARCHIVE_ARCHIVE_KINDS_H_
#define FIXLOG_TESTS_ARCHIVE_ARCHIVE_KINDS_H_

#include <memory>

#include "loglib/archive/archive_file.h"
#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/archive/archive_file_read_stream.h"
#include "loglib/archive/archive_file_write.h"

namespace archivetest {

enum class Kind { kMemoryMap, kStream, kWriter };

inline const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kMemoryMap:
      return "memory map";
    case Kind::kStream:
      return "stream";
    case Kind::kWriter:
      return "writer";
  }
  return "?";
}

// Heap objects, so that ASan sees a write past the end of a name field.
inline std::unique_ptr<CArchiveFile> Make(Kind kind) {
  switch (kind) {
    case Kind::kMemoryMap:
      return std::make_unique<CArchiveFileReadMemoryMap>();
    case Kind::kStream:
      return std::make_unique<CArchiveFileReadStream>();
    case Kind::kWriter:
      return std::make_unique<CArchiveFileWrite>();
  }
  return nullptr;
}

}  // namespace archivetest

#endif  // FIXLOG_TESTS_ARCHIVE_ARCHIVE_KINDS_H_
