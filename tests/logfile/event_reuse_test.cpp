// One CLogEvent read again and again, as the sequential reading and the
// single-file functions do: every read answers as a read into a new event
// would, whether it goes through the log file (which hands the event itself
// and its computer number) or straight to an archive (no log file), and
// whether it succeeds or fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/archive/archive_file_read_stream.h"
#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "tests/logfile/log_file_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// Everything an event answers, codes included, as one text.
std::string Answers(CLogEvent& event) {
  std::string text;
  auto add = [&text](const char* what, int code, const std::string& value) {
    text += std::string(what) + "=" + std::to_string(code) + ":" + value + " ";
  };
  QEL_LOG_EVENT_TYPE type{};
  int rc = event.GetEventType(&type);
  add("type", rc, std::to_string(type));
  char buffer[64] = "";
  rc = event.GetFailureDescription(buffer, sizeof buffer);
  add("description", rc, buffer);
  short count = -1;
  rc = event.GetEventSpecificPropertyCount(&count);
  add("properties", rc, std::to_string(count));
  for (int i = 0; i < 3; ++i) {
    char name[16] = "";
    char value[16] = "";
    rc = event.GetEventSpecificPropertyAt(i, name, sizeof name, value, sizeof value);
    add("pair", rc, std::string(name) + "/" + value);
  }
  short blob_size = -1;
  rc = event.GetBLOBSize(&blob_size);
  add("blob", rc, std::to_string(blob_size));
  count = -1;
  rc = event.GetBLOBEventSpecificPropertyCount(&count);
  add("blob view", rc, std::to_string(count));
  long size = -1;
  rc = event.GetEventSize(&size);
  add("size", rc, std::to_string(size));
  CLogFile* log_file = nullptr;
  rc = event.GetLogFilePtr(log_file);
  add("log file", rc, log_file == nullptr ? "none" : "set");
  rc = event.GetUniqueID(buffer, sizeof buffer);
  add("id", rc, buffer);
  return text;
}

std::unique_ptr<CArchiveFile> OpenAt(const std::string& path, QEL_LOG_FILE_MODE mode, long offset) {
  std::unique_ptr<CArchiveFile> archive;
  if (mode == QEL_LOG_FILE_READ_STREAM) {
    archive = std::make_unique<CArchiveFileReadStream>();
  } else {
    auto map = std::make_unique<CArchiveFileReadMemoryMap>();
    map->SetMode(mode);
    archive = std::move(map);
  }
  EXPECT_EQ(QEL_OK, archive->Open(path.c_str()));
  EXPECT_EQ(QEL_OK, archive->ChangePositionFromBeginPos(offset));
  return archive;
}

TEST(EventReuseTest, EveryReadAnswersAsIntoANewEvent) {
  testsupport::TempDir dir;
  const std::string path = dir.File("u001");
  LogBuilder builder;
  builder
      .Add(RecordBuilder()
               .Type(40)
               .Description("abc")
               .AddProperty("a", "1")
               .AddProperty("b", "2")
               .Blob(logfiletest::CommandBlob(58, 1, 7, 3, 5, "")))
      .Add(RecordBuilder().Type(3));
  const std::string bytes = builder.Build();
  testsupport::WriteFile(path, bytes);
  const long end = static_cast<long>(bytes.size()) - 1;  // the terminator byte

  for (QEL_LOG_FILE_MODE mode : {QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_READ_MAPPED}) {
    SCOPED_TRACE(mode);
    CBlobConvert converter;
    CLogFile log;
    log.SetBLOBConvert(&converter);
    log.SetComputerNumber(7);
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
    CLogEvent reused;
    reused.PerformCheckInMemory(true);  // the flag outlives reads, as for a new event set so

    // Through the log file: the first event, then the next into the same event.
    {
      CLogEvent fresh;
      fresh.PerformCheckInMemory(true);
      ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&reused));
      ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&fresh));
      EXPECT_EQ(Answers(fresh), Answers(reused));
      EXPECT_NE(std::string::npos, Answers(reused).find("blob view=0:")) << Answers(reused);
    }
    {
      CLogEvent first;
      CLogEvent fresh;
      fresh.PerformCheckInMemory(true);
      ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&first));
      ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&reused, &reused));
      ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&first, &fresh));
      EXPECT_EQ(Answers(fresh), Answers(reused));
    }
    // Straight from an archive: no log file, so no BLOB view; then a read
    // that fails at the end (the identifier stays that of the last read).
    std::unique_ptr<CArchiveFile> archive = OpenAt(path, mode, builder.OffsetOf(1));
    std::unique_ptr<CArchiveFile> other = OpenAt(path, mode, builder.OffsetOf(1));
    CLogEvent fresh;
    fresh.PerformCheckInMemory(true);
    ASSERT_EQ(QEL_OK, reused.ReadFromArchive(archive.get()));
    ASSERT_EQ(QEL_OK, fresh.ReadFromArchive(other.get()));
    EXPECT_EQ(Answers(fresh), Answers(reused));
    EXPECT_NE(std::string::npos,
              Answers(reused).find("blob view=" + std::to_string(QEL_ERR_NOT_SUPPORTED) + ":"))
        << Answers(reused);
    CLogEvent fresh_then_failed;
    ASSERT_EQ(QEL_OK, archive->ChangePositionFromBeginPos(builder.OffsetOf(1)));
    ASSERT_EQ(QEL_OK, fresh_then_failed.ReadFromArchive(archive.get()));
    fresh_then_failed.PerformCheckInMemory(true);
    ASSERT_EQ(QEL_OK, archive->ChangePositionFromBeginPos(end));
    EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, reused.ReadFromArchive(archive.get()));
    EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, fresh_then_failed.ReadFromArchive(archive.get()));
    EXPECT_EQ(Answers(fresh_then_failed), Answers(reused));
  }
}

}  // namespace
