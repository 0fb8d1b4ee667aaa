// Damaged records: refused at read time in every read mode, and getters that
// stay inside the record when its bytes change after the read. Run under
// AddressSanitizer, a stream-read record lies in an exactly sized heap
// buffer, so any read past it fails the run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loglib/archive/archive_file_read_stream.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/util/coding.h"
#include "tests/event/event_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::RecordBuilder;
using testsupport::RecordLayout;

// A valid record with every kind of text: 52 + 6 + (4 + 4 + 5) + (4 + 2 + 2)
// + 9 = 88 bytes.
RecordBuilder Base() {
  return RecordBuilder()
      .Type(12)
      .Description("abcdef")
      .AddProperty("name", "value")
      .AddProperty("n2", "v2")
      .Blob("BLOBBYTES");
}

class DamagedRecordTest : public testing::TestWithParam<QEL_LOG_FILE_MODE> {
 protected:
  int Read(const std::string& bytes) {
    archive_ = eventtest::OpenBytes(dir_.File("u001"), bytes, GetParam());
    if (archive_ == nullptr) return -1;
    return event_.ReadFromArchive(archive_.get());
  }

  testsupport::TempDir dir_;
  std::unique_ptr<CArchiveFile> archive_;
  CLogEvent event_;
};

TEST_P(DamagedRecordTest, InconsistentFieldsAreRefusedAtRead) {
  const RecordLayout layout = Base().Layout();
  const long size = layout.event_size;
  ASSERT_EQ(size, 88);
  struct Case {
    const char* name;
    std::function<void(RecordBuilder&)> damage;
    // A stream takes a first byte 0xFF for the terminator: no record.
    int stream_code = 207;
  };
  const Case cases[] = {
      {"size 0", [](RecordBuilder& r) { r.OverrideEventSize(0); }},
      {"size 25, below the fixed part", [](RecordBuilder& r) { r.OverrideEventSize(25); }},
      {"size 0xFFFF", [](RecordBuilder& r) { r.OverrideEventSize(-1); }, 183},
      {"size 0x8000", [](RecordBuilder& r) { r.OverrideEventSize(0x8000); }},
      {"size past the end of the file", [&](RecordBuilder& r) { r.OverrideEventSize(size + 2); }},
      {"size cutting the BLOB", [&](RecordBuilder& r) { r.OverrideEventSize(size - 1); }},
      {"header offset negative", [](RecordBuilder& r) { r.OverrideHeaderOffset(-1); }},
      {"header running out", [&](RecordBuilder& r) { r.OverrideHeaderOffset(size - 15); }},
      {"header offset at the end", [&](RecordBuilder& r) { r.OverrideHeaderOffset(size); }},
      {"result offset negative", [](RecordBuilder& r) { r.OverrideResultOffset(-2); }},
      {"result running out", [&](RecordBuilder& r) { r.OverrideResultOffset(size - 5); }},
      {"description one too long",
       [&](RecordBuilder& r) { r.OverrideDescriptionSize(size - layout.result_offset - 6 + 1); }},
      {"description size negative", [](RecordBuilder& r) { r.OverrideDescriptionSize(-1); }},
      {"property offset negative", [](RecordBuilder& r) { r.OverridePropertyOffset(-1); }},
      {"property count running out", [&](RecordBuilder& r) { r.OverridePropertyOffset(size - 1); }},
      {"one pair more than stored", [](RecordBuilder& r) { r.OverridePropertyCount(3); }},
      {"many pairs", [](RecordBuilder& r) { r.OverridePropertyCount(32767); }},
      {"property count negative", [](RecordBuilder& r) { r.OverridePropertyCount(-1); }},
      {"name size past the record", [](RecordBuilder& r) { r.OverrideNameSize(0, 1000); }},
      {"name size negative", [](RecordBuilder& r) { r.OverrideNameSize(0, -1); }},
      {"value size past the record", [](RecordBuilder& r) { r.OverrideValueSize(1, 1000); }},
      {"value size negative", [](RecordBuilder& r) { r.OverrideValueSize(1, -3); }},
      {"BLOB offset negative", [](RecordBuilder& r) { r.OverrideBlobOffset(-1); }},
      {"BLOB size field running out", [&](RecordBuilder& r) { r.OverrideBlobOffset(size - 1); }},
      {"BLOB one byte too long", [](RecordBuilder& r) { r.OverrideBlobSize(10); }},
      {"BLOB size negative", [](RecordBuilder& r) { r.OverrideBlobSize(-1); }},
      {"BLOB size 32767", [](RecordBuilder& r) { r.OverrideBlobSize(32767); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordBuilder record = Base();
    c.damage(record);
    EXPECT_EQ(Read(record.Build() + "\xFF"),
              GetParam() == QEL_LOG_FILE_READ_STREAM ? c.stream_code : 207);
    // The event holds no record now: every getter answers 192.
    QEL_LOG_EVENT_TYPE type{};
    long event_size = 0;
    EXPECT_EQ(event_.GetEventType(&type), QEL_ERR_NO_CURRENT_EVENT);
    EXPECT_EQ(event_.GetEventSize(&event_size), QEL_ERR_NO_CURRENT_EVENT);
  }
  // The base record itself is fine.
  EXPECT_EQ(Read(Base().Build() + "\xFF"), 0);
}

// Every truncation of a valid record: the file ends inside it.
TEST_P(DamagedRecordTest, EveryTruncationIsRefused) {
  const std::string whole = Base().Build();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const bool mapped = GetParam() != QEL_LOG_FILE_READ_STREAM;
    if (length == 0 && mapped) continue;  // an empty file cannot be mapped
    int expected = 207;
    if (length == 0) expected = 183;               // nothing to read
    if (length == 1) expected = mapped ? 183 : 2;  // the last byte; a short read
    EXPECT_EQ(Read(whole.substr(0, length)), expected);
  }
  EXPECT_EQ(Read(whole), 0);  // the whole record, without a terminator
}

// The record's bytes change after the read (as the byte-order conversion
// changes a mapped record): getters bound every stored length again by the
// record size taken at read time.
TEST_P(DamagedRecordTest, GettersStayInsideARecordChangedAfterTheRead) {
  const RecordLayout layout = Base().Layout();
  struct Case {
    const char* name;
    long field_at;  // the short to overwrite, from the record's first byte
    long value;
    std::function<void(CLogEvent&)> check;
  };
  char name[64];
  char value[64];
  char blob[64];
  short small = 0;
  const Case cases[] = {
      {"description size 0x7FFF", layout.description_size_at, 0x7FFF,
       [&](CLogEvent& e) {
         std::strcpy(value, "keep");
         EXPECT_EQ(e.GetFailureDescription(value, sizeof value), QEL_ERR_DAMAGED_RECORD);
         EXPECT_STREQ(value, "");
         EXPECT_EQ(e.GetFailureDescriptionSize(&small), QEL_ERR_DAMAGED_RECORD);
       }},
      {"description size negative", layout.description_size_at, -1,
       [&](CLogEvent& e) {
         EXPECT_EQ(e.GetFailureDescription(value, sizeof value), QEL_ERR_DAMAGED_RECORD);
       }},
      {"property count 0x7FFF", layout.property_count_at, 0x7FFF,
       [&](CLogEvent& e) {
         EXPECT_EQ(e.GetEventSpecificPropertyAt(1, name, 64, value, 64), 0);
         EXPECT_EQ(e.GetEventSpecificPropertyAt(2, name, 64, value, 64), QEL_ERR_DAMAGED_RECORD);
         EXPECT_EQ(e.GetEventSpecificPropertyAt(300, name, 64, value, 64), QEL_ERR_DAMAGED_RECORD);
         EXPECT_EQ(e.GetEventSpecificPropertyValue("missing", value, 64), QEL_ERR_DAMAGED_RECORD);
       }},
      {"name size 0x7FFF", layout.name_size_at[0], 0x7FFF,
       [&](CLogEvent& e) {
         EXPECT_EQ(e.GetEventSpecificPropertyAt(0, name, 64, value, 64), QEL_ERR_DAMAGED_RECORD);
         EXPECT_EQ(e.GetEventSpecificPropertyValue("n2", value, 64), QEL_ERR_DAMAGED_RECORD);
       }},
      {"value size 0x7FFF", layout.value_size_at[1], 0x7FFF,
       [&](CLogEvent& e) {
         EXPECT_EQ(e.GetEventSpecificPropertyAt(0, name, 64, value, 64), 0);
         EXPECT_EQ(e.GetEventSpecificPropertyAt(1, name, 64, value, 64), QEL_ERR_DAMAGED_RECORD);
       }},
      {"BLOB size 0x7FFF", layout.blob_size_at, 0x7FFF,
       [&](CLogEvent& e) {
         EXPECT_EQ(e.GetBLOBSize(&small), QEL_ERR_DAMAGED_RECORD);
         EXPECT_EQ(e.GetBLOBData(blob, 64), QEL_ERR_DAMAGED_RECORD);
         EXPECT_EQ(e.GetBLOBEventSpecificPropertyCount(&small), QEL_ERR_DAMAGED_RECORD);
         EXPECT_EQ(e.GetBLOBEventSpecificPropertyAt(0, name, 64, value, 64),
                   QEL_ERR_DAMAGED_RECORD);
       }},
      {"BLOB size negative", layout.blob_size_at, -2,
       [&](CLogEvent& e) { EXPECT_EQ(e.GetBLOBSize(&small), QEL_ERR_DAMAGED_RECORD); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Read(Base().Build() + "\xFF"), 0);
    // The BLOB's address leads back to the record's first byte, in the
    // mapping or in the stream reader's own copy.
    char* blob_start = nullptr;
    ASSERT_EQ(event_.GetBLOBStartPointer(&blob_start), 0);
    char* record = blob_start - layout.blob_offset - 2;
    coding::EncodeShort(record + c.field_at, c.value);
    coding::EncodeShort(record + 26 + 6, 0x0C00);  // the type, decoded anew
    c.check(event_);
    long size = 0;
    QEL_LOG_EVENT_TYPE type{};
    ASSERT_EQ(event_.GetEventSize(&size), 0);
    EXPECT_EQ(size, layout.event_size);  // taken at read time
    ASSERT_EQ(event_.GetEventType(&type), 0);
    EXPECT_EQ(type, 0x0C00);
  }
}

INSTANTIATE_TEST_SUITE_P(AllReadModes, DamagedRecordTest, testing::ValuesIn(eventtest::kReadModes),
                         eventtest::ModeName);

// A mapped archive that is not the memory-mapped reader cannot vouch for
// the bytes at its position: refused.
class PretendMappedStream : public CArchiveFileReadStream {
 public:
  QEL_LOG_FILE_MODE GetMode() override { return QEL_LOG_FILE_READ_MAPPED; }
};

TEST(DamagedArchiveTest, MappedModeNeedsTheMemoryMap) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("u001"), Base().Build() + "\xFF");
  PretendMappedStream archive;
  ASSERT_EQ(archive.Open(dir.File("u001").c_str()), 0);
  CLogEventStorageRead reader;
  EXPECT_EQ(reader.ReadFromArchive(&archive), QEL_ERR_NOT_SUPPORTED);
}

}  // namespace
