// Logs written by the library (LogFileWriteEvent, as loggen writes them):
// byte for byte as the tests' own encoder builds them, read back alike in all
// three read modes, and merged by fixlog_agent as expected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/api/log_file_write_event.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"
#include "tests/support/record_encoder.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ByteOrder;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;
using testsupport::TempDir;

// A protocol record with its multi-byte fields in the given order: the host's
// in a user log, little-endian in an agent log (the merge converts on
// big-endian hosts, and little-endian hosts already are).
class Blob {
 public:
  // A record of `fixed` zero bytes after its code and length, then `tail`;
  // fixed 0 makes an empty BLOB.
  Blob(unsigned char code, int fixed, const std::string& tail)
      : bytes_(static_cast<std::size_t>(fixed), '\0') {
    // Below two bytes there is no room for code and length, so both and the tail are dropped. Byte
    // 1 holds the whole length, tail included: 32 fixed bytes and "user001" give 39. As it is a
    // single byte, the total has to stay within 255.
    if (fixed >= 2) {
      bytes_[0] = static_cast<char>(code);
      bytes_[1] = static_cast<char>(fixed + static_cast<int>(tail.size()));
      bytes_ += tail;
    }
  }
  // Single bytes have no byte order and are written at once; `at` must lie inside the record, as
  // it is not checked.
  Blob& Byte(int at, int value) {
    bytes_[static_cast<std::size_t>(at)] = static_cast<char>(value);
    return *this;
  }
  // Only noted here, because the byte order is not known until Build; a field therefore overwrites
  // whatever Byte put at the same place.
  Blob& Field(int at, int width, long value) {
    fields_.push_back({at, width, value});
    return *this;
  }
  // Works on a copy, so one Blob can be built in both orders. Each field is stored in the host's
  // order first and reversed only when little-endian is wanted on a big-endian host; on a
  // little-endian host both values of `little` give the same bytes. Any width other than 2 is
  // stored as four bytes, and the field must fit inside the record.
  std::string Build(bool little) const {
    std::string out = bytes_;
    for (const auto& f : fields_) {
      char* p = &out[static_cast<std::size_t>(f.at)];
      if (f.width == 2) {
        coding::StoreHost16(p, coding::ShortBits(f.value));
        if (little && coding::HostIsBigEndian()) coding::ReverseInPlace16(p);
      } else {
        coding::StoreHost32(p, coding::LongBits(f.value));
        if (little && coding::HostIsBigEndian()) coding::ReverseInPlace32(p);
      }
    }
    return out;
  }

 private:
  struct FieldValue {
    int at, width;
    long value;
  };
  std::string bytes_;
  std::vector<FieldValue> fields_;
};

// The name follows the 32 fixed bytes, and byte 3 holds its length, 7 for "user001". Bytes 24 to
// 27 hold the data offset, the field that differs between a user's own log and the merged one. The
// negative values make sure that sign bits survive.
Blob UserRecord(unsigned char code, int user, long data_offset) {
  const std::string name = "user00" + std::to_string(user);
  return Blob(code, 32, name)
      .Byte(3, static_cast<int>(name.size()))
      .Field(4, 4, user)
      .Field(8, 4, -2)
      .Field(20, 4, 77)
      .Field(24, 4, data_offset)
      .Field(28, 2, -3);
}

// `fixed` selects the layout: 24 bytes are the least that hold the fields written unconditionally,
// 28 adds the field at 24, and 40 adds three more that end at byte 39. With code 81 and fixed 28
// the tail is "cmd_81", so byte 1 becomes 34. The data range of the command is its offset at 12
// and its length at 16.
Blob CommandRecord(unsigned char code, int fixed, long data_offset, long data_length) {
  Blob blob(code, fixed, "cmd_" + std::to_string(code));
  blob.Byte(3, 4).Field(4, 4, 1000).Field(8, 2, 65000).Field(10, 2, 7).Field(12, 4, data_offset);
  blob.Field(16, 4, data_length).Field(20, 4, -9);
  if (fixed >= 28) blob.Field(24, 4, 123456);
  if (fixed >= 40) blob.Field(28, 4, 1).Field(32, 4, 2).Field(36, 4, 3);
  return blob;
}

// What the caller hands to the library for one event. `result` and `reason` are the event's own;
// the stored record may carry those of another event, see Links::result_of. `blob` counts only
// when `has_blob` is set.
struct Event {
  long type;
  long result = 0;
  long reason = 5;
  std::string description;
  std::vector<std::pair<std::string, std::string>> properties;
  bool has_blob = false;
  Blob blob = Blob(0, 0, "");
};

// One user's log: configuration, user start with an environment event and a
// script of two commands and a failed verification point, user end.
std::vector<Event> UserEvents(int user) {
  // The position in this vector is also the expected record index and the index used by
  // kUserLinks, so inserting or moving an event means renumbering that table.
  std::vector<Event> events(9);
  events[0] = {1, 0, 5, "", {{"Test", "written by the library"}}};
  events[1] = {
      12, 0, 5, "", {{"User", "user00" + std::to_string(user)}}, true, UserRecord(43, user, 0)};
  events[2] = {16, 0, 5, "", {}, true, Blob(33, 8, "").Byte(2, 97).Field(4, 4, 5)};
  events[3] = {
      14, 0, 5, "", {{"Script", "s.kv"}}, true, Blob(35, 12, "s.kv").Field(4, 4, 1).Field(8, 4, 2)};
  events[4] = {40, 0, 5, "", {{"Line", "10"}}, true, CommandRecord(81, 28, 0, 60)};
  events[5] = {20, 1, 2, "vp failed", {{"_QEL37", "2"}, {"Line", "20"}}};
  // The second command's data starts where the first one's 60 bytes end. For user 1 it is 40 bytes
  // long, which makes 100 in all, the size of the d001 file in the merge test.
  events[6] = {49,
               1,
               3,
               "Timeout after 30 s",
               {{"Line", "30"}},
               true,
               CommandRecord(85, 40, 60, user == 1 ? 40 : 0)};
  events[7] = {15, 1, 3, "", {}};
  events[8] = {13, 0, 5, "", {}, true, UserRecord(44, user, 0)};
  return events;
}

// The tree of those events: parent, previous sibling, last child (indexes,
// -1 none) and the event whose result the record carries.
struct Links {
  int parent, prev, last_child, result_of;
};
// One row for each event of UserEvents, in the same order. Row 3, the script start, reads {1, 2,
// 7, 7}: its parent is the user start, its previous sibling the event at 2, its last child the
// script end at 7, whose result 1 and reason 3 replace its own 0 and 5. A start record thus ends
// up with the outcome of its end event.
const Links kUserLinks[] = {{-1, -1, -1, 0}, {-1, 0, 8, 8},  {1, -1, -1, 2},
                            {1, 2, 7, 7},    {3, -1, -1, 4}, {3, 4, -1, 5},
                            {3, 5, -1, 6},   {3, 6, -1, 7},  {1, 3, -1, 8}};

const LogDateTimeData kStart = {3, 4, 2002, 10, 20, 30};
const LogDateTimeData kEnd = {3, 4, 2002, 10, 20, 33};

// Runs the same conversion as the library, so the expected times agree with the written ones only
// while both are computed under the same TZ; the fixture pins it.
long TimeValue(const LogDateTimeData& d) {
  return CLogDateTime(d.month, d.day, d.year, d.hour, d.minute, d.second).ConvertToTimeT();
}

// The user log as the encoder builds it: the user start record carries
// data_offset, BLOB fields are little-endian if `little`, else the host's.
LogBuilder ExpectedUserLog(int user, long data_offset, bool little, bool terminator) {
  // Built in two passes, because links depend on where records lie. `plain` holds the records
  // without links and serves only to learn their offsets; `log` then adds them again with links.
  // This works because setting links does not change a record's size.
  const std::vector<Event> events = UserEvents(user);
  auto record = [&](std::size_t i) {
    const Event& e = events[i];
    // Result and reason come from the linked event, everything else from the event itself.
    const Event& r = events[static_cast<std::size_t>(kUserLinks[i].result_of)];
    RecordBuilder b;
    b.Type(e.type).Category(4).RecordIndex(static_cast<long>(i)).StartTime(TimeValue(kStart));
    b.EndTime(TimeValue(kEnd)).Result(r.result).FailureReason(r.reason).Description(e.description);
    for (const auto& p : e.properties) b.AddProperty(p.first, p.second);
    if (e.has_blob) {
      Blob blob = e.blob;
      // Only the user start is rebuilt with the wanted offset; the data offsets in the command
      // records stay relative to the user's own data.
      if (e.type == 12) blob = UserRecord(43, user, data_offset);
      b.Blob(blob.Build(little));
    }
    return b;
  };
  LogBuilder plain;
  for (std::size_t i = 0; i < events.size(); ++i) plain.Add(record(i));
  // Position 0 is the log start record, so event i is found at i + 1.
  auto at = [&](int index) { return plain.OffsetOf(index + 1); };
  const long zero_time = CLogDateTime().ConvertToTimeT();
  LogBuilder log;
  log.StartRecord(RecordBuilder().Type(2).StartTime(zero_time).EndTime(zero_time));
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Links& l = kUserLinks[i];
    const int n = static_cast<int>(i);
    // Links are stored as distances from the record itself, 0 meaning none: negative for a parent
    // or previous sibling, which lie earlier in the file, positive for a last child. The
    // configuration position below is an offset in the file instead, and 0 for the configuration
    // event itself.
    auto distance = [&](int to) { return to < 0 ? 0 : at(to) - at(n); };
    log.Add(record(i)
                .Links(distance(l.parent), distance(l.prev), distance(l.last_child))
                .ConfigEventPosition(i == 0 ? 0 : at(0)));
  }
  log.Terminator(terminator);
  return log;
}

// Writes user `user`'s log through LogFileWriteEvent, reusing one record as
// a caller would.
void WriteUserLog(const std::string& path, int user) {
  // The function returns void because the ASSERT macros leave it with a plain return.
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_WRITE), 0);
  LogEventData* record = nullptr;
  ASSERT_EQ(EventInit(&record), 0);
  // Owns the BLOB bytes the record points to and lives until after EventClear.
  std::vector<std::string> blobs;
  for (const Event& e : UserEvents(user)) {
    *record->start = kStart;
    *record->end = kEnd;
    record->category = static_cast<QEL_LOG_EVENT_CATEGORY>(4);
    record->type = static_cast<QEL_LOG_EVENT_TYPE>(e.type);
    record->result = static_cast<QEL_LOG_EVENT_RESULT>(e.result);
    record->failure_reason = static_cast<QEL_LOG_EVENT_FAILURE_REASON>(e.reason);
    // The record still holds the previous event's description here. The new one comes from strdup
    // so that it can be released with free the next time round; an event without description gets
    // null, not an empty string.
    std::free(record->failure_description);
    record->failure_description = e.description.empty() ? nullptr : strdup(e.description.c_str());
    // Has to run before property_count is overwritten below, since the old count says how many
    // pairs there are to release.
    for (int i = 0; i < record->property_count; ++i) {
      std::free(record->properties[i]->name);
      std::free(record->properties[i]->value);
      std::free(record->properties[i]);
    }
    std::free(record->properties);
    record->properties = nullptr;
    record->property_count = static_cast<short>(e.properties.size());
    if (!e.properties.empty()) {
      record->properties = static_cast<SpecificPropertyPair**>(
          std::calloc(e.properties.size(), sizeof(SpecificPropertyPair*)));
      for (std::size_t i = 0; i < e.properties.size(); ++i) {
        auto* pair =
            static_cast<SpecificPropertyPair*>(std::calloc(1, sizeof(SpecificPropertyPair)));
        // Each text gets a zeroed buffer of the full property text size, whatever its length;
        // strcpy relies on the test's texts being shorter than that.
        pair->name = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
        pair->value = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
        std::strcpy(pair->name, e.properties[i].first.c_str());
        std::strcpy(pair->value, e.properties[i].second.c_str());
        record->properties[i] = pair;
      }
    }
    blobs.push_back(e.has_blob ? e.blob.Build(false) : "");
    // Taken only after push_back, because a growing vector may move its strings, and short ones
    // carry their bytes inside the object. Pointers to earlier BLOBs may dangle by then, but the
    // record no longer uses them.
    record->blob = blobs.back().empty() ? nullptr : &blobs.back()[0];
    record->blob_size = static_cast<short>(blobs.back().size());
    ASSERT_EQ(LogFileWriteEvent(record), 0) << "type " << e.type;
  }
  EventClear(&record);
  ASSERT_EQ(LogFileClose(), 0);
}

// Pins the time zone, so that converting the fixed dates gives the same time values on every host,
// and puts the environment back afterwards.
class WrittenLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied, because the setenv below may invalidate the pointer getenv returned. had_tz_ keeps
    // an unset TZ apart from an empty one, so TearDown can restore either.
    if (tz != nullptr) saved_tz_ = tz;
    had_tz_ = tz != nullptr;
    setenv("TZ", "UTC0", 1);
    // Makes the C library take up the changed TZ; TearDown does the same after restoring it.
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // googletest creates a fixture object for each test, so the tests do not see each other's files.
  TempDir dir_;

 private:
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(WrittenLogTest, MatchesTheEncoderAndReadsBackInEveryMode) {
  const std::string path = dir_.File("u001");
  WriteUserLog(path, 1);
  const std::string written = testsupport::ReadFile(path);
  // If the bytes already differ, reading back is pointless, hence ASSERT. The user start still
  // carries data offset 0, as only the merge fills it in.
  ASSERT_EQ(written, ExpectedUserLog(1, 0, false, true).Build());

  const std::vector<Event> events = UserEvents(1);
  const LogBuilder expected = ExpectedUserLog(1, 0, false, true);
  for (QEL_LOG_FILE_MODE mode :
       {QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_UPDATE_MAPPED, QEL_LOG_FILE_READ_MAPPED}) {
    SCOPED_TRACE(mode);
    CLogFile log;
    ASSERT_EQ(log.Open(path.c_str(), mode), 0);
    CLogEvent event;
    int rc = log.GetFirstLogEvent(&event);
    std::size_t i = 0;
    // The same object serves as current and next event, as a caller reusing its event would do it.
    // `rc` is renewed in the loop step, so after the ninth event it holds the answer to a request
    // for a tenth.
    for (; rc == 0 && i < events.size(); ++i, rc = log.GetNextLogEvent(&event, &event)) {
      SCOPED_TRACE("event " + std::to_string(i));
      const Event& e = events[i];
      const Event& r = events[static_cast<std::size_t>(kUserLinks[i].result_of)];
      QEL_LOG_EVENT_TYPE type;
      QEL_LOG_EVENT_CATEGORY category;
      QEL_LOG_EVENT_RESULT result;
      QEL_LOG_EVENT_FAILURE_REASON reason;
      // Starting at -1, a value no record here has, exposes a getter that reports success without
      // storing anything.
      long index = -1, config = -1, begin = -1;
      ASSERT_EQ(event.GetEventType(&type), 0);
      ASSERT_EQ(event.GetEventCategory(&category), 0);
      ASSERT_EQ(event.GetResult(&result), 0);
      ASSERT_EQ(event.GetFailureReason(&reason), 0);
      ASSERT_EQ(event.GetRecordIndex(&index), 0);
      ASSERT_EQ(event.GetConfigEventPosition(&config), 0);
      ASSERT_EQ(event.GetRecordBeginLocationInArchive(&begin), 0);
      EXPECT_EQ(type, e.type);
      EXPECT_EQ(category, 4);
      EXPECT_EQ(result, r.result);
      EXPECT_EQ(reason, r.reason);
      EXPECT_EQ(index, static_cast<long>(i));
      // The position is an absolute offset: the configuration event follows the log start record
      // directly, and it has 0 in its own record.
      EXPECT_EQ(config, i == 0 ? 0 : expected.OffsetOf(1));
      char text[512];
      ASSERT_EQ(event.GetFailureDescription(text, sizeof text), 0);
      EXPECT_EQ(std::string(text), e.description);
      short count = -1;
      ASSERT_EQ(event.GetEventSpecificPropertyCount(&count), 0);
      // ASSERT, because `count` drives the loop that indexes e.properties.
      ASSERT_EQ(count, static_cast<short>(e.properties.size()));
      for (int p = 0; p < count; ++p) {
        char name[256], value[256];
        ASSERT_EQ(event.GetEventSpecificPropertyAt(p, name, 256, value, 256), 0);
        EXPECT_EQ(std::string(name), e.properties[static_cast<std::size_t>(p)].first);
        EXPECT_EQ(std::string(value), e.properties[static_cast<std::size_t>(p)].second);
      }
      short blob_size = -1;
      ASSERT_EQ(event.GetBLOBSize(&blob_size), 0);
      const std::string blob = e.has_blob ? e.blob.Build(false) : "";
      ASSERT_EQ(blob_size, static_cast<short>(blob.size()));
      if (blob_size > 0) {
        std::string got(static_cast<std::size_t>(blob_size), '\0');
        ASSERT_EQ(event.GetBLOBData(&got[0], blob_size), 0);
        EXPECT_EQ(got, blob);
      }
      CLogDateTime start, end;
      ASSERT_EQ(event.GetStartDateTime(&start), 0);
      ASSERT_EQ(event.GetEndDateTime(&end), 0);
      EXPECT_EQ(start.GetYear(), kStart.year);
      EXPECT_EQ(start.GetMonth(), kStart.month);
      EXPECT_EQ(start.GetDay(), kStart.day);
      EXPECT_EQ(start.GetHour(), kStart.hour);
      EXPECT_EQ(start.GetMinute(), kStart.minute);
      EXPECT_EQ(start.GetSecond(), kStart.second);
      EXPECT_EQ(end.GetSecond(), kEnd.second);
    }
    // Both checks are needed: a reader that stops early leaves `i` below 9, and one that finds an
    // extra event leaves `rc` at 0.
    EXPECT_EQ(i, events.size());
    EXPECT_EQ(rc, QEL_ERR_NO_MORE_EVENTS);
    EXPECT_EQ(log.Close(), 0);
  }
}

TEST_F(WrittenLogTest, MergedByFixlogAgent) {
  WriteUserLog(dir_.File("u001"), 1);
  WriteUserLog(dir_.File("u002"), 2);
  // The sizes differ on purpose: the 100 bytes of d001 are the offset at which user 2's data
  // begins in the merged data file.
  const std::string d001(100, 'a');
  const std::string d002(50, 'b');
  testsupport::WriteFile(dir_.File("d001"), d001);
  testsupport::WriteFile(dir_.File("d002"), d002);
  // Lists both user logs first, then the data files in the same user order.
  testsupport::WriteFile(dir_.File("logfiles.txt"), "u001\nu002\nd001\nd002\n");

  const testsupport::ProcessResult run = testsupport::RunProgram(
      FIXLOG_EMULATOR, FIXLOG_AGENT_PATH, {"7"}, dir_.path(), {"KV_FIXLOG_DEBUG"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // Records stay as written on a little-endian host and become little-endian
  // on a big-endian one; BLOB fields end up little-endian on both.
  const ByteOrder merged = coding::HostIsBigEndian() ? ByteOrder::kLittle : ByteOrder::kBig;
  // Built without terminator, because the merge leaves out each log's final 0xFF byte.
  const std::string user1 = ExpectedUserLog(1, 0, true, false).Build(merged);
  // User 2's start record carries 100, the number of data bytes in front of its own.
  const std::string user2 = ExpectedUserLog(2, 100, true, false).Build(merged);
  EXPECT_EQ(testsupport::ReadFile(dir_.File("u07")), user1 + user2);
  EXPECT_EQ(testsupport::ReadFile(dir_.File("d07")), d001 + d002);
  // The control file gives the number of users in five digits, then each log's name and its size
  // in the merged log, which lets a reader find where user 2 begins.
  EXPECT_EQ(testsupport::ReadFile(dir_.File("c07")), "00002\nu001 " + std::to_string(user1.size()) +
                                                         "\nu002 " + std::to_string(user2.size()) +
                                                         "\n");
  // The user logs themselves are left alone.
  EXPECT_EQ(testsupport::ReadFile(dir_.File("u002")), ExpectedUserLog(2, 0, false, true).Build());
}

}  // namespace
