// LogFileGetNextEvent's fill against the getter-by-getter fill, event by
// event on the same logs: every field, every byte of the description and of
// each pair's two buffers, and every result code, in every read mode and
// both byte orders, on logs of the tests' encoder (damaged ones included)
// and on loggen's.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loglib/api/log_event_data_buffers.h"
#include "loglib/api/log_event_data_fill.h"
#include "tests/api/api_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/run_process.h"

namespace {

using apitest::ApiTest;
using apitest::RecordHolder;
using testsupport::ByteOrder;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// Everything a caller can see of a record, as bytes: the fields, the
// description up to its terminator, the property array's end mark and both
// whole buffers of every pair.
std::string Observed(const LogEventData* r) {
  std::string out;
  const auto put = [&out](const void* p, std::size_t n) {
    out.append(static_cast<const char*>(p), n);
  };
  put(r->start, sizeof *r->start);
  put(r->end, sizeof *r->end);
  put(&r->category, sizeof r->category);
  put(&r->type, sizeof r->type);
  put(&r->result, sizeof r->result);
  put(&r->failure_reason, sizeof r->failure_reason);
  if (r->failure_description == nullptr) {
    out += "<no description>";
  } else {
    put(r->failure_description, std::strlen(r->failure_description) + 1);
  }
  put(&r->property_count, sizeof r->property_count);
  out += r->properties == nullptr ? "<no array>" : "<array>";
  for (int i = 0; r->properties != nullptr && i < r->property_count; ++i) {
    const SpecificPropertyPair* pair = r->properties[i];
    if (pair == nullptr) {
      out += "<no pair>";
      continue;
    }
    put(pair->name, kSpecificPropertyTextSize);
    put(pair->value, kSpecificPropertyTextSize);
  }
  if (r->properties != nullptr && r->property_count > 0) {
    out += r->properties[r->property_count] == nullptr ? "<end>" : "<no end>";
  }
  put(&r->blob_size, sizeof r->blob_size);
  put(&r->blob, sizeof r->blob);
  put(&r->reserved, sizeof r->reserved);
  put(&r->record_location, sizeof r->record_location);
  return out;
}

struct Step {
  int rc;
  std::string record;
};

constexpr int kMaxSteps = 5000;

// The log walked with LogFileGetFirstEvent / LogFileGetNextEvent into one
// record until a read fails: each call's code and the record after it.
// `prepare`, when given, is applied to the record before each read.
using Prepare = void (*)(LogEventData*);

std::vector<Step> WalkWithTheApi(const std::string& path, QEL_LOG_FILE_MODE mode,
                                 Prepare prepare = nullptr) {
  logapi::ReleaseSparePairs();
  std::vector<Step> steps;
  RecordHolder record;
  const int open = LogFileOpen(path.c_str(), mode);
  steps.push_back({open, ""});
  if (open == 0) {
    if (prepare != nullptr) prepare(record.get());
    int rc = LogFileGetFirstEvent(record.get());
    steps.push_back({rc, Observed(record.get())});
    while (rc == 0 && static_cast<int>(steps.size()) < kMaxSteps) {
      if (prepare != nullptr) prepare(record.get());
      rc = LogFileGetNextEvent(record.get());
      steps.push_back({rc, Observed(record.get())});
    }
  }
  LogFileClose();
  return steps;
}

// The same walk, each event read without a fill and then filled getter by
// getter.
std::vector<Step> WalkStepByStep(const std::string& path, QEL_LOG_FILE_MODE mode,
                                 Prepare prepare = nullptr) {
  logapi::ReleaseSparePairs();
  std::vector<Step> steps;
  RecordHolder record;
  const int open = LogFileOpen(path.c_str(), mode);
  steps.push_back({open, ""});
  QEL_LOG_EVENT_TYPE type;
  char* blob = nullptr;
  short size = 0;
  if (open == 0) {
    if (prepare != nullptr) prepare(record.get());
    int rc = LogFileGetFirstEventBlob(&type, &blob, &size);
    if (rc == 0)
      rc = logapi::FillRecordFromEventStepByStep(LogFileGetCurrentLogEvent(), record.get());
    steps.push_back({rc, Observed(record.get())});
    while (rc == 0 && static_cast<int>(steps.size()) < kMaxSteps) {
      if (prepare != nullptr) prepare(record.get());
      rc = LogFileGetNextEventBlob(&type, &blob, &size);
      if (rc == 0) {
        rc = logapi::FillRecordFromEventStepByStep(LogFileGetCurrentLogEvent(), record.get());
      }
      steps.push_back({rc, Observed(record.get())});
    }
  }
  LogFileClose();
  return steps;
}

class FillIdentityTest : public ApiTest {
 protected:
  // Both walks of `path` in every read mode give the same steps; returns
  // the last code of the walk in the last mode.
  int ExpectSameWalks(const std::string& path, const std::string& what, Prepare prepare = nullptr) {
    int last = -1;
    for (QEL_LOG_FILE_MODE mode :
         {QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_UPDATE_MAPPED, QEL_LOG_FILE_READ_MAPPED}) {
      const std::vector<Step> api = WalkWithTheApi(path, mode, prepare);
      const std::vector<Step> reference = WalkStepByStep(path, mode, prepare);
      EXPECT_EQ(api.size(), reference.size()) << what << " mode " << mode;
      if (api.size() != reference.size()) return -1;
      for (std::size_t i = 0; i < api.size(); ++i) {
        EXPECT_EQ(api[i].rc, reference[i].rc) << what << " mode " << mode << " step " << i;
        EXPECT_TRUE(api[i].record == reference[i].record)
            << what << " mode " << mode << " step " << i;
      }
      walked_ += api.size();
      last = api.empty() ? -1 : api.back().rc;
    }
    return last;
  }
  std::size_t walked_ = 0;
};

std::string Text(std::size_t n, char first) {
  std::string text(n, first);
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

// Events whose descriptions grow and shrink, whose pair counts go up and
// down (to none and back), with texts holding zero bytes and texts longer
// than a pair's buffer.
std::vector<RecordBuilder> MixedEvents() {
  std::vector<RecordBuilder> events;
  const int counts[] = {2, 2, 0, 3, 1, 5, 5, 2, 0, 0, 4, 1};
  const std::size_t lengths[] = {0, 12, 3, 0, 40, 40, 7, 300, 0, 1, 15, 2};
  for (int e = 0; e < 12; ++e) {
    RecordBuilder b;
    b.Type(12 + e % 3).Category(e % 4).Result(e % 2).FailureReason(e % 6);
    b.StartTime(1600000000L + e * 3600L * 7).EndTime(1600000000L + e * 3600L * 7 + e);
    std::string description = Text(lengths[e], 'a');
    if (e == 6) description[3] = '\0';
    b.Description(description);
    for (int p = 0; p < counts[e]; ++p) {
      std::string name = "_QEL" + std::to_string(30 + p);
      std::string value = Text(static_cast<std::size_t>((e * 7 + p * 13) % 40), 'A');
      if (e == 5 && p == 1) value = std::string("ab\0cd", 5);
      if (e == 7 && p == 0) value = Text(260, 'k');
      if (e == 10 && p == 3) name = Text(256, 'n');
      b.AddProperty(name, value);
    }
    if (e % 3 == 1) b.Blob(std::string("\x01\x02\x03", 3));
    events.push_back(b);
  }
  return events;
}

TEST_F(FillIdentityTest, EncoderLogsInBothOrders) {
  struct Case {
    const char* name;
    int damaged_at;  // index of the event given damage, -1 none
    int damage;      // 0 description size, 1 property count, 2 a value size, 3 event size
  };
  const Case cases[] = {
      {"whole", -1, 0},
      {"description size past the record", 4, 0},
      {"property count past the record", 6, 1},
      {"value size negative", 7, 2},
      {"event size below the fixed part", 9, 3},
  };
  for (const Case& c : cases) {
    for (ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
      std::vector<RecordBuilder> events = MixedEvents();
      if (c.damaged_at >= 0) {
        RecordBuilder& b = events[static_cast<std::size_t>(c.damaged_at)];
        if (c.damage == 0) b.OverrideDescriptionSize(3000);
        if (c.damage == 1) b.OverridePropertyCount(90);
        if (c.damage == 2) b.OverrideValueSize(0, -2);
        if (c.damage == 3) b.OverrideEventSize(10);
      }
      LogBuilder log;
      for (const RecordBuilder& b : events) log.Add(b);
      const std::string what =
          std::string(c.name) + (order == ByteOrder::kBig ? " big" : " little");
      const int last = ExpectSameWalks(WriteLog("log", log.Build(order)), what);
      EXPECT_EQ(last, c.damaged_at < 0 ? QEL_ERR_NO_MORE_EVENTS : QEL_ERR_DAMAGED_RECORD) << what;
    }
  }
  EXPECT_GT(walked_, 100u);
}

// Records whose pairs a caller touched between reads: buffers scribbled on
// past their texts, a pair count lowered or raised by hand, a pair taken
// away, a description emptied in place. The fill of every read mode and
// both orders leaves what the getter-by-getter fill leaves.
TEST_F(FillIdentityTest, RecordsTouchedBetweenReads) {
  struct Case {
    const char* name;
    Prepare prepare;
  };
  const Case cases[] = {
      {"buffers scribbled on",
       [](LogEventData* r) {
         for (int i = 0; r->properties != nullptr && i < r->property_count; ++i) {
           std::memset(r->properties[i]->name, 'x', kSpecificPropertyTextSize - 1);
           std::memset(r->properties[i]->value, 'y', kSpecificPropertyTextSize);
         }
       }},
      {"count lowered by hand, the pairs past it released",
       [](LogEventData* r) {
         for (int i = 1; r->properties != nullptr && i < r->property_count; ++i) {
           std::free(r->properties[i]->name);
           std::free(r->properties[i]->value);
           std::free(r->properties[i]);
           r->properties[i] = nullptr;
         }
         if (r->property_count > 1) r->property_count = 1;
       }},
      {"count raised by hand past the pairs",
       [](LogEventData* r) {
         if (r->properties != nullptr)
           r->property_count = static_cast<short>(r->property_count + 2);
       }},
      {"a pair taken away",
       [](LogEventData* r) {
         if (r->property_count < 2) return;
         SpecificPropertyPair* last = r->properties[r->property_count - 1];
         std::free(last->name);
         std::free(last->value);
         std::free(last);
         r->properties[r->property_count - 1] = nullptr;
       }},
      {"a pair's value buffer gone",
       [](LogEventData* r) {
         if (r->property_count < 1) return;
         std::free(r->properties[0]->value);
         r->properties[0]->value = nullptr;
       }},
      {"description emptied in place",
       [](LogEventData* r) {
         if (r->failure_description != nullptr) r->failure_description[0] = '\0';
       }},
  };
  for (const Case& c : cases) {
    for (ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
      std::vector<RecordBuilder> events = MixedEvents();
      events[9].OverridePropertyCount(90);  // the walk ends on a damaged record
      LogBuilder log;
      for (const RecordBuilder& b : events) log.Add(b);
      const std::string what =
          std::string(c.name) + (order == ByteOrder::kBig ? " big" : " little");
      EXPECT_EQ(ExpectSameWalks(WriteLog("log", log.Build(order)), what, c.prepare),
                QEL_ERR_DAMAGED_RECORD)
          << what;
    }
  }
}

// A loggen user log, and the same log converted record by record into the
// other byte order by the library's own conversion.
TEST_F(FillIdentityTest, LoggenLogsInBothOrders) {
  const std::string dir = dir_.File("agent");
  const testsupport::ProcessResult made = testsupport::RunProgram(
      FIXLOG_EMULATOR, LOGGEN_PATH, {"--no-progress", "-u", "1", "-e", "600", "-d", "40", dir}, "",
      {"TZ=UTC"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const std::string log = dir + "/u001";
  EXPECT_EQ(ExpectSameWalks(log, "loggen"), QEL_ERR_NO_MORE_EVENTS);

  // Converted in the update mapping (which leaves the file as it is), then
  // written out whole.
  ASSERT_EQ(LogFileOpen(log.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  QEL_LOG_EVENT_TYPE type;
  char* blob = nullptr;
  short size = 0;
  int rc = LogFileGetFirstEventBlob(&type, &blob, &size);
  int converted = 0;
  while (rc == 0) {
    ASSERT_EQ(LogFileByteSwapEvent(), 0);
    ++converted;
    rc = LogFileGetNextEventBlob(&type, &blob, &size);
  }
  ASSERT_EQ(LogFileByteSwapFirstEvent(), 0);
  char* start = nullptr;
  long length = 0;
  ASSERT_EQ(LogFileGetStartLogFilePtr(&start), 0);
  ASSERT_EQ(LogFileGetSize(&length), 0);
  const std::string swapped(start, static_cast<std::size_t>(length));
  LogFileClose();
  ASSERT_GT(converted, 500);
  const std::string other = WriteLog("other_order", swapped);
  EXPECT_EQ(ExpectSameWalks(other, "loggen, other order"), QEL_ERR_NO_MORE_EVENTS);
  // The converted log reads as many events as the original.
  EXPECT_EQ(WalkWithTheApi(other, QEL_LOG_FILE_READ_MAPPED).size(),
            WalkWithTheApi(log, QEL_LOG_FILE_READ_MAPPED).size());
}

}  // namespace
