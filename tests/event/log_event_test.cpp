// CLogEvent and its storage: the three states and their result codes, the
// unique identifier, presence of records read in place, the BLOB view and
// the catalog texts.
#include "loglib/event/log_event.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/archive/archive_file_write.h"
#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_date_time.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"
#include "msgcat/msgcat.h"
#include "tests/event/event_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// Every operation whose result depends on the state, by name.
struct Operation {
  // Printed when a code does not match, since the position in the list alone would say little.
  const char* name;
  std::function<int(CLogEvent&)> call;
};

std::vector<Operation> StateOperations() {
  // Static, because the lambdas use these outputs after this function has returned. Only the
  // result codes matter here; the values left in the outputs are not checked.
  static CLogDateTime date_time;
  static char buffer[64];
  static long number;
  static short small;
  static char* pointer;
  static CLogFile* log_file;
  static QEL_LOG_EVENT_CATEGORY category;
  static QEL_LOG_EVENT_TYPE type;
  static QEL_LOG_EVENT_RESULT result;
  static QEL_LOG_EVENT_FAILURE_REASON reason;
  return {
      {"GetStartDateTime", [](CLogEvent& e) { return e.GetStartDateTime(&date_time); }},
      {"GetEndDateTime", [](CLogEvent& e) { return e.GetEndDateTime(&date_time); }},
      {"GetEventCategory", [](CLogEvent& e) { return e.GetEventCategory(&category); }},
      {"GetEventType", [](CLogEvent& e) { return e.GetEventType(&type); }},
      {"GetRecordIndex", [](CLogEvent& e) { return e.GetRecordIndex(&number); }},
      {"GetResult", [](CLogEvent& e) { return e.GetResult(&result); }},
      {"GetFailureReason", [](CLogEvent& e) { return e.GetFailureReason(&reason); }},
      {"GetFailureDescription", [](CLogEvent& e) { return e.GetFailureDescription(buffer, 64); }},
      {"GetFailureDescriptionSize",
       [](CLogEvent& e) { return e.GetFailureDescriptionSize(&small); }},
      {"GetEventSpecificPropertyCount",
       [](CLogEvent& e) { return e.GetEventSpecificPropertyCount(&small); }},
      {"GetEventSpecificPropertyAt",
       [](CLogEvent& e) { return e.GetEventSpecificPropertyAt(0, buffer, 32, buffer + 32, 32); }},
      {"GetEventSpecificPropertyValue",
       [](CLogEvent& e) { return e.GetEventSpecificPropertyValue("a", buffer, 64); }},
      {"GetBLOBEventSpecificPropertyCount",
       [](CLogEvent& e) { return e.GetBLOBEventSpecificPropertyCount(&small); }},
      {"GetBLOBEventSpecificPropertyAt",
       [](CLogEvent& e) {
         // One 64-byte buffer serves as two outputs of 32 bytes, name in the first half and value
         // in the second.
         return e.GetBLOBEventSpecificPropertyAt(0, buffer, 32, buffer + 32, 32);
       }},
      {"GetBLOBSize", [](CLogEvent& e) { return e.GetBLOBSize(&small); }},
      {"GetBLOBData", [](CLogEvent& e) { return e.GetBLOBData(buffer, 0); }},
      {"GetBLOBStartPointer", [](CLogEvent& e) { return e.GetBLOBStartPointer(&pointer); }},
      {"GetConfigEventPosition", [](CLogEvent& e) { return e.GetConfigEventPosition(&number); }},
      {"GetEventSize", [](CLogEvent& e) { return e.GetEventSize(&number); }},
      {"GetRecordBeginLocationInArchive",
       [](CLogEvent& e) { return e.GetRecordBeginLocationInArchive(&number); }},
      {"SetLogFilePtr", [](CLogEvent& e) { return e.SetLogFilePtr(nullptr); }},
      {"GetLogFilePtr", [](CLogEvent& e) { return e.GetLogFilePtr(log_file); }},
      {"SetComputerNumber", [](CLogEvent& e) { return e.SetComputerNumber(1); }},
      {"WriteToArchive", [](CLogEvent& e) { return e.WriteToArchive(nullptr); }},
      {"GetHeaderAndResult",
       [](CLogEvent& e) {
         return e.GetHeaderAndResult(&date_time, &category, &type, &date_time, &result, &reason);
       }},
  };
}

// The expected code of each operation, in StateOperations order.
void ExpectCodes(CLogEvent& event, const std::vector<int>& codes) {
  const std::vector<Operation> operations = StateOperations();
  // The two lists are matched by position alone. A new operation added in the middle shifts the
  // index numbers used by the tests below, and this check catches only a difference in length.
  ASSERT_EQ(operations.size(), codes.size());
  for (std::size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(operations[i].call(event), codes[i]) << operations[i].name;
  }
}

class LogEventTest : public testing::Test {
 protected:
  // Opens `log` (written to dir_/u001) in `mode` at `offset` and reads event_.
  int ReadAt(const std::string& log, QEL_LOG_FILE_MODE mode, long offset) {
    // Assigning archive_ destroys the archive of an earlier call. An event read in place from that
    // one loses its bytes, unless it is read again.
    archive_ = eventtest::OpenBytes(dir_.File("u001"), log, mode, offset);
    // Lets a failed open stop the caller's ASSERT_EQ against 0 instead of passing a null archive
    // on.
    if (archive_ == nullptr) return -1;
    return event_.ReadFromArchive(archive_.get());
  }

  eventtest::UtcTimeZone utc_;
  testsupport::TempDir dir_;
  std::unique_ptr<CArchiveFile> archive_;
  CLogEvent event_;
};

TEST_F(LogEventTest, CodesOfEachState) {
  // Empty: 196 for every value, 181 for the reader's and the writer's own.
  std::vector<int> empty(25, 196);
  // By position these are SetLogFilePtr, GetLogFilePtr, SetComputerNumber and WriteToArchive. The
  // codes are plain numbers here; 196 is what QEL_ERR_EVENT_NOT_SET names elsewhere in these
  // tests.
  for (int i : {20, 21, 22, 23}) empty[i] = 181;
  {
    SCOPED_TRACE("empty");
    ExpectCodes(event_, empty);
  }
  // Texts: the category's always succeeds; the others give their getter's
  // code. Without a value the buffer gets the empty string.
  char text[8] = "keep";
  EXPECT_EQ(event_.GetEventCategoryText(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // The buffer is filled again so that the empty string after the failing call must have come from
  // that call.
  std::strcpy(text, "keep");
  EXPECT_EQ(event_.GetEventTypeText(text, sizeof text), QEL_ERR_EVENT_NOT_SET);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(event_.GetResultText(text, sizeof text), QEL_ERR_EVENT_NOT_SET);
  EXPECT_EQ(event_.GetFailureReasonText(text, sizeof text), QEL_ERR_EVENT_NOT_SET);

  // Writer state.
  CLogEvent writer;
  // An event has no state until it is first used; one setter is enough to make it a writer, and
  // all values not set take their defaults.
  EXPECT_EQ(writer.SetResult(static_cast<QEL_LOG_EVENT_RESULT>(3)), 0);
  std::vector<int> written(25, 0);
  // Positions 8, 12 and 13 are the description size and the two BLOB property getters; 20 to 22
  // are the log file pointer and the computer number. A writer supports none of them.
  for (int i : {8, 12, 13, 20, 21, 22}) written[i] = 181;
  written[10] = 195;  // no pair at index 0
  written[11] = 194;
  written[23] = 1;  // a null archive
  {
    SCOPED_TRACE("writer");
    ExpectCodes(writer, written);
  }

  // Reader state with a record.
  ASSERT_EQ(ReadAt(LogBuilder().Build(), QEL_LOG_FILE_UPDATE_MAPPED, 0), 0);
  // The BLOB property getters at 12 and 13 succeed though no log file is set, because this record
  // has an empty BLOB and needs no converter.
  std::vector<int> read(25, 0);
  read[10] = 195;
  read[11] = 194;
  // WriteToArchive is refused for the reader state before its null argument counts; a writer
  // answers the same call with 1.
  read[23] = 181;
  {
    SCOPED_TRACE("reader");
    ExpectCodes(event_, read);
  }
}

// The combined getter gives what the six getters give one by one, in both
// states.
TEST_F(LogEventTest, HeaderAndResultInOneCallMatchTheGetters) {
  struct Values {
    CLogDateTime start, end;
    QEL_LOG_EVENT_CATEGORY category{};
    QEL_LOG_EVENT_TYPE type{};
    QEL_LOG_EVENT_RESULT result{};
    QEL_LOG_EVENT_FAILURE_REASON reason{};
  };
  // The lambda returns nothing, as ASSERT requires. A failure leaves only the lambda, and the
  // comparison that follows still runs.
  auto one_by_one = [](CLogEvent& e, Values* v) {
    ASSERT_EQ(e.GetStartDateTime(&v->start), 0);
    ASSERT_EQ(e.GetEventCategory(&v->category), 0);
    ASSERT_EQ(e.GetEventType(&v->type), 0);
    ASSERT_EQ(e.GetEndDateTime(&v->end), 0);
    ASSERT_EQ(e.GetResult(&v->result), 0);
    ASSERT_EQ(e.GetFailureReason(&v->reason), 0);
  };
  auto expect_same = [](Values a, Values b) {  // copies: the conversion is not const
    EXPECT_EQ(a.start.ConvertToTimeT(), b.start.ConvertToTimeT());
    EXPECT_EQ(a.end.ConvertToTimeT(), b.end.ConvertToTimeT());
    EXPECT_EQ(a.category, b.category);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.reason, b.reason);
  };
  CLogEvent writer;
  writer.SetStartDateTime(1, 2, 2003, 4, 5, 6);
  writer.SetEndDateTime(7, 8, 2009, 10, 11, 12);
  writer.SetEventCategory(static_cast<QEL_LOG_EVENT_CATEGORY>(3));
  writer.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(40));
  writer.SetResult(static_cast<QEL_LOG_EVENT_RESULT>(2));
  writer.SetFailureReason(static_cast<QEL_LOG_EVENT_FAILURE_REASON>(7));
  LogBuilder log;
  log.Add(RecordBuilder()
              .Type(40)
              .Category(9)
              .StartTime(1000000000)
              .EndTime(1000000042)
              .Result(1)
              .FailureReason(4));
  // Record 0 is the start record the builder puts in front, so the added record is number 1.
  ASSERT_EQ(ReadAt(log.Build(), QEL_LOG_FILE_READ_MAPPED, log.OffsetOf(1)), 0);
  for (CLogEvent* e : {&writer, &event_}) {
    Values separate, together;
    one_by_one(*e, &separate);
    ASSERT_EQ(e->GetHeaderAndResult(&together.start, &together.category, &together.type,
                                    &together.end, &together.result, &together.reason),
              0);
    expect_same(separate, together);
  }
  // A null output is refused as its getter refuses it.
  Values v;
  // The null takes the place of the event type, and the call reports 1 although the other five
  // outputs are valid.
  EXPECT_EQ(writer.GetHeaderAndResult(&v.start, &v.category, nullptr, &v.end, &v.result, &v.reason),
            1);
}

TEST_F(LogEventTest, WriterStateHoldsTheDefaults) {
  CLogEvent event;
  // Setting one value moves the event into the writer state; what the other getters return from
  // here on are defaults.
  event.SetResult(static_cast<QEL_LOG_EVENT_RESULT>(3));
  QEL_LOG_EVENT_FAILURE_REASON reason{};
  QEL_LOG_EVENT_CATEGORY category{};
  QEL_LOG_EVENT_RESULT result{};
  // The outputs start with values that no default has, so a getter that returns 0 without writing
  // its output is caught.
  short count = -1;
  short blob_size = -1;
  long size = 77;
  long config = -1;
  // Any recognisable address would do. Pointing at size gives a value that is neither null nor a
  // BLOB, so an untouched argument can be told from one set to null.
  char* blob = reinterpret_cast<char*>(&size);
  char description[8] = "keep";
  CLogDateTime start(1, 1, 1, 1, 1, 1);
  ASSERT_EQ(event.GetFailureReason(&reason), 0);
  ASSERT_EQ(event.GetEventCategory(&category), 0);
  ASSERT_EQ(event.GetResult(&result), 0);
  ASSERT_EQ(event.GetEventSpecificPropertyCount(&count), 0);
  ASSERT_EQ(event.GetBLOBSize(&blob_size), 0);
  ASSERT_EQ(event.GetConfigEventPosition(&config), 0);
  ASSERT_EQ(event.GetFailureDescription(description, sizeof description), 0);
  ASSERT_EQ(event.GetStartDateTime(&start), 0);
  // The one default here that is not zero or empty, and the same 5 that the written start record
  // carries.
  EXPECT_EQ(reason, 5);
  EXPECT_EQ(category, 0);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(blob_size, 0);
  EXPECT_EQ(config, 0);
  EXPECT_STREQ(description, "");
  EXPECT_EQ(start.GetYear(), 0);
  EXPECT_EQ(start.GetMonth(), 0);
  // Record-only values: 0 and the argument untouched.
  EXPECT_EQ(event.GetEventSize(&size), 0);
  EXPECT_EQ(size, 77);
  EXPECT_EQ(event.GetBLOBStartPointer(&blob), 0);
  EXPECT_EQ(blob, reinterpret_cast<char*>(&size));
  // The writer state refuses reading.
  testsupport::WriteFile(dir_.File("u001"), LogBuilder().Build());
  std::unique_ptr<CArchiveFile> archive =
      eventtest::OpenArchive(dir_.File("u001"), QEL_LOG_FILE_UPDATE_MAPPED);
  ASSERT_NE(archive, nullptr);
  // The log is valid and open, so the refusal comes from the state of the event and not from the
  // file.
  EXPECT_EQ(event.ReadFromArchive(archive.get()), QEL_ERR_NOT_SUPPORTED);
}

TEST_F(LogEventTest, WriterPropertiesAndBlob) {
  CLogEvent event;
  ASSERT_EQ(event.SetEventSpecificProperty("a", "1"), 0);
  // Setting a name again adds a second pair and replaces nothing. The count becomes 3, and a
  // lookup by name finds the first pair, with value 1.
  ASSERT_EQ(event.SetEventSpecificProperty("a", "2"), 0);
  ASSERT_EQ(event.SetEventSpecificProperty("abcdef", "3"), 0);
  short count = 0;
  ASSERT_EQ(event.GetEventSpecificPropertyCount(&count), 0);
  EXPECT_EQ(count, 3);
  char value[8] = "keep";
  EXPECT_EQ(event.GetEventSpecificPropertyValue("a", value, sizeof value), 0);
  EXPECT_STREQ(value, "1");
  std::strcpy(value, "keep");
  // Names are compared with regard to case, so A does not find a.
  EXPECT_EQ(event.GetEventSpecificPropertyValue("A", value, sizeof value),
            QEL_ERR_NO_SUCH_PROPERTY);
  EXPECT_STREQ(value, "keep");  // the writer leaves the buffer alone
  char name[8] = "keep";
  // Index 3 is the first one past the three pairs. Neither buffer is written on this error.
  EXPECT_EQ(event.GetEventSpecificPropertyAt(3, name, sizeof name, value, sizeof value),
            QEL_ERR_INDEX_OUT_OF_RANGE);
  EXPECT_STREQ(name, "keep");
  // The bound of 3 includes the terminator, so abcdef comes back as ab.
  EXPECT_EQ(event.GetEventSpecificPropertyAt(2, name, 3, value, sizeof value), 0);
  EXPECT_STREQ(name, "ab");

  // BLOB bytes and size are set apart; a copy never passes the bytes held.
  event.SetBLOBData("xyz", 3);
  short size = -1;
  ASSERT_EQ(event.GetBLOBSize(&size), 0);
  // Setting the bytes does not set the size. It stays 0 until SetBLOBSize is called, while
  // GetBLOBData works from the bytes held.
  EXPECT_EQ(size, 0);
  char blob[8] = "#######";
  EXPECT_EQ(event.GetBLOBData(blob, 2), 0);
  EXPECT_EQ(std::string(blob, 3), "xy#");
  // Five bytes are asked for and three are held: the three are copied, the rest of the buffer is
  // left alone, and the shortfall is reported as an error.
  EXPECT_EQ(event.GetBLOBData(blob, 5), QEL_ERR_OUTSIDE_FILE);
  EXPECT_EQ(std::string(blob, 4), "xyz#");
}

TEST_F(LogEventTest, ReaderStateRefusesSetters) {
  const std::string log = LogBuilder().Add(RecordBuilder().Type(12).Result(4)).Build();
  ASSERT_EQ(ReadAt(log, QEL_LOG_FILE_UPDATE_MAPPED, 52), 0);
  // Returns 0 and yet changes nothing: the result read back below is still the record's 4. The
  // caller cannot tell from the code that the value was ignored, unlike with the two setters that
  // follow.
  EXPECT_EQ(event_.SetResult(static_cast<QEL_LOG_EVENT_RESULT>(9)), 0);
  EXPECT_EQ(event_.SetEventSpecificProperty("a", "1"), QEL_ERR_NOT_SUPPORTED);
  EXPECT_EQ(event_.SetConfigEventPosition(5), QEL_ERR_NOT_SUPPORTED);
  QEL_LOG_EVENT_RESULT result{};
  ASSERT_EQ(event_.GetResult(&result), 0);
  EXPECT_EQ(result, 4);
  long config = -1;
  ASSERT_EQ(event_.GetConfigEventPosition(&config), 0);
  EXPECT_EQ(config, 0);

  CLogFile log_file;
  CLogFile* got = nullptr;
  // The log file pointer is a companion of the event and no part of the record, so it can be set
  // in the reader state, and the same pointer comes back.
  EXPECT_EQ(event_.SetLogFilePtr(&log_file), 0);
  EXPECT_EQ(event_.GetLogFilePtr(got), 0);
  EXPECT_EQ(got, &log_file);
}

class LogEventModeTest : public LogEventTest,
                         public testing::WithParamInterface<QEL_LOG_FILE_MODE> {};

TEST_P(LogEventModeTest, UniqueIdNamesTheFileAndTheOffset) {
  const std::string log =
      LogBuilder().AddRaw(std::string(1234 - 52, '\0')).Add(RecordBuilder().Type(3)).Build();
  ASSERT_EQ(ReadAt(log, GetParam(), 1234), 0);
  char id[268];
  ASSERT_EQ(event_.GetUniqueID(id, sizeof id), 0);
  EXPECT_STREQ(id, "u001-1234");
  long begin = 0;
  ASSERT_EQ(event_.GetRecordBeginLocationInArchive(&begin), 0);
  if (GetParam() == QEL_LOG_FILE_READ_STREAM) {
    EXPECT_EQ(begin, 1234);
  }

  // A failed read keeps the identifier; the reader then has no record.
  ASSERT_EQ(archive_->ChangePositionFromBeginPos(static_cast<long>(log.size()) - 1), 0);
  EXPECT_EQ(event_.ReadFromArchive(archive_.get()), QEL_ERR_NO_MORE_EVENTS);
  ASSERT_EQ(event_.GetUniqueID(id, sizeof id), 0);
  EXPECT_STREQ(id, "u001-1234");
  for (bool check : {false, true}) {
    // Both settings of the check must give the same answer, because after a failed read there is
    // no record whose bytes could be looked for.
    event_.PerformCheckInMemory(check);
    QEL_LOG_EVENT_TYPE type{};
    EXPECT_EQ(event_.GetEventType(&type), QEL_ERR_NO_CURRENT_EVENT) << check;
    EXPECT_EQ(event_.GetEventSize(&begin), QEL_ERR_NO_CURRENT_EVENT) << check;
  }
  // The failed read leaves the event a reader without a record, not an empty event, so setters are
  // still refused. Only ClearStorage below makes it empty again.
  EXPECT_EQ(event_.SetEventSpecificProperty("a", "b"), QEL_ERR_NOT_SUPPORTED);

  // ClearStorage: empty again, the identifier stays.
  ASSERT_EQ(archive_->ChangePositionFromBeginPos(1234), 0);
  ASSERT_EQ(event_.ReadFromArchive(archive_.get()), 0);
  ASSERT_EQ(event_.ClearStorage(), 0);
  ASSERT_EQ(event_.GetUniqueID(id, sizeof id), 0);
  EXPECT_STREQ(id, "u001-1234");
  QEL_LOG_EVENT_TYPE type{};
  EXPECT_EQ(event_.GetEventType(&type), QEL_ERR_EVENT_NOT_SET);
  EXPECT_TRUE(event_.IsEventInMemory());  // the check flag went too

  // A short buffer gets a terminated prefix.
  std::memset(id, '#', sizeof id);
  ASSERT_EQ(event_.GetUniqueID(id, 4), 0);
  EXPECT_STREQ(id, "u00");
  EXPECT_EQ(id[4], '#');
}

INSTANTIATE_TEST_SUITE_P(AllReadModes, LogEventModeTest, testing::ValuesIn(eventtest::kReadModes),
                         eventtest::ModeName);

// A record read in place is asked after its log file went: every getter
// that needs the record's bytes answers 192 without touching them, whether
// the mapping was closed or its archive destroyed (the state word outlives
// the archive).
TEST_F(LogEventTest, InPlaceRecordAfterItsMappingIsGone) {
  const std::string log =
      LogBuilder().Add(RecordBuilder().Type(12).Description("gone").Blob("B")).Build();
  // Only the mapped modes read in place. A stream record is covered by the next test, since it
  // does not depend on its archive.
  for (QEL_LOG_FILE_MODE mode : {QEL_LOG_FILE_UPDATE_MAPPED, QEL_LOG_FILE_READ_MAPPED}) {
    for (bool destroy : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (destroy ? " destroyed" : " closed"));
      CLogEvent event;
      ASSERT_EQ(ReadAt(log, mode, 52), 0);
      // ReadAt has already read this record into event_. The second read finds the same record
      // because reading does not move the archive's position forward.
      ASSERT_EQ(event.ReadFromArchive(archive_.get()), 0);
      EXPECT_TRUE(event.IsEventInMemory());
      if (destroy) {
        archive_.reset();
      } else {
        ASSERT_EQ(archive_->Close(), 0);
      }
      long size = 0;
      // Without the check flag: values kept from the read still answer, the
      // record's bytes are not touched.
      EXPECT_TRUE(event.IsEventInMemory());
      EXPECT_EQ(event.GetEventSize(&size), 0);
      // The fixed part, four characters of description and one BLOB byte: 57. This number was kept
      // when the record was read, which is why it is still available.
      EXPECT_EQ(size, 52 + 4 + 1);
      std::vector<int> gone(25, 192);
      for (int i : {18, 19, 20, 21, 22}) gone[i] = 0;  // size, location, companions
      // Writing is refused for being in the reader state, whether or not the record is still
      // there.
      gone[23] = 181;
      ExpectCodes(event, gone);
      // With it: every getter answers 192.
      event.PerformCheckInMemory(true);
      EXPECT_FALSE(event.IsEventInMemory());
      EXPECT_EQ(event.GetEventSize(&size), QEL_ERR_NO_CURRENT_EVENT);
      long location = 0;
      EXPECT_EQ(event.GetRecordBeginLocationInArchive(&location), QEL_ERR_NO_CURRENT_EVENT);
      QEL_LOG_EVENT_TYPE type{};
      EXPECT_EQ(event.GetEventType(&type), QEL_ERR_NO_CURRENT_EVENT);
    }
  }
}

TEST_F(LogEventTest, StreamRecordOutlivesItsArchive) {
  const std::string log = LogBuilder().Add(RecordBuilder().Type(12).Description("kept")).Build();
  ASSERT_EQ(ReadAt(log, QEL_LOG_FILE_READ_STREAM, 52), 0);
  archive_.reset();
  event_.PerformCheckInMemory(true);
  // Even with the check on, the record counts as present: in stream mode the event has its own
  // copy of the bytes.
  EXPECT_TRUE(event_.IsEventInMemory());
  char text[8];
  ASSERT_EQ(event_.GetFailureDescription(text, sizeof text), 0);
  EXPECT_STREQ(text, "kept");
}

// A cmd_str_1 BLOB (host order): code 58 "send", protocol 1, value_a 7,
// value_b 65535, data_offset 2, data_length 5, no tail.
std::string SendBlob() {
  // Bytes not assigned below stay zero, among them the upper halves of fields and the tail fields.
  std::string blob(24, '\0');
  blob[0] = 58;
  // Equal to the length of the whole BLOB, 24 bytes; it has to change together with the string
  // above.
  blob[1] = 24;
  blob[3] = 1;
  // Stored in the byte order of the machine, unlike the numbers of the record around it, which are
  // stored high byte first.
  coding::StoreHost32(&blob[4], 7);
  coding::StoreHost16(&blob[8], 65535);
  coding::StoreHost32(&blob[12], 2);
  coding::StoreHost32(&blob[16], 5);
  return blob;
}

TEST_F(LogEventTest, BlobViewThroughTheLogFilesConverter) {
  LogBuilder builder;
  // Three records for three paths: a BLOB that can be converted, no BLOB at all, and a two-byte
  // BLOB with a code the converter rejects.
  builder.Add(RecordBuilder().Type(40).Blob(SendBlob()))
      .Add(RecordBuilder().Type(40))
      .Add(RecordBuilder().Type(40).Blob(std::string("\x07\x02", 2)));
  const std::string log = builder.Build();
  // The data file of computer 3 under the log file's path.
  testsupport::WriteFile(dir_.path() + "/perfdata\\d03", "xxHELLOyy");
  // Declared before the log file that points to it, so it is destroyed after it.
  CBlobConvert converter;
  CLogFile log_file;
  log_file.SetBLOBConvert(&converter);
  log_file.SetLogFilePath((dir_.path() + "/").c_str());

  ASSERT_EQ(ReadAt(log, QEL_LOG_FILE_UPDATE_MAPPED, builder.OffsetOf(1)), 0);
  short count = 0;
  // A BLOB that is not empty needs the converter, which is reached through the log file. Without
  // one the call is refused even though the record itself was read.
  EXPECT_EQ(event_.GetBLOBEventSpecificPropertyCount(&count),
            QEL_ERR_NOT_SUPPORTED);  // no log file yet
  ASSERT_EQ(event_.SetLogFilePtr(&log_file), 0);
  ASSERT_EQ(event_.SetComputerNumber(3), 0);
  ASSERT_EQ(event_.GetBLOBEventSpecificPropertyCount(&count), 0);
  // The count is not an upper bound for the index: indexes are slot numbers with gaps, and the
  // data is at 11. A loop from 0 up to the count would miss it.
  EXPECT_EQ(count, 8);  // entries 0, 1, 2, 3, 5, 6, 7 and the data, 11

  struct Case {
    int index;
    const char* name;
    const char* value;
  };
  // clang-format off
  const Case cases[] = {
      {0, "_QEL68", "send"}, {1, "", ""},          // an empty text gets no name
      {2, "_QEL70", "ASCII"}, {4, "", ""},         // an absent slot
      {6, "_QEL74", "7"},     {7, "_QEL75", "65535"}, {11, "_QEL79", "HELLO"},
      {12, "_QEL80", "5"},    {13, "", ""},        {-1, "", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    char name[16] = "keep";
    char value[16] = "keep";
    // The call succeeds for an absent slot, for an index past the end and for a negative one. Such
    // entries can be told only by the empty name and value.
    ASSERT_EQ(
        event_.GetBLOBEventSpecificPropertyAt(c.index, name, sizeof name, value, sizeof value), 0);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(value, c.value);
  }
  // Bounded copies: a text as long as the bound is not terminated.
  char name[8] = "#######";
  char value[8] = "#######";
  // The name has exactly 6 characters and fills its bound, the value is cut to 2, and neither gets
  // a terminator. This differs from GetEventSpecificPropertyAt, which terminates within its bound.
  ASSERT_EQ(event_.GetBLOBEventSpecificPropertyAt(0, name, 6, value, 2), 0);
  EXPECT_EQ(std::string(name, 7), "_QEL68#");
  EXPECT_EQ(std::string(value, 3), "se#");

  // An empty BLOB needs no converter.
  CLogEvent empty;
  ASSERT_EQ(archive_->ChangePositionFromBeginPos(builder.OffsetOf(2)), 0);
  ASSERT_EQ(empty.ReadFromArchive(archive_.get()), 0);
  // This event was given no log file, yet the call succeeds, because there is nothing to convert.
  ASSERT_EQ(empty.GetBLOBEventSpecificPropertyCount(&count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(empty.GetBLOBEventSpecificPropertyAt(0, name, 8, value, 8), 0);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(value, "");

  // A reserved code: the converter's exception reaches the caller.
  CLogEvent reserved;
  ASSERT_EQ(archive_->ChangePositionFromBeginPos(builder.OffsetOf(3)), 0);
  ASSERT_EQ(reserved.ReadFromArchive(archive_.get()), 0);
  // The log file is set here so that the call gets as far as the converter; without it the refusal
  // would come first and nothing would be thrown.
  ASSERT_EQ(reserved.SetLogFilePtr(&log_file), 0);
  EXPECT_THROW(reserved.GetBLOBEventSpecificPropertyAt(0, name, 8, value, 8), std::runtime_error);
}

// Event texts of catalog 18, compiled with the platform's gencat.
TEST_F(LogEventTest, TextsComeFromCatalog18) {
  const std::string home = dir_.path() + "/home";
  const std::string catalog_dir = home + "/msg/C";
  // mkdir makes one level at a time, so the parents have to be made in this order.
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home + "/msg").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(catalog_dir.c_str(), 0700), 0);
  const std::string source = dir_.File("texts.msg");
  // Message numbers are the event's values plus one, since a catalog's messages count from 1. Type
  // 12 finds message 13, result 1 finds 2, and the defaults, category 0 and reason 5, find 1 and
  // 6. The set number selects the kind of text.
  testsupport::WriteFile(source,
                         "$set 1\n1 Default category\n"
                         "$set 2\n13 User start\n"
                         "$set 3\n2 Passed\n"
                         "$set 4\n6 Not a failure\n"
                         "$set 5\n3 Text VP\n");
  const std::string catalog =
      catalog_dir + "/KOVA_" + mc_basename[MC_CATALOG_LOG_EVENT - 1] + ".dat";
  const std::string command = "/usr/bin/gencat '" + catalog + "' '" + source + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The variable leads the lookup to the directory made above, so it is set before the first text
  // is asked for. With LANG removed, the texts are found under C.
  setenv("KOVA_KVHOME", home.c_str(), 1);
  unsetenv("LANG");

  CLogEvent event;
  event.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(12));
  event.SetResult(static_cast<QEL_LOG_EVENT_RESULT>(1));
  char text[64];
  ASSERT_EQ(event.GetEventCategoryText(text, sizeof text), 0);
  EXPECT_STREQ(text, "Default category");
  ASSERT_EQ(event.GetEventTypeText(text, sizeof text), 0);
  EXPECT_STREQ(text, "User start");
  ASSERT_EQ(event.GetResultText(text, sizeof text), 0);
  EXPECT_STREQ(text, "Passed");
  ASSERT_EQ(event.GetFailureReasonText(text, sizeof text), 0);
  EXPECT_STREQ(text, "Not a failure");
  ASSERT_EQ(event.GetVPTypeText(2, text, sizeof text), 0);
  EXPECT_STREQ(text, "Text VP");

  // A bounded copy: the bound reached, no terminator.
  std::memset(text, '#', sizeof text);
  // The bound of 4 is filled by User with no room for a terminator, so the result is compared by
  // length and the fifth byte must be untouched.
  ASSERT_EQ(event.GetEventTypeText(text, 4), 0);
  EXPECT_EQ(std::string(text, 5), "User#");

  // Values without a text get the catalog's diagnostic.
  char diagnostic[512];
  ASSERT_EQ(event.GetVPTypeText(99, diagnostic, sizeof diagnostic), 0);
  // A search with rfind from position 0 succeeds only at the start of the text, so this tests a
  // prefix and leaves the rest of the message open. Value 99 asks for message 100 in set 5.
  EXPECT_EQ(std::string(diagnostic).rfind("couldn't locate message for [18, 5, 100]", 0), 0u)
      << diagnostic;
  // A value too large for a message number gives message 0. Cutting it to 32 bits and adding one
  // would have asked for message 1 instead, which could be a real text of another value.
  ASSERT_EQ(event.GetVPTypeText(1L << 40, diagnostic, sizeof diagnostic), 0);
  EXPECT_EQ(std::string(diagnostic).rfind("couldn't locate message for [18, 5, 0]", 0), 0u)
      << diagnostic;
  // The environment belongs to the whole process, so the setting would otherwise reach the tests
  // that run after this one.
  unsetenv("KOVA_KVHOME");
}

}  // namespace
