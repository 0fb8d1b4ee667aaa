// FindLogByteOrder: the byte order of a log from its start record, including
// the large logs whose start record lays out in both orders.
#include "loglib/event/log_byte_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "loglib/event/log_event_storage_read.h"
#include "tests/support/record_encoder.h"

namespace {

using testsupport::ByteOrder;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

constexpr coding::ByteOrder kBig = coding::ByteOrder::kBig;
constexpr coding::ByteOrder kLittle = coding::ByteOrder::kLittle;

coding::ByteOrder LibraryOrder(ByteOrder order) {
  return order == ByteOrder::kBig ? kBig : kLittle;
}

// A log whose start record (52 bytes) is followed by a record holding a long
// run of zero bytes. Read in the other order the start record's size is
// 13312 and its sections land on those zeros, so it lays out there as well:
// as a record of type 0, unless `plant_type` puts the bytes of type 2 where
// that reading finds its type, and with a record there after it when
// `plant_follower` puts one at 13312.
std::string LargeLog(ByteOrder order, bool plant_type, bool plant_follower) {
  const ByteOrder other = order == ByteOrder::kBig ? ByteOrder::kLittle : ByteOrder::kBig;
  const long description_at = 52 + 48;  // in the record after the start record
  std::string zeros(14000, '\0');
  if (plant_type) {
    // The other reading's header starts at 0x1A00 = 6656; its type at +6.
    const std::string two =
        other == ByteOrder::kBig ? std::string("\x00\x02", 2) : std::string("\x02\x00", 2);
    zeros.replace(6662 - description_at, 2, two);
  }
  if (plant_follower) {
    const std::string record = RecordBuilder().Type(40).Build(other);
    zeros.replace(13312 - description_at, record.size(), record);
  }
  return LogBuilder().Add(RecordBuilder().Type(40).Description(zeros)).Build(order);
}

TEST(LogByteOrderTest, StartRecordDecidesTheOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<coding::ByteOrder> order;
  };
  const std::string minimal_big = LogBuilder().Build(ByteOrder::kBig);
  const std::string minimal_little = LogBuilder().Build(ByteOrder::kLittle);
  const Case cases[] = {
      {"big-endian log", minimal_big, kBig},
      {"little-endian log", minimal_little, kLittle},
      {"start record alone, no terminator", minimal_little.substr(0, 52), kLittle},
      {"a start record of another type still decides",
       LogBuilder().StartRecord(RecordBuilder().Type(5)).Build(ByteOrder::kLittle), kLittle},
      {"lays out in neither", std::string(60, '\x80'), std::nullopt},
      {"cut short", minimal_big.substr(0, 40), std::nullopt},
      // Both lay out: the one that reads as a log start record.
      {"large big-endian log", LargeLog(ByteOrder::kBig, false, false), kBig},
      {"large little-endian log", LargeLog(ByteOrder::kLittle, false, false), kLittle},
      // Both read type 2: the one whose next record lays out as well.
      {"large little-endian log, type 2 in both", LargeLog(ByteOrder::kLittle, true, false),
       kLittle},
      {"large big-endian log, type 2 in both", LargeLog(ByteOrder::kBig, true, false), kBig},
      // Nothing tells them apart: the writer's order.
      {"large little-endian log, alike in both", LargeLog(ByteOrder::kLittle, true, true), kBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.order,
              log_byte_order::FindLogByteOrder(c.bytes.data(), static_cast<long>(c.bytes.size())));
  }
}

TEST(LogByteOrderTest, LargeLogsLayOutInBothOrders) {
  // The premise of the large cases above: without the later steps, the
  // start record alone would not decide.
  for (ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
    for (bool plant : {false, true}) {
      const std::string bytes = LargeLog(order, plant, plant);
      const long n = static_cast<long>(bytes.size());
      long size = 0;
      long type = 0;
      ASSERT_TRUE(
          CLogEventStorageRead::RecordLaysOut(bytes.data(), n, LibraryOrder(order), &size, &type));
      EXPECT_EQ(52, size);
      EXPECT_EQ(2, type);
      ASSERT_TRUE(CLogEventStorageRead::RecordLaysOut(
          bytes.data(), n, coding::OtherByteOrder(LibraryOrder(order)), &size, &type));
      EXPECT_EQ(13312, size);
      EXPECT_EQ(plant ? 2 : 0, type);
    }
  }
}

}  // namespace
