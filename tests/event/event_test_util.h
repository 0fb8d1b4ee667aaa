// Fixtures shared by the event tests: real archives opened on files that the
// tests' own encoder built, in each of the three read modes.
#ifndef FIXLOG_TESTS_EVENT_EVENT_TEST_UTIL_H_
#define FIXLOG_TESTS_EVENT_EVENT_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "loglib/archive/archive_file.h"
#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/archive/archive_file_read_stream.h"
#include "tests/support/temp_dir.h"

namespace eventtest {

constexpr QEL_LOG_FILE_MODE kReadModes[] = {QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_UPDATE_MAPPED,
                                            QEL_LOG_FILE_READ_MAPPED};

inline std::string ModeName(const testing::TestParamInfo<QEL_LOG_FILE_MODE>& info) {
  switch (info.param) {
    case QEL_LOG_FILE_READ_STREAM:
      return "Stream";
    case QEL_LOG_FILE_UPDATE_MAPPED:
      return "UpdateMapped";
    case QEL_LOG_FILE_READ_MAPPED:
      return "ReadMapped";
    default:
      return "Other";
  }
}

// The archive a log file creates for `mode`, opened on `path`, positioned at
// byte `offset` of the file. Null (with a test failure) when it cannot be
// opened.
inline std::unique_ptr<CArchiveFile> OpenArchive(const std::string& path, QEL_LOG_FILE_MODE mode,
                                                 long offset = 0) {
  std::unique_ptr<CArchiveFile> archive;
  if (mode == QEL_LOG_FILE_READ_STREAM) {
    archive = std::make_unique<CArchiveFileReadStream>();
  } else {
    auto map = std::make_unique<CArchiveFileReadMemoryMap>();
    map->SetMode(mode);
    archive = std::move(map);
  }
  const int rc = archive->Open(path.c_str());
  EXPECT_EQ(rc, 0) << path;
  if (rc != 0) return nullptr;
  EXPECT_EQ(archive->ChangePositionFromBeginPos(offset), 0);
  return archive;
}

// Writes `bytes` to `path` and opens it as OpenArchive does.
inline std::unique_ptr<CArchiveFile> OpenBytes(const std::string& path, const std::string& bytes,
                                               QEL_LOG_FILE_MODE mode, long offset = 0) {
  testsupport::WriteFile(path, bytes);
  return OpenArchive(path, mode, offset);
}

// Local time is universal time while this lives, so time values are exact.
class UtcTimeZone {
 public:
  UtcTimeZone() {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  UtcTimeZone(const UtcTimeZone&) = delete;
  UtcTimeZone& operator=(const UtcTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace eventtest

#endif  // FIXLOG_TESTS_EVENT_EVENT_TEST_UTIL_H_
