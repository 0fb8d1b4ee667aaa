// CLogEventStorageRead::ReadFields and ReadSpan against the record reader's layout
// check (RecordLaysOut) at the edges of every size and offset field: every
// record is either taken by both or refused by both, with the same EventSize
// and EventType, and the BLOB found inside the record where the test's
// encoder put it. Records are built by the tests' encoder, then damaged
// field by field, cut short, and changed byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/record_fields.h"
#include "tests/support/record_encoder.h"

namespace {

using testsupport::ByteOrder;
using testsupport::RecordBuilder;

RecordBuilder TypicalRecord() {
  return RecordBuilder()
      .Type(40)
      .RecordIndex(7)
      .Description("timeout")
      .AddProperty("_QEL1", "value")
      .AddProperty("_QEL37", "")
      .Blob(std::string("\x51\x1c\0\0abcdefgh", 12));
}

// Compares both checks on `bytes` with `available` bytes to the file's end
// (at most bytes.size()).
void ExpectSameAnswer(std::string bytes, long available, ByteOrder order, const char* what) {
  SCOPED_TRACE(what);
  SCOPED_TRACE(available);
  const coding::ByteOrder library_order =
      order == ByteOrder::kLittle ? coding::ByteOrder::kLittle : coding::ByteOrder::kBig;
  // The bytes in storage of exactly `available` bytes, for the sanitizers.
  std::vector<char> storage(bytes.begin(), bytes.begin() + available);
  char* data = storage.empty() ? nullptr : storage.data();
  long size = -1, type = -1;
  const bool library = data != nullptr && CLogEventStorageRead::RecordLaysOut(
                                              data, available, library_order, &size, &type);
  event_record::RecordFields record;
  const bool fields = CLogEventStorageRead::ReadFields(data, available, library_order, &record);
  ASSERT_EQ(fields, library);
  event_record::RecordFields span;
  ASSERT_EQ(CLogEventStorageRead::ReadSpan(data, available, library_order, &span), library);
  if (!fields) return;
  EXPECT_EQ(record.size, size);
  EXPECT_EQ(record.type, type);
  EXPECT_GE(record.blob, data);
  EXPECT_LE(record.blob + record.blob_size, data + record.size);
  EXPECT_EQ(span.size, record.size);
  EXPECT_EQ(span.type, record.type);
  EXPECT_EQ(span.blob, record.blob);
  EXPECT_EQ(span.blob_size, record.blob_size);
}

TEST(RecordFieldsEdgesTest, AnswersAsTheRecordLayoutCheck) {
  const long edges[] = {-32768, -2, -1, 0,  1,  2,  3,  4,  5,  6,  16, 25,  26,   27,
                        40,     41, 42, 43, 44, 45, 50, 60, 70, 80, 90, 100, 32767};
  for (const ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
    SCOPED_TRACE(order == ByteOrder::kBig ? "big-endian" : "little-endian");
    const std::string honest = TypicalRecord().Build(order);
    // Honest, cut short at every length, and with room to spare.
    for (long available = 0; available <= static_cast<long>(honest.size()); ++available) {
      ExpectSameAnswer(honest, available, order, "cut");
    }
    ExpectSameAnswer(honest + std::string(8, '\x7f'), static_cast<long>(honest.size()) + 8, order,
                     "followed by more bytes");
    // Each size and offset field at every edge value.
    using Override = RecordBuilder& (RecordBuilder::*)(long);
    const std::pair<const char*, Override> fields[] = {
        {"EventSize", &RecordBuilder::OverrideEventSize},
        {"HeaderOffset", &RecordBuilder::OverrideHeaderOffset},
        {"ResultOffset", &RecordBuilder::OverrideResultOffset},
        {"PropertyOffset", &RecordBuilder::OverridePropertyOffset},
        {"BlobOffset", &RecordBuilder::OverrideBlobOffset},
        {"DescriptionSize", &RecordBuilder::OverrideDescriptionSize},
        {"PropertyCount", &RecordBuilder::OverridePropertyCount},
        {"BlobSize", &RecordBuilder::OverrideBlobSize},
    };
    for (const auto& [name, override_field] : fields) {
      for (const long value : edges) {
        RecordBuilder builder = TypicalRecord();
        (builder.*override_field)(value);
        const std::string bytes = builder.Build(order) + std::string(64, '\0');
        ExpectSameAnswer(bytes, static_cast<long>(bytes.size()), order, name);
        ExpectSameAnswer(bytes, static_cast<long>(bytes.size()) - 64, order, name);
      }
    }
    for (int pair = 0; pair < 2; ++pair) {
      for (const long value : edges) {
        const std::string name_bytes =
            TypicalRecord().OverrideNameSize(pair, value).Build(order) + std::string(64, '\0');
        ExpectSameAnswer(name_bytes, static_cast<long>(name_bytes.size()), order, "NameSize");
        const std::string value_bytes =
            TypicalRecord().OverrideValueSize(pair, value).Build(order) + std::string(64, '\0');
        ExpectSameAnswer(value_bytes, static_cast<long>(value_bytes.size()), order, "ValueSize");
      }
    }
    // Every byte changed to each of a few values.
    for (std::size_t at = 0; at < honest.size(); ++at) {
      for (const unsigned char value : {0x00, 0x01, 0x1a, 0x7f, 0x80, 0xff}) {
        std::string bytes = honest;
        bytes[at] = static_cast<char>(value);
        ExpectSameAnswer(bytes, static_cast<long>(bytes.size()), order, "byte changed");
      }
    }
  }
}

TEST(RecordFieldsEdgesTest, FindsTheBlobAndTheTypeOfAnHonestRecord) {
  for (const ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
    const RecordBuilder builder = TypicalRecord();
    std::string bytes = builder.Build(order);
    const coding::ByteOrder library_order =
        order == ByteOrder::kLittle ? coding::ByteOrder::kLittle : coding::ByteOrder::kBig;
    event_record::RecordFields record;
    ASSERT_TRUE(CLogEventStorageRead::ReadFields(&bytes[0], static_cast<long>(bytes.size()),
                                                 library_order, &record));
    EXPECT_EQ(record.size, static_cast<long>(bytes.size()));
    EXPECT_EQ(record.type, 40);
    EXPECT_EQ(record.blob, &bytes[0] + builder.Layout().blob_size_at + 2);
    EXPECT_EQ(std::string(record.blob, static_cast<std::size_t>(record.blob_size)),
              std::string("\x51\x1c\0\0abcdefgh", 12));
  }
  // An empty BLOB: its size is 0.
  std::string bytes = RecordBuilder().Type(13).Build();
  event_record::RecordFields record;
  ASSERT_TRUE(CLogEventStorageRead::ReadFields(&bytes[0], static_cast<long>(bytes.size()),
                                               coding::ByteOrder::kBig, &record));
  EXPECT_EQ(record.blob_size, 0);
  EXPECT_FALSE(CLogEventStorageRead::ReadFields(nullptr, 100, coding::ByteOrder::kBig, &record));
}

}  // namespace
