// The record writer: its bytes against the tests' own encoder, the text
// budget, the refusals, and round trips through the reader in every read
// mode.
#include "loglib/event/log_event_storage_write.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "loglib/archive/archive_file_read_stream.h"
#include "loglib/archive/archive_file_write.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "tests/event/event_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::RecordBuilder;

// Fifteen characters. The cases below show that the marker comes on top of the text budget: a
// value cut to five characters is stored as those five plus all of the marker.
const std::string kMarker = "<<<Truncated>>>";

// The values of one event, as set or as stored.
struct Values {
  long start_time = 0;
  long end_time = 0;
  long category = 0;
  long type = 0;
  long record_index = 0;
  long result = 0;
  // Not zero like the other fields, because 5 is the reason an event holds when none was set.
  // StartRecordFixedPart finds it at byte 44 of a record whose event was given only a type.
  long reason = 5;
  std::string description;
  std::vector<std::pair<std::string, std::string>> properties;
  std::string blob;
  long config = 0;
};

// The record the tests' encoder makes of stored values.
RecordBuilder Encode(const Values& v) {
  RecordBuilder record;
  record.ConfigEventPosition(v.config)
      .StartTime(v.start_time)
      .Category(v.category)
      .Type(v.type)
      .RecordIndex(v.record_index)
      .EndTime(v.end_time)
      .Result(v.result)
      .FailureReason(v.reason)
      .Description(v.description)
      .Blob(v.blob);
  // Pairs go in by vector order, and since the comparison is byte for byte, the writer has to keep
  // the order in which the properties were set.
  for (const auto& pair : v.properties) record.AddProperty(pair.first, pair.second);
  return record;
}

// Goes through CLogDateTime because the setters take date-times, while the cases and the encoder
// work with plain time values. Snapshot makes the opposite conversion, so both directions are
// tested.
CLogDateTime DateTimeOf(long time) {
  CLogDateTime value;
  value.ConvertFromTimeT(time);
  return value;
}

// Sets the values on an event through its setters.
void Apply(const Values& v, CLogEvent* event) {
  CLogDateTime start = DateTimeOf(v.start_time);
  CLogDateTime end = DateTimeOf(v.end_time);
  event->SetStartDateTime(&start);
  event->SetEndDateTime(&end);
  event->SetEventCategory(static_cast<QEL_LOG_EVENT_CATEGORY>(v.category));
  event->SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(v.type));
  event->SetRecordIndex(v.record_index);
  event->SetResult(static_cast<QEL_LOG_EVENT_RESULT>(v.result));
  event->SetFailureReason(static_cast<QEL_LOG_EVENT_FAILURE_REASON>(v.reason));
  // An empty description is skipped, so a description set earlier on the same event would survive.
  // A caller that reuses an event has to clear it first.
  if (!v.description.empty()) event->SetFailureDescription(v.description.c_str());
  for (const auto& pair : v.properties) {
    // A failed ASSERT in a helper returns from Apply, not from the test that called it. The test
    // then goes on with an event that lacks the remaining values.
    ASSERT_EQ(event->SetEventSpecificProperty(pair.first.c_str(), pair.second.c_str()), 0);
  }
  // Bytes and size are two separate settings on the event, and the record needs both to agree. The
  // casts to short hold for the cases here, whose largest BLOB is 32715 bytes.
  event->SetBLOBData(v.blob.data(), static_cast<short>(v.blob.size()));
  event->SetBLOBSize(static_cast<short>(v.blob.size()));
  ASSERT_EQ(event->SetConfigEventPosition(v.config), 0);
}

// Every value of a read event, through the event's getters.
Values Snapshot(CLogEvent* event) {
  // Getter results are checked with EXPECT, because ASSERT returns without a value and so cannot
  // stand in a function that returns one.
  Values v;
  CLogDateTime time;
  EXPECT_EQ(event->GetStartDateTime(&time), 0);
  v.start_time = time.ConvertToTimeT();
  EXPECT_EQ(event->GetEndDateTime(&time), 0);
  v.end_time = time.ConvertToTimeT();
  // The getters want pointers to the enumeration types, so the values land in locals first and are
  // widened to the long fields afterwards.
  QEL_LOG_EVENT_CATEGORY category{};
  QEL_LOG_EVENT_TYPE type{};
  QEL_LOG_EVENT_RESULT result{};
  QEL_LOG_EVENT_FAILURE_REASON reason{};
  EXPECT_EQ(event->GetEventCategory(&category), 0);
  EXPECT_EQ(event->GetEventType(&type), 0);
  EXPECT_EQ(event->GetResult(&result), 0);
  EXPECT_EQ(event->GetFailureReason(&reason), 0);
  EXPECT_EQ(event->GetRecordIndex(&v.record_index), 0);
  EXPECT_EQ(event->GetConfigEventPosition(&v.config), 0);
  v.category = category;
  v.type = type;
  v.result = result;
  v.reason = reason;
  // Larger than the longest stored text in the cases: 31988 characters, or a cut value with its
  // 15-character marker. The getter therefore does not shorten what is compared. The buffer is
  // used again for the property names, once the description has been copied out.
  std::vector<char> text(32768);
  EXPECT_EQ(event->GetFailureDescription(text.data(), static_cast<int>(text.size())), 0);
  v.description = text.data();
  short count = 0;
  EXPECT_EQ(event->GetEventSpecificPropertyCount(&count), 0);
  std::vector<char> value(32768);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(event->GetEventSpecificPropertyAt(i, text.data(), static_cast<int>(text.size()),
                                                value.data(), static_cast<int>(value.size())),
              0);
    v.properties.emplace_back(text.data(), value.data());
  }
  short blob_size = 0;
  EXPECT_EQ(event->GetBLOBSize(&blob_size), 0);
  // The BLOB is sized from the getter and not read as a C string, since it may hold zero bytes.
  // For an empty BLOB, &v.blob[0] is still a valid address, that of the string's terminator, and
  // zero bytes are asked for.
  v.blob.resize(static_cast<std::size_t>(blob_size));
  EXPECT_EQ(event->GetBLOBData(&v.blob[0], blob_size), 0);
  return v;
}

// EXPECT throughout, so one failing case reports every field that differs. The properties are
// compared as a vector, which makes their order and count part of the check.
void ExpectSameValues(const Values& got, const Values& want) {
  EXPECT_EQ(got.start_time, want.start_time);
  EXPECT_EQ(got.end_time, want.end_time);
  EXPECT_EQ(got.category, want.category);
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.record_index, want.record_index);
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.reason, want.reason);
  EXPECT_EQ(got.description, want.description);
  EXPECT_EQ(got.properties, want.properties);
  EXPECT_EQ(got.blob, want.blob);
  EXPECT_EQ(got.config, want.config);
}

// Pairs(2) gives p0=v0 and p1=v1. The names are distinct, so a swapped or lost pair shows in the
// comparison.
std::vector<std::pair<std::string, std::string>> Pairs(int n) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < n; ++i) pairs.emplace_back("p" + std::to_string(i), "v" + std::to_string(i));
  return pairs;
}

// The set values go through the setters; the stored values are what the record must hold and the
// reader must return. They differ only where the writer narrows or cuts something.
struct RoundTripCase {
  const char* name;
  Values set;
  Values stored;
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  auto add = [&](const char* name, Values set, std::function<void(Values&)> stored_change) {
    // Stored values start as a copy of the set ones, so a case states only what the writer
    // changes. A null change makes an empty std::function, which tests false, and the two stay
    // equal.
    Values stored = set;
    if (stored_change) stored_change(stored);
    cases.push_back({name, set, stored});
  };

  Values start;
  start.type = 2;
  add("the log start record is 52 bytes", start, nullptr);

  Values full;
  // With the time zone at UTC this is two seconds before the midnight that ends a leap day, so an
  // error in the calendar conversion would move the date.
  full.start_time = 951868798;
  full.end_time = 1009760523;
  full.category = 4;
  full.type = 12;
  full.record_index = 99;
  full.result = 1;
  full.reason = 3;
  full.description = "timeout";
  // The last pair has an empty name and an empty value. It is still stored as a pair, not dropped.
  full.properties = {{"_QEL37", "2"}, {"name", "value with blanks"}, {"", ""}};
  // The explicit length of 28 keeps the zero byte in the third place; building the string from the
  // literal alone would stop after two bytes.
  full.blob = std::string("\x2b\x20\x00\x07 user record with a zero", 28);
  full.config = 4096;
  add("every field", full, nullptr);

  Values wide;
  wide.type = 70000;
  wide.category = -1;
  wide.result = 65537;
  wide.reason = -32769;
  wide.record_index = -5;
  // 70000 - 65536 = 4464, 65537 - 65536 = 1, and -32769 wraps to 32767. The category -1 fits in 16
  // bits and the record index is no enumeration, so both come back unchanged.
  add("enumerations keep their low 16 bits", wide, [](Values& v) {
    v.type = 4464;
    v.result = 1;
    v.reason = 32767;
  });

  Values long_description;
  long_description.description = std::string(32000, 'd');
  long_description.properties = {{"x", "y"}};
  add("a description of 32000 characters spends the budget", long_description, [](Values& v) {
    // The budget for description, names and values together is 31988 characters. The description
    // is cut there without a marker of its own; the pair that no longer fits becomes a pair of
    // markers and so shows the loss.
    v.description.resize(31988);
    v.properties = {{kMarker, kMarker}};
  });

  Values value_cut;
  // Leaves 31988 - 31980 = 8 characters. The name abc takes 3, so 5 of the 20 value characters
  // remain, followed by the marker. Nothing is left for the second pair, which is stored as two
  // markers.
  value_cut.description = std::string(31980, 'd');
  value_cut.properties = {{"abc", std::string(20, 'v')}, {"p", "q"}};
  add("a value that does not fit is cut and marked", value_cut, [](Values& v) {
    v.properties = {{"abc", "vvvvv" + kMarker}, {kMarker, kMarker}};
  });

  Values name_cut;
  name_cut.description = std::string(31980, 'd');
  // With 8 characters left, the name of 10 is cut to 8 and no room remains for its value, so the
  // marker takes the value's place.
  name_cut.properties = {{std::string(10, 'n'), "v"}};
  add("a name that does not fit is cut, the marker is the value", name_cut, [](Values& v) {
    v.properties = {{std::string(8, 'n'), kMarker}};
  });

  Values exact;
  exact.description = std::string(31988, 'd');
  // The budget is spent to the last character. The empty pair costs no text and is kept; the pair
  // after it needs one character and turns into markers.
  exact.properties = {{"", ""}, {"a", ""}};
  add("an empty pair still fits an exactly spent budget", exact, [](Values& v) {
    v.properties = {{"", ""}, {kMarker, kMarker}};
  });

  Values eleven;
  // One more than the ten pairs the property arrays hold at first, so the writer has to enlarge
  // them before this record is written.
  eleven.properties = Pairs(11);
  add("eleven properties in the order set", eleven, nullptr);

  Values largest;
  // 52 bytes of fixed part plus 32715 of BLOB make 32767, the largest size a signed 16-bit number
  // can hold.
  largest.blob = std::string(32767 - 52, '\x5a');
  add("the largest record: 32767 bytes", largest, nullptr);
  return cases;
}

class WriterTest : public testing::Test {
 protected:
  // Each test gets a fresh fixture and so its own directory, which lets the tests share one file
  // name.
  std::string Path() const { return dir_.File("u001"); }

  eventtest::UtcTimeZone utc_;
  testsupport::TempDir dir_;
};

// The writer's bytes equal the encoder's, and the reader gives back the
// stored values in every read mode.
TEST_F(WriterTest, RecordsRoundTripByteForByte) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    CLogEvent event;
    Apply(c.set, &event);
    std::remove(Path().c_str());  // the writer overwrites, it does not truncate
    {
      CArchiveFileWrite archive;
      ASSERT_EQ(archive.Open(Path().c_str()), 0);
      ASSERT_EQ(event.WriteToArchive(&archive), 0);
      ASSERT_EQ(archive.Close(), 0);
    }
    const std::string expected = Encode(c.stored).Build();
    const std::string written = testsupport::ReadFile(Path());
    // The extra byte is the 0xFF that follows the last record. Sizes are compared first and the
    // contents with EXPECT_TRUE, so a mismatch does not print some 32000 bytes.
    ASSERT_EQ(written.size(), expected.size() + 1);
    EXPECT_TRUE(written == expected + "\xFF") << "the record differs from the encoder's";

    for (QEL_LOG_FILE_MODE mode : eventtest::kReadModes) {
      SCOPED_TRACE(mode);
      std::unique_ptr<CArchiveFile> archive = eventtest::OpenArchive(Path(), mode);
      ASSERT_NE(archive, nullptr);
      CLogEvent read;
      ASSERT_EQ(read.ReadFromArchive(archive.get()), 0);
      long size = 0;
      ASSERT_EQ(read.GetEventSize(&size), 0);
      // The event size covers the record alone, without the end byte that the file size includes.
      EXPECT_EQ(size, static_cast<long>(expected.size()));
      ExpectSameValues(Snapshot(&read), c.stored);
    }
  }
}

// One event written again and again keeps its storage between records: each
// record still holds exactly the values set for it, whether the texts and
// the BLOB before it were longer or shorter.
TEST_F(WriterTest, AReusedEventWritesEachRecordFromItsOwnValues) {
  std::vector<RoundTripCase> cases = RoundTripCases();
  const std::vector<RoundTripCase> forward = cases;
  // The list runs forward and then backward, so each record is written after both of its
  // neighbours, the longer and the shorter. The copy is needed because a vector must not be given
  // its own elements as the range to insert.
  cases.insert(cases.end(), forward.rbegin(), forward.rend());
  CLogEvent event;
  std::string expected;
  {
    CArchiveFileWrite archive;
    ASSERT_EQ(archive.Open(Path().c_str()), 0);
    for (const RoundTripCase& c : cases) {
      SCOPED_TRACE(c.name);
      event.SetFailureDescription("");  // Apply sets only a description that is not empty
      Apply(c.set, &event);
      ASSERT_EQ(event.WriteToArchive(&archive), 0);
      // Records lie back to back with a single 0xFF after the last one, so no end byte may remain
      // between two records.
      expected += Encode(c.stored).Build();
    }
    ASSERT_EQ(archive.Close(), 0);
  }
  EXPECT_TRUE(testsupport::ReadFile(Path()) == expected + "\xFF");
}

// The fixed part a fresh writer patches: size, zero links, the offsets.
TEST_F(WriterTest, StartRecordFixedPart) {
  CLogEvent event;
  event.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(2));
  CArchiveFileWrite archive;
  ASSERT_EQ(archive.Open(Path().c_str()), 0);
  ASSERT_EQ(event.WriteToArchive(&archive), 0);
  // The position is 52 although the closed file has 53 bytes: it stands on the end byte, and the
  // next record would start there.
  EXPECT_EQ(archive.GetCurrentPosition(), 52);
  ASSERT_EQ(archive.Close(), 0);
  const std::string bytes = testsupport::ReadFile(Path());
  ASSERT_EQ(bytes.size(), 53u);
  // Numbers are stored high byte first: 0x0034 is 52. The lengths are passed explicitly because
  // these literals contain zero bytes.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\x00\x34", 2));
  EXPECT_EQ(bytes.substr(2, 16), std::string(16, '\0'));
  // Four 16-bit offsets: 26, 42, 48 and 50. The last two are only two bytes apart because this
  // record has no description.
  EXPECT_EQ(bytes.substr(18, 8), std::string("\x00\x1A\x00\x2A\x00\x30\x00\x32", 8));
  EXPECT_EQ(bytes.substr(44, 2), std::string("\x00\x05", 2));
  EXPECT_EQ(bytes[52], '\xFF');
}

// A write releases the pairs and nothing else; the next record follows.
TEST_F(WriterTest, AWriteReleasesOnlyThePairs) {
  CLogEvent event;
  event.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(20));
  event.SetFailureDescription("d");
  ASSERT_EQ(event.SetEventSpecificProperty("a", "1"), 0);
  ASSERT_EQ(event.SetEventSpecificProperty("b", "2"), 0);
  CArchiveFileWrite archive;
  ASSERT_EQ(archive.Open(Path().c_str()), 0);
  long begin = -1;
  ASSERT_EQ(event.GetRecordBeginLocationInArchive(&begin), 0);
  EXPECT_EQ(begin, 0);  // before any write

  ASSERT_EQ(event.WriteToArchive(&archive), 0);
  short count = -1;
  ASSERT_EQ(event.GetEventSpecificPropertyCount(&count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(event.WriteToArchive(&archive), 0);
  ASSERT_EQ(event.GetRecordBeginLocationInArchive(&begin), 0);
  // The fixed part, one description character, and two pairs of 4 bytes overhead plus one
  // character each for name and value: 65 bytes.
  const long first_size = 52 + 1 + 2 * (4 + 1 + 1);
  EXPECT_EQ(begin, first_size);
  QEL_LOG_EVENT_TYPE type{};
  ASSERT_EQ(event.GetEventType(&type), 0);
  EXPECT_EQ(type, 20);
  ASSERT_EQ(archive.Close(), 0);

  // Unset date-times hold all-zero fields, converted as any date-time is.
  CLogDateTime zero(0, 0, 0, 0, 0, 0);
  const long zero_time = zero.ConvertToTimeT();
  // Type and description appear again but the pairs do not. The failure reason is left to the
  // encoder's default, which has to agree with the writer's.
  const std::string expected_second =
      RecordBuilder().Type(20).Description("d").StartTime(zero_time).EndTime(zero_time).Build();
  const std::string bytes = testsupport::ReadFile(Path());
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(first_size) + expected_second.size() + 1);
  EXPECT_EQ(bytes.substr(static_cast<std::size_t>(first_size), expected_second.size()),
            expected_second);
}

TEST(WriterArraysTest, PropertyArraysGrowByTen) {
  CLogEventStorageWrite writer;
  EXPECT_EQ(writer.GetSpecificPropertyCapacity(), 10);
  for (int i = 0; i < 21; ++i) {
    // The temporary string dies at the end of this statement. The names checked after the loop are
    // therefore right only if the writer keeps its own copies.
    ASSERT_EQ(writer.SetEventSpecificProperty(std::to_string(i).c_str(), "v"), 0);
    // The arrays grow on the add that no longer fits: the eleventh pair (i = 10) brings 20 places,
    // the twenty-first brings 30.
    const short expected_capacity = i < 10 ? 10 : i < 20 ? 20 : 30;
    EXPECT_EQ(writer.GetSpecificPropertyCapacity(), expected_capacity) << i;
  }
  EXPECT_EQ(writer.GetEventSpecificPropertyCount(), 21);
  EXPECT_STREQ(writer.GetPropertyName(10), "10");
  EXPECT_STREQ(writer.GetPropertyName(20), "20");
  // Clearing also gives the enlarged arrays back; the capacity returns to 10 and not just the
  // count to 0.
  writer.ClearSpecificArrray();
  EXPECT_EQ(writer.GetEventSpecificPropertyCount(), 0);
  EXPECT_EQ(writer.GetSpecificPropertyCapacity(), 10);
}

// Records that cannot be written whole are refused before any byte is
// written: the position, the record begin location and the pairs stay.
TEST_F(WriterTest, UnrepresentableRecordsAreRefusedWhole) {
  struct Case {
    const char* name;
    std::function<void(CLogEvent&)> set;
  };
  // 32716 bytes, one more than the largest BLOB in the round trips. The number still fits in a
  // short, so the refusal comes from the record size.
  const std::string big_blob(32767 - 52 + 1, 'b');
  const Case cases[] = {
      {"a record of 32768 bytes",
       [&](CLogEvent& e) {
         e.SetBLOBData(big_blob.data(), static_cast<short>(big_blob.size()));
         e.SetBLOBSize(static_cast<short>(big_blob.size()));
       }},
      {"more pairs than a record holds",
       [](CLogEvent& e) {
         // Empty pairs cost no text budget but 4 bytes each, and 8200 * 4 = 32800 is already above
         // the record limit of 32767.
         for (int i = 0; i < 8200; ++i) e.SetEventSpecificProperty("", "");
       }},
      {"a BLOB size above the bytes held",
       [](CLogEvent& e) {
         e.SetBLOBData("abc", 3);
         e.SetBLOBSize(4);
       }},
      {"a BLOB size without bytes", [](CLogEvent& e) { e.SetBLOBSize(1); }},
      {"a negative BLOB size",
       [](CLogEvent& e) {
         e.SetBLOBData("abc", 3);
         e.SetBLOBSize(-1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Path().c_str());
    CArchiveFileWrite archive;
    ASSERT_EQ(archive.Open(Path().c_str()), 0);
    CLogEvent event;
    event.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(2));
    ASSERT_EQ(event.WriteToArchive(&archive), 0);
    // Puts the begin location at 52, so a refused write that reset it to 0 or moved it on to 104
    // would be noticed.
    ASSERT_EQ(event.WriteToArchive(&archive), 0);  // a second record, at 52
    ASSERT_EQ(event.SetEventSpecificProperty("kept", "1"), 0);
    c.set(event);
    short count_before = 0;
    ASSERT_EQ(event.GetEventSpecificPropertyCount(&count_before), 0);

    EXPECT_EQ(event.WriteToArchive(&archive), QEL_ERR_DAMAGED_RECORD);
    EXPECT_EQ(archive.GetCurrentPosition(), 104);
    long begin = 0;
    ASSERT_EQ(event.GetRecordBeginLocationInArchive(&begin), 0);
    EXPECT_EQ(begin, 52);
    short count_after = 0;
    ASSERT_EQ(event.GetEventSpecificPropertyCount(&count_after), 0);
    EXPECT_EQ(count_after, count_before);
    ASSERT_EQ(archive.Close(), 0);
    EXPECT_EQ(testsupport::ReadFile(Path()).size(), 105u);
  }
}

// An archive that stops writing after a number of Write calls.
class FailingWriteArchive : public CArchiveFileWrite {
 public:
  explicit FailingWriteArchive(int writes_allowed) : writes_allowed_(writes_allowed) {}
  int Write(const char* buffer, int length) override {
    // Calls are counted down before any bytes are passed on: with 0 allowed, the first call
    // returns 2. The test expects that same code back from WriteToArchive.
    if (writes_allowed_-- <= 0) return 2;
    return CArchiveFileWrite::Write(buffer, length);
  }

 private:
  int writes_allowed_;
};

TEST_F(WriterTest, ArchiveFailuresAreReturnedAtOnce) {
  // The record reaches the archive in one Write; it fails.
  FailingWriteArchive failing(0);
  ASSERT_EQ(failing.Open(Path().c_str()), 0);
  CLogEvent event;
  ASSERT_EQ(event.SetEventSpecificProperty("name", "value"), 0);
  EXPECT_EQ(event.WriteToArchive(&failing), 2);
  short count = 0;
  ASSERT_EQ(event.GetEventSpecificPropertyCount(&count), 0);
  EXPECT_EQ(count, 1);  // not released: nothing was written whole
  long begin = -1;
  ASSERT_EQ(event.GetRecordBeginLocationInArchive(&begin), 0);
  EXPECT_EQ(begin, 0);

  // An archive that is not open, and one that does not write.
  CArchiveFileWrite closed;
  EXPECT_EQ(event.WriteToArchive(&closed), QEL_ERR_NOT_OPEN);
  // An open archive of a reading class reports another code than a writing archive that was not
  // opened, so both cases are needed.
  testsupport::WriteFile(dir_.File("r"), "x");
  CArchiveFileReadStream reader;
  ASSERT_EQ(reader.Open(dir_.File("r").c_str()), 0);
  EXPECT_EQ(event.WriteToArchive(&reader), QEL_ERR_NOT_SUPPORTED);
  EXPECT_EQ(event.WriteToArchive(nullptr), 1);
}

}  // namespace
