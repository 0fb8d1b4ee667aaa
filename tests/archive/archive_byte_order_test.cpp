// Shorts and longs are big-endian in the file whatever the host: every class
// decodes most significant byte first, the writer encodes that way, and the
// memory map's swaps reverse bytes in the mapped copy only.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/archive/archive_file_read_stream.h"
#include "loglib/util/coding.h"
#include "tests/archive/archive_kinds.h"
#include "tests/support/temp_dir.h"

namespace {

using archivetest::Kind;

// Checks how archives turn file bytes into short and long values and back. Small files of known
// bytes are written and read through the archive classes, with the offset checked where a read or
// swap must move it by the size of the value. The readers are also run with a record byte order
// set, which changes both the decoding and what the stream takes for the end of the file. The last
// tests go the other way, from values to bytes in the file, and through swaps in the memory map.
TEST(ArchiveByteOrderTest, DecodesBigEndianOnAnyHost) {
  struct Case {
    std::string bytes;  // at offset 0 of the file; a trailing byte follows
    bool is_long;
    long value;
  };
  // Values with the top bit set must come out negative even where long has 64 bits: FF FF FF FE is
  // -2, not 4294967294.
  const Case cases[] = {
      {std::string("\x01\x02", 2), false, 0x0102},
      {std::string("\xFF\xFE", 2), false, -2},
      {std::string("\x80\x00", 2), false, -32768},
      {std::string("\x7F\xFF", 2), false, 32767},
      {std::string("\x01\x02\x03\x04", 4), true, 0x01020304},
      {std::string("\xFF\xFF\xFF\xFE", 4), true, -2},
      {std::string("\x80\x00\x00\x00", 4), true, -2147483647L - 1},
      {std::string("\x7F\xFF\xFF\xFF", 4), true, 2147483647L},
  };
  for (Kind kind : {Kind::kMemoryMap, Kind::kStream, Kind::kWriter}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(archivetest::KindName(kind)) + " bytes of size " +
                   std::to_string(c.bytes.size()) + " value " + std::to_string(c.value));
      testsupport::TempDir dir;
      const std::string path = dir.File("log");
      // With one more byte behind the value, a read that took too many bytes could still succeed;
      // the offset check below would show it.
      testsupport::WriteFile(path, c.bytes + "\x55");
      auto a = archivetest::Make(kind);
      ASSERT_EQ(a->Open(path.c_str()), 0);  // the writer opens without truncating
      // The starting values 12345 and 123 are no case's expected value, so a read that reports
      // success without storing anything fails the comparison.
      long got = 12345;
      if (c.is_long) {
        ASSERT_EQ(a->ReadLong(&got), 0);
      } else {
        short s = 123;
        ASSERT_EQ(a->ReadShort(&s), 0);
        got = s;
      }
      EXPECT_EQ(got, c.value);
      EXPECT_EQ(a->GetCurrentOffset(), static_cast<long>(c.bytes.size()));
    }
  }
}

TEST(ArchiveByteOrderTest, ReadersDecodeInTheRecordByteOrderSet) {
  // The log file sets the order it found in the log's start record; without
  // an order (a start record of neither) the bytes still decode big-endian.
  struct Case {
    std::optional<coding::ByteOrder> order;
    long short_value;
    long long_value;
  };
  const Case cases[] = {
      {coding::ByteOrder::kBig, 0x0102, 0x03040506},
      {coding::ByteOrder::kLittle, 0x0201, 0x06050403},
      {std::nullopt, 0x0102, 0x03040506},
  };
  for (Kind kind : {Kind::kMemoryMap, Kind::kStream}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(archivetest::KindName(kind)) + " " +
                   (c.order ? std::to_string(static_cast<int>(*c.order)) : "none"));
      testsupport::TempDir dir;
      const std::string path = dir.File("log");
      // The short takes 01 02 and the long the next four bytes, so little-endian gives 0x0201 and
      // 0x06050403.
      testsupport::WriteFile(path, std::string("\x01\x02\x03\x04\x05\x06\x55", 7));
      CArchiveFileReadMemoryMap map;
      CArchiveFileReadStream stream;
      // The order is set on the concrete class before Open, and the reads go through the base
      // class. The little-endian case therefore also needs Open to keep an order set earlier.
      CArchiveFile* a = &map;
      if (kind == Kind::kStream) {
        stream.SetRecordByteOrder(c.order);
        a = &stream;
      } else {
        map.SetRecordByteOrder(c.order);
      }
      ASSERT_EQ(a->Open(path.c_str()), 0);
      short s = 0;
      long l = 0;
      ASSERT_EQ(a->ReadShort(&s), 0);
      ASSERT_EQ(a->ReadLong(&l), 0);
      EXPECT_EQ(c.short_value, s);
      EXPECT_EQ(c.long_value, l);
    }
  }
}

TEST(ArchiveByteOrderTest, StreamTakes0xFFForTheEndOnlyWhereNoRecordCanStart) {
  // A big-endian record never starts with 0xFF; a little-endian one of a
  // size 255 modulo 256 does, so in that order only the last byte ends.
  struct Case {
    coding::ByteOrder order;
    std::string bytes;
    long at;
    bool end;
  };
  const Case cases[] = {
      {coding::ByteOrder::kBig, std::string("\xFF\x00\x01", 3), 0, true},
      {coding::ByteOrder::kBig, std::string("\x00\xFF", 2), 1, true},
      {coding::ByteOrder::kLittle, std::string("\xFF\x00\x01", 3), 0, false},
      {coding::ByteOrder::kLittle, std::string("\x00\xFF", 2), 1, true},
      {coding::ByteOrder::kLittle, std::string("\x00\x01", 2), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.order)) + " at " + std::to_string(c.at));
    testsupport::TempDir dir;
    const std::string path = dir.File("log");
    testsupport::WriteFile(path, c.bytes);
    CArchiveFileReadStream stream;
    stream.SetRecordByteOrder(c.order);
    ASSERT_EQ(stream.Open(path.c_str()), 0);
    ASSERT_EQ(stream.ChangePositionFromBeginPos(c.at), 0);
    // Asking for the end must not consume the byte it looks at: in 00 FF at offset 1 the answer is
    // true and the offset is still 1.
    EXPECT_EQ(c.end, stream.IsEndOfFile());
    EXPECT_EQ(c.at, stream.GetCurrentOffset());
  }
}

TEST(ArchiveByteOrderTest, WriterEncodesBigEndianLowBits) {
  struct Case {
    bool is_long;
    long value;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {false, 0x0102, std::string("\x01\x02", 2)},
      {false, -2, std::string("\xFF\xFE", 2)},
      {true, 0x01020304, std::string("\x01\x02\x03\x04", 4)},
      {true, -2, std::string("\xFF\xFF\xFF\xFE", 4)},
  };
  // The value needs more than 32 bits, so the case exists only where long can hold it. Its top
  // byte 12 is dropped and 34 56 78 9A is written.
  if (sizeof(long) > 4) {
    // Only the low 32 bits reach the file.
    cases.push_back({true, static_cast<long>(0x123456789ALL), std::string("\x34\x56\x78\x9A", 4)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    testsupport::TempDir dir;
    const std::string path = dir.File("log");
    CArchiveFileWrite writer;
    ASSERT_EQ(writer.Open(path.c_str()), 0);
    if (c.is_long) {
      long v = c.value;
      ASSERT_EQ(writer.WriteLong(&v), 0);
    } else {
      short v = static_cast<short>(c.value);
      ASSERT_EQ(writer.WriteShort(&v), 0);
    }
    ASSERT_EQ(writer.Close(), 0);
    // Once the writer is closed, the file holds one byte 0xFF behind the data: the short 0x0102
    // leaves 01 02 FF.
    EXPECT_EQ(testsupport::ReadFile(path), c.bytes + "\xFF");
  }
}

TEST(ArchiveByteOrderTest, SwapsChangeTheMappedCopyOnly) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  const std::string bytes("\x01\x02\x03\x04\x05\x06\xAA", 7);
  testsupport::WriteFile(path, bytes);

  CArchiveFileReadMemoryMap map;
  ASSERT_EQ(map.Open(path.c_str()), 0);
  // Each swap works at the current position and moves past what it swapped: the long covers
  // offsets 0 to 3, the short 4 and 5, and the final AA stays as it is.
  ASSERT_EQ(map.ByteSwapLong(), 0);
  EXPECT_EQ(map.GetCurrentOffset(), 4);
  ASSERT_EQ(map.ByteSwapShort(), 0);
  EXPECT_EQ(map.GetCurrentOffset(), 6);

  // The swaps left the position at 6, so go back before reading the swapped bytes. They are still
  // decoded big-endian, which is why the values come out reversed.
  ASSERT_EQ(map.ChangePositionFromBeginPos(0), 0);
  long l = 0;
  short s = 0;
  ASSERT_EQ(map.ReadLong(&l), 0);
  EXPECT_EQ(l, 0x04030201);  // the former first byte is now the least significant
  ASSERT_EQ(map.ReadShort(&s), 0);
  EXPECT_EQ(s, 0x0605);
  EXPECT_EQ(std::string(map.GetArchiveStartPointer(), 7),
            std::string("\x04\x03\x02\x01\x06\x05\xAA", 7));

  ASSERT_EQ(map.Close(), 0);
  // Compared after Close, so that a change written back on unmapping would show too.
  EXPECT_EQ(testsupport::ReadFile(path), bytes);
}

}  // namespace
