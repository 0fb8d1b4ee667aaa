// The record reader on records built by the tests' own encoder, in each of
// the three read modes.
#include "loglib/event/log_event_storage_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loglib/archive/archive_file_write.h"
#include "loglib/event/log_date_time.h"
#include "loglib/util/coding.h"
#include "tests/event/event_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using eventtest::OpenBytes;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// The smallest record, byte by byte: the encoder is checked against the
// format itself, so the reader and writer tests can trust it.
TEST(RecordEncoderTest, MinimalRecordHasTheFixedLayout) {
  // clang-format off
  const unsigned char expected[52] = {
      0x00, 0x34,                                      // EventSize 52
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // three links
      0, 0, 0, 0,                                      // ConfigEventPosition
      0x00, 0x1A, 0x00, 0x2A, 0x00, 0x30, 0x00, 0x32,  // offsets 26 42 48 50
      0, 0, 0, 0, 0, 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0,  // header, type 2
      0, 0, 0x00, 0x05, 0, 0,                          // result, reason 5, no text
      0, 0,                                            // no pair
      0, 0};                                           // no BLOB
  // clang-format on
  EXPECT_EQ(RecordBuilder().Type(2).Build(),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  // The same record in the other byte order: size 52 = 0x34 now has its low byte first, and the
  // type lies at byte 32, six bytes into the header at 26. The literals hold a zero byte, so their
  // length 2 is given; without it the string would end at that byte.
  const std::string little = RecordBuilder().Type(2).Build(testsupport::ByteOrder::kLittle);
  EXPECT_EQ(little.substr(0, 2), std::string("\x34\x00", 2));
  EXPECT_EQ(little.substr(32, 2), std::string("\x02\x00", 2));
}

// Runs each test body once per read mode. Read() leaves the archive open beside the reader, so a
// test can compare what the getters give with the archive's position and its mapped bytes.
class RecordReaderTest : public testing::TestWithParam<QEL_LOG_FILE_MODE> {
 protected:
  // Opens `log` and reads the record at `offset` into reader_.
  void Read(const std::string& log, long offset = 0) {
    archive_ = OpenBytes(dir_.File("u001"), log, GetParam(), offset);
    // An ASSERT in a void helper returns from the helper alone; the calling test goes on and then
    // fails at its own first check.
    ASSERT_NE(archive_, nullptr);
    // Taken before the read, because a stream's position has moved past the record afterwards.
    begin_ = archive_->GetCurrentPosition();
    ASSERT_EQ(reader_.ReadFromArchive(archive_.get()), 0);
  }

  // Members are destroyed in reverse order, so the reader goes before the archive, the archive
  // before the directory that holds its file, and the time zone is restored last. Keep this order
  // when adding members.
  eventtest::UtcTimeZone utc_;
  testsupport::TempDir dir_;
  std::unique_ptr<CArchiveFile> archive_;
  CLogEventStorageRead reader_;
  long begin_ = 0;
};

// Gives each field a value of its own, so that two fields read from each other's place cannot pass
// unnoticed.
TEST_P(RecordReaderTest, DecodesEveryField) {
  // The length 11 (4 bytes and the 7 of "payload") is spelled out because the third byte is zero
  // and would end a plain literal.
  const std::string blob("\x3a\x18\x00\x01payload", 11);
  // The values test widths and signs too: 70000 does not fit in 16 bits, the links and the
  // category go below zero, and the second property has a value of length 0.
  const RecordBuilder record = RecordBuilder()
                                   .Links(-100, -52, 300)
                                   .ConfigEventPosition(1234)
                                   .StartTime(951868798)
                                   .Category(-3)
                                   .Type(12)
                                   .RecordIndex(70000)
                                   .EndTime(1009760523)
                                   .Result(1)
                                   .FailureReason(2)
                                   .Description("disk full")
                                   .AddProperty("_QEL37", "7")
                                   .AddProperty("b", "")
                                   .Blob(blob);
  const std::string log = LogBuilder().Add(record).Build();
  // The start record alone fixes where record 1 begins, so a builder without the added record
  // gives the same offset, 52. Reading from there shows that offsets count from the record and not
  // from the start of the file.
  const long offset = LogBuilder().OffsetOf(1);
  Read(log, offset);

  long size = 0;
  ASSERT_EQ(reader_.GetEventSize(&size), 0);
  EXPECT_EQ(size, record.Layout().event_size);
  EXPECT_EQ(reader_.GetRecordBeginLocationInArchive(), begin_);
  // In place the position stays on the record; a stream moves past it.
  EXPECT_EQ(archive_->GetCurrentPosition(),
            GetParam() == QEL_LOG_FILE_READ_STREAM ? begin_ + size : begin_);

  // In universal time 951868798 is two seconds before 1 March 2000, so 23:59:58 on the leap day,
  // and 1009760523 is 01:02:03 on 31 December 2001. The zone held by utc_ makes these fields exact
  // on any machine.
  CLogDateTime start;
  CLogDateTime end;
  ASSERT_EQ(reader_.GetStartDateTime(&start), 0);
  ASSERT_EQ(reader_.GetEndDateTime(&end), 0);
  EXPECT_EQ(start.GetYear(), 2000);
  EXPECT_EQ(start.GetMonth(), 2);
  EXPECT_EQ(start.GetDay(), 29);
  EXPECT_EQ(start.GetSecond(), 58);
  EXPECT_EQ(end.GetYear(), 2001);
  EXPECT_EQ(end.GetHour(), 1);

  QEL_LOG_EVENT_CATEGORY category{};
  QEL_LOG_EVENT_TYPE type{};
  QEL_LOG_EVENT_RESULT result{};
  QEL_LOG_EVENT_FAILURE_REASON reason{};
  long index = 0;
  long config = 0;
  ASSERT_EQ(reader_.GetEventCategory(&category), 0);
  ASSERT_EQ(reader_.GetEventType(&type), 0);
  ASSERT_EQ(reader_.GetResult(&result), 0);
  ASSERT_EQ(reader_.GetFailureReason(&reason), 0);
  ASSERT_EQ(reader_.GetRecordIndex(&index), 0);
  ASSERT_EQ(reader_.GetConfigEventPosition(&config), 0);
  EXPECT_EQ(category, -3);
  EXPECT_EQ(type, 12);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(reason, 2);
  EXPECT_EQ(index, 70000);
  EXPECT_EQ(config, 1234);

  short description_size = 0;
  char description[32];
  ASSERT_EQ(reader_.GetFailureDescriptionSize(&description_size), 0);
  ASSERT_EQ(reader_.GetFailureDescription(description, sizeof description), 0);
  EXPECT_EQ(description_size, 9);
  EXPECT_STREQ(description, "disk full");

  short count = 0;
  char name[16];
  char value[16];
  ASSERT_EQ(reader_.GetEventSpecificPropertyCount(&count), 0);
  EXPECT_EQ(count, 2);
  // Index 1 is the pair with the empty value: a stored length of 0 gives an empty string and the
  // code 0, not an error.
  ASSERT_EQ(reader_.GetEventSpecificPropertyAt(1, name, sizeof name, value, sizeof value), 0);
  EXPECT_STREQ(name, "b");
  EXPECT_STREQ(value, "");
  ASSERT_EQ(reader_.GetEventSpecificPropertyValue("_QEL37", value, sizeof value), 0);
  EXPECT_STREQ(value, "7");

  short blob_size = 0;
  char* blob_start = nullptr;
  char blob_copy[11];
  ASSERT_EQ(reader_.GetBLOBSize(&blob_size), 0);
  ASSERT_EQ(reader_.GetBLOBStartPointer(&blob_start), 0);
  ASSERT_EQ(reader_.GetBLOBData(blob_copy, 11), 0);
  EXPECT_EQ(blob_size, 11);
  EXPECT_EQ(std::string(blob_start, 11), blob);
  EXPECT_EQ(std::string(blob_copy, 11), blob);
  // In place the BLOB is the mapping's own byte at its place in the log.
  if (GetParam() != QEL_LOG_FILE_READ_STREAM) {
    // The builder puts the BLOB last, so its 11 bytes end with the record and begin at size - 11
    // within it. Adding the record's offset in the log gives the place in the mapping.
    EXPECT_EQ(blob_start, archive_->GetArchiveStartPointer() + offset + size - 11);
  }
  EXPECT_TRUE(reader_.IsEventInMemory());
}

// Sign extension and fixed-width fields as they lie in the bytes.
TEST_P(RecordReaderTest, ShortsAreSignExtendedAndLongsAre32Bits) {
  // These values go wrong if a field is widened without its sign: -2 is stored as FF FE and would
  // read as 65534, and -32768, the smallest short, would read as 32768. The index -1 fills four
  // bytes with FF and must stay -1 where long has 64 bits.
  std::string record = RecordBuilder().Type(-2).Category(-32768).RecordIndex(-1).Build();
  // Checks the encoder's bytes first, so a failure here is not taken for a fault of the reader.
  ASSERT_EQ(record.substr(26 + 6, 2), "\xFF\xFE");
  ASSERT_EQ(record.substr(0, 2), std::string("\x00\x34", 2));
  Read(record + "\xFF");
  QEL_LOG_EVENT_TYPE type{};
  QEL_LOG_EVENT_CATEGORY category{};
  long index = 0;
  long size = 0;
  ASSERT_EQ(reader_.GetEventType(&type), 0);
  ASSERT_EQ(reader_.GetEventCategory(&category), 0);
  ASSERT_EQ(reader_.GetRecordIndex(&index), 0);
  ASSERT_EQ(reader_.GetEventSize(&size), 0);
  EXPECT_EQ(type, -2);
  EXPECT_EQ(category, -32768);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(size, 52);
}

TEST_P(RecordReaderTest, DescriptionIsCopiedUpToTheBufferLessOne) {
  // The text is 8 bytes long with a zero at index 5, so two limits compete: the buffer length and
  // the stored zero.
  Read(RecordBuilder().Description(std::string("abcde\0fg", 8)).Build() + "\xFF");
  struct Case {
    int length;
    const char* expected;  // null: the buffer is untouched
  };
  // A buffer of 5 takes four characters and the terminator, 6 just fits "abcde", and at 7 the
  // stored zero ends the copy before the buffer does. With length 0 there is no room even for a
  // terminator, so nothing is written and the call still returns 0.
  const Case cases[] = {{0, nullptr}, {1, ""},      {5, "abcd"}, {6, "abcde"},
                        {7, "abcde"}, {64, "abcde"}};  // the stored zero byte ends the text
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(reader_.GetFailureDescription(buffer, c.length), 0);
    if (c.expected == nullptr) {
      EXPECT_EQ(buffer[0], '#');
    } else {
      EXPECT_STREQ(buffer, c.expected);
      // The byte just past the given length must be untouched. At length 64 no such byte exists,
      // so the last one is checked instead, which shows that the rest of the buffer is not padded
      // with zeros.
      EXPECT_EQ(buffer[c.length < 64 ? c.length : 63], '#');
    }
  }
  short size = 0;
  ASSERT_EQ(reader_.GetFailureDescriptionSize(&size), 0);
  // The size counts the stored bytes, the zero and the "fg" behind it included, so it can be
  // larger than strlen of the copied text.
  EXPECT_EQ(size, 8);
}

TEST_P(RecordReaderTest, PropertiesAreFoundByIndexAndByExactName) {
  // The pairs cover a repeated name (index 0 and 2), a name with a zero byte inside it and a name
  // that starts with a capital letter.
  Read(RecordBuilder()
           .AddProperty("abcdef", "first")
           .AddProperty(std::string("na\0me", 5), "zero")
           .AddProperty("abcdef", "second")
           .AddProperty("Case", "upper")
           .Build() +
       "\xFF");
  char name[8];
  char value[8];

  // By index; QEL_ERR_INDEX_OUT_OF_RANGE leaves both buffers alone.
  ASSERT_EQ(reader_.GetEventSpecificPropertyAt(0, name, 3, value, sizeof value), 0);
  EXPECT_STREQ(name, "ab");
  EXPECT_STREQ(value, "first");
  ASSERT_EQ(reader_.GetEventSpecificPropertyAt(1, name, sizeof name, value, sizeof value), 0);
  EXPECT_STREQ(name, "na");
  // Any order: forwards, backwards, the same index twice.
  const struct {
    int index;
    const char* value;
  } order[] = {{3, "upper"}, {2, "second"}, {2, "second"}, {0, "first"}, {3, "upper"}, {1, "zero"}};
  // The answer for an index must not depend on the index asked before it, so the sequence steps
  // back, repeats and jumps.
  for (const auto& o : order) {
    SCOPED_TRACE(o.index);
    ASSERT_EQ(reader_.GetEventSpecificPropertyAt(o.index, name, sizeof name, value, sizeof value),
              0);
    EXPECT_STREQ(value, o.value);
  }
  std::strcpy(name, "keep");
  std::strcpy(value, "keep");
  // With four pairs the valid indices are 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(reader_.GetEventSpecificPropertyAt(4, name, sizeof name, value, sizeof value),
            QEL_ERR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(reader_.GetEventSpecificPropertyAt(-1, name, sizeof name, value, sizeof value),
            QEL_ERR_INDEX_OUT_OF_RANGE);
  EXPECT_STREQ(name, "keep");
  EXPECT_STREQ(value, "keep");

  struct Case {
    const char* name;
    int code;
    const char* value;  // the buffer afterwards
  };
  // "abc" begins a stored name and the empty name begins them all; neither may match, since the
  // whole name has to be equal.
  const Case cases[] = {
      {"abcdef", 0, "first"},                  // the first of two equal names
      {"na", 0, "zero"},                       // a stored name ends at its zero byte
      {"na\0me", 0, "zero"},                   // (the same name to the caller)
      {"case", QEL_ERR_NO_SUCH_PROPERTY, ""},  // case matters; the buffer is emptied
      {"Case", 0, "upper"},
      {"abc", QEL_ERR_NO_SUCH_PROPERTY, ""},
      {"", QEL_ERR_NO_SUCH_PROPERTY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler shows that a failed search by name overwrites the buffer with an empty string,
    // unlike a failed lookup by index, which leaves it alone.
    std::strcpy(value, "keep");
    EXPECT_EQ(reader_.GetEventSpecificPropertyValue(c.name, value, sizeof value), c.code);
    EXPECT_STREQ(value, c.value);
  }
}

// The reader finds each section through its offset, whatever their order.
TEST_P(RecordReaderTest, SectionsAreFoundThroughTheirOffsets) {
  // The builder's own record is cut into its sections, which are then put back in another order.
  // The sections are 16, 9, 8 and 4 bytes long (header, result, properties, BLOB) after the 26
  // fixed bytes, 63 in total.
  const RecordBuilder honest =
      RecordBuilder().Type(7).Description("why").AddProperty("n", "v").Blob("BL");
  const testsupport::RecordLayout layout = honest.Layout();
  const std::string bytes = honest.Build();
  const std::string header = bytes.substr(layout.header_offset, 16);
  const std::string result =
      bytes.substr(layout.result_offset, layout.property_offset - layout.result_offset);
  const std::string properties =
      bytes.substr(layout.property_offset, layout.blob_offset - layout.property_offset);
  const std::string blob = bytes.substr(layout.blob_offset);
  // Reverse order: BLOB, properties, result, header.
  std::string record = bytes.substr(0, 26) + blob + properties + result + header;
  // The BLOB section now begins at 26, the properties at 30, the result at 38 and the header at
  // 47, which ends at 63 again. The total is unchanged, so the size field copied with the first 26
  // bytes is still right.
  const long blob_at = 26;
  const long properties_at = blob_at + static_cast<long>(blob.size());
  const long result_at = properties_at + static_cast<long>(properties.size());
  const long header_at = result_at + static_cast<long>(result.size());
  // The four offsets lie at bytes 18 to 25 in the order header, result, properties, BLOB, and
  // count from the record's first byte. All four must be rewritten, or the reader would take one
  // section's bytes for another's.
  coding::EncodeShort(&record[18], header_at);
  coding::EncodeShort(&record[20], result_at);
  coding::EncodeShort(&record[22], properties_at);
  coding::EncodeShort(&record[24], blob_at);
  Read(record + "\xFF");

  QEL_LOG_EVENT_TYPE type{};
  char text[8];
  char value[8];
  short blob_size = 0;
  ASSERT_EQ(reader_.GetEventType(&type), 0);
  EXPECT_EQ(type, 7);
  ASSERT_EQ(reader_.GetFailureDescription(text, sizeof text), 0);
  EXPECT_STREQ(text, "why");
  ASSERT_EQ(reader_.GetEventSpecificPropertyAt(0, text, sizeof text, value, sizeof value), 0);
  EXPECT_STREQ(value, "v");
  ASSERT_EQ(reader_.GetBLOBSize(&blob_size), 0);
  EXPECT_EQ(blob_size, 2);
}

TEST_P(RecordReaderTest, BlobCopyNeverPassesTheBlob) {
  Read(RecordBuilder().Blob("abc").AddProperty("after", "x").Build() + "\xFF");
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // Asking for less than the BLOB holds is a plain partial copy with code 0; the third byte keeps
  // its filler.
  EXPECT_EQ(reader_.GetBLOBData(buffer, 2), 0);
  EXPECT_EQ(std::string(buffer, 3), "ab#");
  std::memset(buffer, '#', sizeof buffer);
  // Asking for more returns an error and still delivers the three bytes there are, so the code
  // alone does not tell that the buffer is unchanged. The filler after them shows that the copy
  // stopped at the BLOB's end.
  EXPECT_EQ(reader_.GetBLOBData(buffer, 8), QEL_ERR_OUTSIDE_FILE);  // more than the BLOB holds
  EXPECT_EQ(std::string(buffer, 4), "abc#");
  // A negative length is answered with 0, not with an error.
  EXPECT_EQ(reader_.GetBLOBData(buffer, -1), 0);
}

// Where no record can be taken.
TEST_P(RecordReaderTest, NoRecordAtTheEndOrOnAClosedArchive) {
  const std::string log = LogBuilder().Build();  // start record and 0xFF
  // Opened directly and not through Read(), which requires the read to succeed. Offset 52 is the
  // byte just after the start record.
  archive_ = OpenBytes(dir_.File("u001"), log, GetParam(), 52);
  ASSERT_NE(archive_, nullptr);
  EXPECT_EQ(reader_.ReadFromArchive(archive_.get()),
            QEL_ERR_NO_MORE_EVENTS);  // on the terminator byte
  EXPECT_FALSE(reader_.HasRecord());
  long size = 0;
  EXPECT_EQ(reader_.GetEventSize(&size), QEL_ERR_NO_CURRENT_EVENT);
  ASSERT_EQ(archive_->ChangePositionFromBeginPos(0), 0);
  // This read has to succeed so that the reader holds a record when the archive closes; the last
  // check then shows that a failed read drops the record held before.
  ASSERT_EQ(reader_.ReadFromArchive(archive_.get()), 0);
  ASSERT_EQ(archive_->Close(), 0);
  EXPECT_EQ(reader_.ReadFromArchive(archive_.get()), QEL_ERR_NOT_OPEN);
  EXPECT_FALSE(reader_.HasRecord());
}

// The field read's pairs (TakeFieldPair), cut at their first zero byte,
// and its record index are what the getters give for the same record.
TEST_P(RecordReaderTest, FieldPairsAreTheTextsTheGettersGive) {
  // A length of 300 (0x012C) needs both bytes of its field, so a reader that used one of them
  // would fail here.
  const std::string long_value(300, 'v');
  // The pairs hold the edge cases of a text: empty, a zero in the middle, at the front and at the
  // end, and none at all.
  const std::string record = RecordBuilder()
                                 .RecordIndex(-70000)
                                 .AddProperty("", "")
                                 .AddProperty(std::string("na\0me", 5), std::string("\0x", 2))
                                 .AddProperty("same", long_value)
                                 .AddProperty("same", std::string("tail\0", 5))
                                 .Blob("\x3a\x10zz")
                                 .Build();
  Read(record + "\xFF");
  event_record::RecordFields f;
  // The same bytes go through both ways of reading. This one works on the bare bytes without an
  // archive or terminator, so it has to be told the byte order.
  ASSERT_TRUE(CLogEventStorageRead::ReadFields(record.data(), static_cast<long>(record.size()),
                                               coding::ByteOrder::kBig, &f));
  long index = 0;
  ASSERT_EQ(reader_.GetRecordIndex(&index), 0);
  EXPECT_EQ(f.record_index, index);
  short count = 0;
  ASSERT_EQ(reader_.GetEventSpecificPropertyCount(&count), 0);
  ASSERT_EQ(f.property_count, count);
  // An offset from the record's first byte. Each TakeFieldPair moves it past the pair it took, so
  // the pairs must be taken in order and no more often than the count.
  long at = f.first_pair_at;
  // A stored length is a signed short, at most 32767, so 32768 bytes hold the longest text with
  // its terminator and the getters never cut one.
  std::vector<char> name(32768), value(32768);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    CLogEventStorageRead::FieldText n, v;
    ASSERT_TRUE(CLogEventStorageRead::TakeFieldPair(f, coding::ByteOrder::kBig, &at, &n, &v));
    ASSERT_EQ(reader_.GetEventSpecificPropertyAt(i, name.data(), 32768, value.data(), 32768), 0);
    // A field text is a pointer and a length with no terminator of its own, as the 300 letters
    // show, so strnlen must stop at the length when no zero comes first.
    EXPECT_EQ(std::string(n.bytes, strnlen(n.bytes, static_cast<std::size_t>(n.length))),
              std::string(name.data()));
    EXPECT_EQ(std::string(v.bytes, strnlen(v.bytes, static_cast<std::size_t>(v.length))),
              std::string(value.data()));
  }
  // The pointer f.blob is at the BLOB's data, two bytes after its size field. Here the pairs start
  // at 50 and take 4, 11, 308 and 13 bytes, so the walk ends at 386 and the data begins at 388.
  EXPECT_EQ(at, f.blob - f.record - 2);  // the pairs end where the BLOB section begins
}

// Without this the TEST_P bodies above would not run at all.
INSTANTIATE_TEST_SUITE_P(AllReadModes, RecordReaderTest, testing::ValuesIn(eventtest::kReadModes),
                         eventtest::ModeName);

TEST(RecordReaderModeTest, AnArchiveOpenedForWritingIsRefused) {
  testsupport::TempDir dir;
  CArchiveFileWrite writer;
  // The archive is open, so the refusal below comes from its mode and not from the closed state,
  // which has its own code.
  ASSERT_EQ(writer.Open(dir.File("w").c_str()), 0);
  CLogEventStorageRead reader;
  EXPECT_EQ(reader.ReadFromArchive(&writer), QEL_ERR_NOT_SUPPORTED);
  EXPECT_EQ(reader.ReadFromArchive(nullptr), QEL_ERR_NULL_ARGUMENT);
}

// Stored texts of every length up to a few words, with a zero byte at each
// place or none, against every bound around the length: the buffer holds
// the bytes before the first zero byte (at most bound - 1 of them) and a
// terminator, the rest untouched. The text lies in storage of exactly its
// length, so that a read past it shows under the sanitizers.
TEST(StringCopyFromMemoryTest, CopiesUpToTheFirstZeroByteWithinBothBounds) {
  for (int length = 0; length <= 19; ++length) {
    // Here -1 stands for a text without a zero byte.
    for (int zero = -1; zero < length; ++zero) {
      std::unique_ptr<char[]> text(new char[static_cast<std::size_t>(length)]);
      for (int i = 0; i < length; ++i)
        text[static_cast<std::size_t>(i)] = static_cast<char>('a' + i);
      if (zero >= 0) text[static_cast<std::size_t>(zero)] = '\0';
      const int kept = zero >= 0 ? zero : length;
      // For length 0 the bound length - 1 is negative and must leave the buffer alone, as 0 does.
      // The bound 32 is larger than any length tried.
      for (int bound : {0, 1, 2, length - 1, length, length + 1, 32}) {
        SCOPED_TRACE(std::to_string(length) + " zero " + std::to_string(zero) + " bound " +
                     std::to_string(bound));
        // Eight bytes more than the largest bound, so a write past the bound lands on filler and
        // is seen in the comparison.
        char buffer[40];
        std::memset(buffer, '#', sizeof buffer);
        CLogEventStorageRead::StringCopyFromMemory(buffer, bound, text.get(), length);
        std::string expected(sizeof buffer, '#');
        if (bound > 0) {
          // One byte of the bound is kept for the terminator. With length 5, zero 2 and bound 4, n
          // is min(2, 3) = 2 and the buffer starts with "ab" and a zero; with bound 2, n is 1 and
          // it starts with "a" and a zero.
          const int n = std::min(kept, bound - 1);
          expected.replace(0, static_cast<std::size_t>(n) + 1,
                           std::string(text.get(), static_cast<std::size_t>(n)) + '\0');
        }
        // Compares all 40 bytes, so the text, the terminator and the untouched rest are checked at
        // once.
        EXPECT_EQ(std::string(buffer, sizeof buffer), expected);
      }
    }
  }
}

// A slot's name carries the slot number plus 68, for slots 0 to 12. An index outside them gives an
// empty string and not a null pointer.
TEST(RecordReaderNamesTest, BlobSlotsHaveReservedNames) {
  EXPECT_STREQ(CLogEventStorageRead::GetBLOBEventSpecificName(0), "_QEL68");
  EXPECT_STREQ(CLogEventStorageRead::GetBLOBEventSpecificName(12), "_QEL80");
  EXPECT_STREQ(CLogEventStorageRead::GetBLOBEventSpecificName(13), "");
  EXPECT_STREQ(CLogEventStorageRead::GetBLOBEventSpecificName(-1), "");
}

}  // namespace

namespace {

// The encoder and the library each have their own byte order type; this turns the first into the
// second.
coding::ByteOrder CodingOrder(testsupport::ByteOrder order) {
  return order == testsupport::ByteOrder::kLittle ? coding::ByteOrder::kLittle
                                                  : coding::ByteOrder::kBig;
}

}  // namespace

// ReadFields takes a record exactly when a read would (RecordLaysOut), in
// either order, under every cut and every damaged length, and then gives
// the values the builder wrote; FindFieldProperty finds the first pair of
// a name as GetEventSpecificPropertyValue does.
TEST(RecordFieldsTest, FieldsOfWholeAndDamagedRecords) {
  // The record is 92 bytes long: the result section at 42, the pairs from 58 to 86, the BLOB's
  // data at 88. Both names read "_QEL37" up to their first zero byte, so a search by that name has
  // two candidates.
  const RecordBuilder whole = RecordBuilder()
                                  .Type(20)
                                  .Category(3)
                                  .StartTime(-5)
                                  .EndTime(70000)
                                  .Result(-2)
                                  .FailureReason(7)
                                  .Description(std::string("bad\0tail", 8))
                                  .AddProperty(std::string("_QEL37\0x", 8), "9")
                                  .AddProperty("_QEL37", std::string("12\0 3", 5))
                                  .Blob("\x3a\x10zz");
  // Each copy has one stored number changed so that it contradicts the 92 bytes. A third pair, for
  // example, would start at 86 on the BLOB's size field; the 4 there, taken for a text length,
  // needs at least 8 bytes where 6 are left.
  const RecordBuilder damaged[] = {
      RecordBuilder(whole).OverrideDescriptionSize(-1),
      RecordBuilder(whole).OverrideBlobSize(90),
      RecordBuilder(whole).OverridePropertyCount(3),
      RecordBuilder(whole).OverrideNameSize(1, 40),
      RecordBuilder(whole).OverrideResultOffset(200),
      RecordBuilder(whole).OverrideEventSize(20),
  };
  for (testsupport::ByteOrder order :
       {testsupport::ByteOrder::kBig, testsupport::ByteOrder::kLittle}) {
    const coding::ByteOrder coded = CodingOrder(order);
    const std::string bytes = whole.Build(order);
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      // Only the first n bytes exist (storage of exactly that size).
      std::unique_ptr<char[]> cut(new char[n + 1]);
      std::memcpy(cut.get(), bytes.data(), n);
      event_record::RecordFields fields;
      // The two answers are compared with each other, not with a fixed result; the checks after
      // the loops pin down the accepted and the refused records.
      EXPECT_EQ(CLogEventStorageRead::ReadFields(cut.get(), static_cast<long>(n), coded, &fields),
                CLogEventStorageRead::RecordLaysOut(cut.get(), static_cast<long>(n), coded, nullptr,
                                                    nullptr))
          << n;
    }
    for (const RecordBuilder& d : damaged) {
      const std::string b = d.Build(order);
      event_record::RecordFields fields;
      EXPECT_FALSE(
          CLogEventStorageRead::ReadFields(b.data(), static_cast<long>(b.size()), coded, &fields));
      EXPECT_FALSE(CLogEventStorageRead::RecordLaysOut(b.data(), static_cast<long>(b.size()), coded,
                                                       nullptr, nullptr));
    }
    event_record::RecordFields f;
    ASSERT_TRUE(
        CLogEventStorageRead::ReadFields(bytes.data(), static_cast<long>(bytes.size()), coded, &f));
    EXPECT_EQ(f.size, static_cast<long>(bytes.size()));
    EXPECT_EQ(f.type, 20);
    EXPECT_EQ(f.category, 3);
    // Negative times and results must keep their signs here too, in both byte orders.
    EXPECT_EQ(f.start_time, -5);
    EXPECT_EQ(f.end_time, 70000);
    EXPECT_EQ(f.result, -2);
    EXPECT_EQ(f.failure_reason, 7);
    // The field holds all 8 stored bytes, those behind the zero included; cutting at the zero is
    // left to the caller, while the getters do it themselves.
    EXPECT_EQ(std::string(f.description, static_cast<std::size_t>(f.description_length)),
              std::string("bad\0tail", 8));
    EXPECT_EQ(f.property_count, 2);
    EXPECT_EQ(std::string(f.blob, static_cast<std::size_t>(f.blob_size)), "\x3a\x10zz");
    const char* value = nullptr;
    int length = 0;
    // The name is passed with its length. The first pair matches although its stored name is 8
    // bytes long, because that name ends at its zero byte; the value "9" tells it from the second
    // pair.
    ASSERT_TRUE(CLogEventStorageRead::FindFieldProperty(f, coded, "_QEL37", 6, &value, &length));
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)), "9");
    // A name that merely begins the stored one must not be found.
    EXPECT_FALSE(CLogEventStorageRead::FindFieldProperty(f, coded, "_QEL3", 5, &value, &length));
  }
}
