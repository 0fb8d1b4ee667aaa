// The file as a whole (size, start pointer, location, last byte) and the
// byte-order conversion of records in mode 1, as the merge tool uses them.
#include <cstring>
#include <string>
#include <vector>

#include "tests/api/api_test_util.h"

namespace {

using apitest::ApiTest;
using apitest::EventSpec;
using apitest::OfType;
using apitest::RecordHolder;
using testsupport::ByteOrder;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

std::vector<EventSpec> MergeWalkEvents() {
  EventSpec begin = OfType(12);
  begin.start_time = 1000000000;
  begin.properties = {{"_QEL1", "vu001"}};
  begin.blob = std::string("\x2b\x04", 2) + "abcd";
  EventSpec command = OfType(40);
  command.description = "abc";
  command.properties = {{"a", "bc"}, {"name", "value"}};
  command.blob = "\x28\x02zz";
  EventSpec end = OfType(13);
  end.end_time = 1000000100;
  return {begin, command, end};
}

// The merge tool's walk in mode 1: convert every event after reading it, then
// the log start record. The mapping ends up exactly as the encoder writes the
// log little-endian; the file on disk is unchanged; the walk is not disturbed
// by the conversion.
TEST_F(ApiTest, ByteSwapInModeOneConvertsEveryWalkedRecord) {
  const LogBuilder log = apitest::LogOf(MergeWalkEvents());
  const std::string big = log.Build(ByteOrder::kBig);
  const std::string path = WriteLog("u001", big);
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  char* start = nullptr;
  long size = 0;
  ASSERT_EQ(LogFileGetStartLogFilePtr(&start), 0);
  ASSERT_EQ(LogFileGetSize(&size), 0);
  ASSERT_EQ(size, static_cast<long>(big.size()));

  RecordHolder record;
  std::vector<long> types;
  int rc = LogFileGetFirstEvent(record.get());
  while (rc == 0) {
    types.push_back(record->type);
    EXPECT_EQ(LogFileByteSwapEvent(), 0);
    rc = LogFileGetNextEvent(record.get());
  }
  EXPECT_EQ(rc, 183);
  EXPECT_EQ(types, (std::vector<long>{12, 40, 13}));
  EXPECT_NE(std::string(start, size), log.Build(ByteOrder::kLittle))
      << "the start record is not converted yet";
  EXPECT_EQ(LogFileByteSwapFirstEvent(), 0);
  EXPECT_EQ(std::string(start, size), log.Build(ByteOrder::kLittle));
  EXPECT_EQ(testsupport::ReadFile(path), big);
  ASSERT_EQ(LogFileClose(), 0);
}

// The start record is converted wherever the reading position stands; a
// single event's record alone is converted by LogFileByteSwapEvent.
TEST_F(ApiTest, ByteSwapConvertsOnlyTheRecordAsked) {
  const std::vector<EventSpec> events = MergeWalkEvents();
  const LogBuilder log = apitest::LogOf(events);
  const std::string big = log.Build(ByteOrder::kBig);
  const std::string path = WriteLog("u001", big);
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  char* start = nullptr;
  ASSERT_EQ(LogFileGetStartLogFilePtr(&start), 0);
  RecordHolder record;
  ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
  ASSERT_EQ(LogFileGetNextEvent(record.get()), 0);  // the command event

  ASSERT_EQ(LogFileByteSwapEvent(), 0);
  const long at = log.OffsetOf(2);
  const std::string little = events[1].Builder().Build(ByteOrder::kLittle);
  std::string expected = big;
  expected.replace(at, little.size(), little);
  EXPECT_EQ(std::string(start, big.size()), expected);

  ASSERT_EQ(LogFileByteSwapFirstEvent(), 0);
  const std::string start_little = RecordBuilder().Type(2).Build(ByteOrder::kLittle);
  expected.replace(0, start_little.size(), start_little);
  EXPECT_EQ(std::string(start, big.size()), expected);
}

TEST_F(ApiTest, ByteSwapOnlyInModeOne) {
  const std::string path = WriteLog("u001", apitest::LogOf({OfType(3)}).Build());
  for (QEL_LOG_FILE_MODE mode : {QEL_LOG_FILE_READ_MAPPED, QEL_LOG_FILE_READ_STREAM}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(LogFileOpen(path.c_str(), mode), 0);
    RecordHolder record;
    ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
    EXPECT_EQ(LogFileByteSwapEvent(), QEL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(LogFileByteSwapFirstEvent(), QEL_ERR_NOT_SUPPORTED);
    ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0) << "nothing was converted";
    EXPECT_EQ(record->type, 3);
    ASSERT_EQ(LogFileClose(), 0);
  }
}

// Opened, but no event read yet: the record functions answer for the empty
// event (196), the file functions answer.
TEST_F(ApiTest, FunctionsBeforeTheFirstRead) {
  const std::string bytes = apitest::LogOf({OfType(3)}).Build();
  const std::string path = WriteLog("u001", bytes);
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  short blob_size = -1;
  char* blob = nullptr;
  EXPECT_EQ(LogFileGetBlobSize(&blob_size), QEL_ERR_EVENT_NOT_SET);
  EXPECT_EQ(LogFileGetBlobPtr(&blob), QEL_ERR_EVENT_NOT_SET);
  long location = -1;
  EXPECT_EQ(LogFileGetCurrentLocation(&location), 0);
  EXPECT_EQ(location, 0);
}

TEST_F(ApiTest, FileAsAWhole) {
  const LogBuilder log = apitest::LogOf({OfType(3), OfType(4)});
  const std::string bytes = log.Build();
  const std::string path = WriteLog("u001", bytes);
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  long size = 0;
  char* start = nullptr;
  ASSERT_EQ(LogFileGetSize(&size), 0);
  EXPECT_EQ(size, static_cast<long>(bytes.size()));
  ASSERT_EQ(LogFileGetStartLogFilePtr(&start), 0);
  EXPECT_EQ(std::string(start, size), bytes);

  // The location is the offset of the record just read (read in place).
  RecordHolder record;
  long location = -1;
  ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
  ASSERT_EQ(LogFileGetCurrentLocation(&location), 0);
  EXPECT_EQ(location, log.OffsetOf(1));
  ASSERT_EQ(LogFileGetNextEvent(record.get()), 0);
  ASSERT_EQ(LogFileGetCurrentLocation(&location), 0);
  EXPECT_EQ(location, log.OffsetOf(2));
}

TEST_F(ApiTest, IsLastByteEOFTellsTheTerminator) {
  const std::string whole = apitest::LogOf({OfType(3)}).Build();
  const std::string cut = apitest::LogOf({OfType(3)}).Terminator(false).Build();
  const std::string other_end = cut + "\x7f";
  struct Case {
    const char* name;
    const std::string& bytes;
    QEL_LOG_FILE_MODE mode;
    int code;
    int flag;  // 9: left alone
  };
  const Case cases[] = {
      {"ends in 0xFF", whole, QEL_LOG_FILE_UPDATE_MAPPED, 0, 1},
      {"ends in 0xFF, mode 2", whole, QEL_LOG_FILE_READ_MAPPED, 0, 1},
      {"cut before the terminator", cut, QEL_LOG_FILE_UPDATE_MAPPED, 0, 0},
      {"ends in another byte", other_end, QEL_LOG_FILE_UPDATE_MAPPED, 0, 0},
      {"stream reader", whole, QEL_LOG_FILE_READ_STREAM, 181, 9},
  };
  ASSERT_EQ(static_cast<unsigned char>(whole.back()), 0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteLog("u001", c.bytes);
    ASSERT_EQ(LogFileOpen(path.c_str(), c.mode), 0);
    int flag = 9;
    EXPECT_EQ(IsLastByteEOF(&flag), c.code);
    EXPECT_EQ(flag, c.flag);
    ASSERT_EQ(LogFileClose(), 0);
  }

  // A log file whose open failed has no open archive.
  ASSERT_EQ(LogFileOpen(dir_.File("missing").c_str(), QEL_LOG_FILE_UPDATE_MAPPED),
            QEL_ERR_NO_SUCH_FILE);
  int flag = 9;
  EXPECT_EQ(IsLastByteEOF(&flag), QEL_ERR_NOT_OPEN);
  EXPECT_EQ(flag, 9);
}

}  // namespace
