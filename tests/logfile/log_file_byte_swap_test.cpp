// CLogFile::ByteSwapEvent: converting records in the private mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "tests/logfile/log_file_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using logfiletest::MappedBytes;
using logfiletest::OffsetOf;
using testsupport::ByteOrder;
using testsupport::LogBuilder;
using testsupport::ReadFile;
using testsupport::RecordBuilder;
using testsupport::TempDir;
using testsupport::WriteFile;

// Writes encoded records to a temporary file, opens it for mapped update, converts in place and
// compares the mapping with the bytes the test encoder builds in the other order. Expected bytes
// thus come from RecordBuilder and LogBuilder, or are spelled out by hand, not from the code under
// test. ByteSwapEvent(true) takes the record at the log's start, ByteSwapEvent(false) the one the
// last read stopped at, so a walk reads an event before converting it. The remaining tests cover
// refusals: sizes that do not hold together, a position past the last event, other open modes and
// a closed log.
constexpr QEL_LOG_FILE_MODE kUpdate = QEL_LOG_FILE_UPDATE_MAPPED;

// Holds a builder rather than finished bytes because the swap test needs the same record in both
// orders. The name goes into SCOPED_TRACE, so a failure inside the loop tells which record it was.
struct RecordCase {
  const char* name;
  RecordBuilder record;
};

// Records with every kind of field: links and positions of either sign,
// texts and BLOB bytes that would change if they were swapped.
std::vector<RecordCase> Records() {
  // Numbers such as 0x0102 and 0x01020304 have no repeated bytes, so a missed or misplaced swap
  // shows. Texts containing zero bytes are passed with their length, since a plain literal would
  // end at the first zero: "name", the zero and "x" make 6.
  return {
      {"minimal", RecordBuilder().Type(40).RecordIndex(5)},
      {"description and one property",
       RecordBuilder().Type(12).Description("abc").AddProperty("a", "bc")},
      {"everything", RecordBuilder()
                         .Links(-104, -52, 260)
                         .ConfigEventPosition(0x01020304)
                         .StartTime(0x11223344)
                         .Category(0x0102)
                         .Type(-2)
                         .RecordIndex(0x0A0B0C0D)
                         .EndTime(-7)
                         .Result(0x0304)
                         .FailureReason(0x0506)
                         .Description("failed\x01\x02")
                         .AddProperty("_QEL37", "12")
                         .AddProperty("", "")
                         .AddProperty(std::string("name\0x", 6), std::string("\0\1\2", 3))
                         .Blob(std::string("\x01\x02\x03\x04\x05\x06\x07", 7))},
  };
}

// A log file whose first record is `first`, then its terminator byte.
std::string LogOf(const std::string& first) { return first + "\xFF"; }

// Compares the whole mapping instead of single fields, so a text or BLOB byte swapped by mistake
// fails just as a number left unswapped does.
TEST(ByteSwapEventTest, SwapsEveryShortAndLongOnly) {
  for (const RecordCase& c : Records()) {
    SCOPED_TRACE(c.name);
    const std::string big = c.record.Build(ByteOrder::kBig);
    const std::string little = c.record.Build(ByteOrder::kLittle);
    TempDir dir;
    const std::string path = dir.File("u001");
    WriteFile(path, LogOf(big));
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
    // No event has been read at this point, and none has to be: with true the call finds the
    // record at the start by itself.
    ASSERT_EQ(QEL_OK, log.ByteSwapEvent(true));
    EXPECT_EQ(LogOf(little), MappedBytes(log));
    // The position is left on the BLOB's first byte.
    EXPECT_EQ(c.record.Layout().blob_size_at + 2, OffsetOf(log));
    // Converting again gives the record back as it was.
    ASSERT_EQ(QEL_OK, log.ByteSwapEvent(true));
    // The second call meets a record that is already little-endian, so its sizes must be read in
    // the order they have now. The size 52, stored as 34 00, would read as 13312 in big-endian
    // order and run past the mapping.
    EXPECT_EQ(LogOf(big), MappedBytes(log));
    // Closed before the file is read back, so that anything written out while unmapping would be
    // caught as well.
    ASSERT_EQ(QEL_OK, log.Close());
    // Nothing reaches the file on disk.
    EXPECT_EQ(LogOf(big), ReadFile(path));
  }
}

// Checks fixed offsets against literal bytes, so an error shared by the encoder and the conversion
// cannot hide.
TEST(ByteSwapEventTest, MinimalRecordByteByByte) {
  // Independent of the encoder's little-endian form: 52 bytes, EventSize
  // 00 34, HeaderOffset 00 1A at 18, RecordIndex 00 00 00 05 at 34.
  const std::string big = RecordBuilder().Type(40).RecordIndex(5).Build();
  // These checks pin the big-endian input first; if the encoder's layout changed, the test would
  // stop here instead of blaming the conversion. The literals carry an explicit length because
  // they contain zero bytes.
  ASSERT_EQ(52u, big.size());
  ASSERT_EQ(std::string("\x00\x34", 2), big.substr(0, 2));
  ASSERT_EQ(std::string("\x00\x1A", 2), big.substr(18, 2));
  ASSERT_EQ(std::string("\x00\x00\x00\x05", 4), big.substr(34, 4));
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, LogOf(big));
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
  ASSERT_EQ(QEL_OK, log.ByteSwapEvent(true));
  const std::string swapped = MappedBytes(log);
  EXPECT_EQ(std::string("\x34\x00", 2), swapped.substr(0, 2));
  EXPECT_EQ(std::string("\x1A\x00", 2), swapped.substr(18, 2));
  EXPECT_EQ(std::string("\x2A\x00", 2), swapped.substr(20, 2));  // ResultOffset 42
  EXPECT_EQ(std::string("\x28\x00", 2), swapped.substr(32, 2));  // EventType 40
  EXPECT_EQ(std::string("\x05\x00\x00\x00", 4), swapped.substr(34, 4));
  // The builder was given no failure reason, so the 5 expected here is the encoder's default.
  EXPECT_EQ(std::string("\x05\x00", 2), swapped.substr(44, 2));  // FailureReason 5
  // The record has no BLOB bytes, so the position after its BLOB size, at 50 and 51, equals the
  // record's length.
  EXPECT_EQ(52, OffsetOf(log));
}

TEST(ByteSwapEventTest, DescriptionAndPropertySizes) {
  // Description "abc" and the property a = bc: the sizes swap, the texts stay.
  const std::string big =
      RecordBuilder().Type(12).Description("abc").AddProperty("a", "bc").Build();
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, LogOf(big));
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
  ASSERT_EQ(QEL_OK, log.ByteSwapEvent(true));
  const std::string swapped = MappedBytes(log);
  // Byte 46 is where the description size sits, after Result at 42 and FailureReason at 44. From
  // there: size 3, "abc", property count 1, name size 1, "a", value size 2, "bc", BLOB size 0.
  // That is 2+3+2+2+1+2+2+2 = 16 bytes, which makes the record 62 bytes long.
  EXPECT_EQ(std::string("\x03\x00"
                        "abc"
                        "\x01\x00"
                        "\x01\x00"
                        "a"
                        "\x02\x00"
                        "bc"
                        "\x00\x00",
                        16),
            swapped.substr(46, 16));
}

TEST(ByteSwapEventTest, WalkConvertsTheWholeLog) {
  // The merge walk: every event in turn (the record the last read left the
  // position on), then the log start record.
  LogBuilder builder;
  for (const RecordCase& c : Records()) builder.Add(c.record);
  builder.Add(RecordBuilder().Type(13));
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, builder.Build(ByteOrder::kBig));
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
  CLogEvent event;
  int rc = log.GetFirstLogEvent(&event);
  int converted = 0;
  // The bound of 10 keeps a walk that fails to advance from looping forever; the count check below
  // then reports it.
  while (rc == QEL_OK && converted < 10) {
    // Converted only after its values were read, and before the next read moves the position on to
    // another record.
    ASSERT_EQ(QEL_OK, log.ByteSwapEvent(false));
    ++converted;
    rc = log.GetNextLogEvent(&event, &event);
  }
  EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, rc);
  // Three records from Records() and the closing one of type 13. The start record that LogBuilder
  // puts in front is not handed out as an event, which is why it needs its own call below.
  EXPECT_EQ(4, converted);
  // The start record, from wherever the position is.
  ASSERT_EQ(QEL_OK, log.ByteSwapEvent(true));
  EXPECT_EQ(builder.Build(ByteOrder::kLittle), MappedBytes(log));
  ASSERT_EQ(QEL_OK, log.Close());
  EXPECT_EQ(builder.Build(ByteOrder::kBig), ReadFile(path));
}

TEST(ByteSwapEventTest, DamagedRecordsAreRefusedUnchanged) {
  // Makes a new builder for each case, so that an override set for one does not carry over into
  // the next.
  auto pair = [] { return RecordBuilder().Type(12).Description("abc").AddProperty("a", "bc"); };
  const std::string whole = pair().Build();
  struct Case {
    const char* name;
    std::string bytes;  // the whole file, record first
  };
  // Without overrides the record is 62 bytes and the file 63. Each case breaks one size: 400
  // passes the mapping, 30 is below the 52 bytes of a minimal record, and a description of 60
  // starting at 48 would end at 108. With a property count of 3, the second property already runs
  // into the record's end. The last two cases are files too short for the record itself.
  const std::vector<Case> cases = {
      {"EventSize past the mapping", LogOf(pair().OverrideEventSize(400).Build())},
      {"EventSize below a record", LogOf(pair().OverrideEventSize(30).Build())},
      {"negative EventSize", LogOf(pair().OverrideEventSize(-2).Build())},
      {"description past EventSize", LogOf(pair().OverrideDescriptionSize(60).Build())},
      {"negative description size", LogOf(pair().OverrideDescriptionSize(-3).Build())},
      {"property count past EventSize", LogOf(pair().OverridePropertyCount(3).Build())},
      {"name past EventSize", LogOf(pair().OverrideNameSize(0, 200).Build())},
      {"negative value size", LogOf(pair().OverrideValueSize(0, -1).Build())},
      {"BLOB size past EventSize", LogOf(pair().OverrideBlobSize(5).Build())},
      {"record cut by the end of the file", whole.substr(0, whole.size() - 4)},
      {"only a terminator byte", "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("u001");
    WriteFile(path, c.bytes);
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
    EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.ByteSwapEvent(true));
    // A bad size near the end must not leave the front half swapped. With a BLOB size of 5, for
    // example, all fields before it are sound, yet the mapping has to stay as it was.
    EXPECT_EQ(c.bytes, MappedBytes(log));
    EXPECT_EQ(0, OffsetOf(log));  // back on the record's first byte
  }
}

TEST(ByteSwapEventTest, RecordAfterTheLastIsRefused) {
  // After the last event the position is on the terminator byte.
  TempDir dir;
  const std::string path = dir.File("u001");
  const std::string bytes = LogBuilder().Add(RecordBuilder().Type(12)).Build();
  WriteFile(path, bytes);
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
  CLogEvent event;
  ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&event));
  EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, log.GetNextLogEvent(&event, &event));
  // The failed read has moved the position off the event of type 12, so the call must not convert
  // that event a second time.
  EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.ByteSwapEvent(false));
  EXPECT_EQ(bytes, MappedBytes(log));
}

TEST(ByteSwapEventTest, OnlyInUpdateMode) {
  const std::string bytes = LogBuilder().Add(RecordBuilder().Type(12)).Build();
  for (QEL_LOG_FILE_MODE mode :
       {QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_READ_MAPPED, QEL_LOG_FILE_WRITE}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string path = dir.File("u001");
    // In write mode the log is opened on a path where no file exists yet, which is also why the
    // content checks below leave that mode out.
    if (mode != QEL_LOG_FILE_WRITE) WriteFile(path, bytes);
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.ByteSwapEvent(true));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.ByteSwapEvent(false));
    if (mode == QEL_LOG_FILE_READ_MAPPED) {
      EXPECT_EQ(bytes, MappedBytes(log));
    }
    ASSERT_EQ(QEL_OK, log.Close());
    if (mode != QEL_LOG_FILE_WRITE) {
      EXPECT_EQ(bytes, ReadFile(path));
    }
  }
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, bytes);
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
  ASSERT_EQ(QEL_OK, log.Close());
  // A closed log answers with its own code, although it was last open in the one mode that allows
  // conversion.
  EXPECT_EQ(QEL_ERR_NOT_OPEN, log.ByteSwapEvent(true));
}

}  // namespace
