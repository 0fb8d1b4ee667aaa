/*
 * Checks the memory-mapped archive: its bounds, end detection, logical start offset and mapping
 * state. The fixture writes bytes to a temporary file, maps it and keeps the mapping start in
 * start_, against which positions are compared. Positions are addresses held in a long, while
 * offsets count from the mapping start. The state test manages its own archive object, since it
 * has to destroy one that is still mapped.
 */
#include "loglib/archive/archive_file_read_memory_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// A position `offset` bytes from `base`, formed as an integer (it may lie
// outside the mapping).
long PositionAt(long base, long offset) {
  // Unsigned addition wraps instead of overflowing, so a negative offset works: -1 becomes the
  // largest unsigned value, and adding it to the base gives base - 1.
  return static_cast<long>(static_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(offset));
}

class MemoryMapTest : public ::testing::Test {
 protected:
  // Maps `bytes` written to a new file; start_ is the mapping start.
  void OpenWith(const std::string& bytes) {
    path_ = dir_.File("log");
    testsupport::WriteFile(path_, bytes);
    // A failed ASSERT leaves only this helper, not the calling test, and start_ would then stay 0.
    ASSERT_EQ(map_.Open(path_.c_str()), 0);
    start_ = map_.GetCurrentPosition();
  }
  // Copies the bytes out, so a later swap in the mapping does not change the returned string.
  std::string Mapped(size_t n) { return std::string(map_.GetArchiveStartPointer(), n); }

  testsupport::TempDir dir_;
  std::string path_;
  CArchiveFileReadMemoryMap map_;
  long start_ = 0;
};

// Accesses and moves near both ends of a 7-byte mapping: refused ones return
// a code, leave the position and the bytes alone.
TEST_F(MemoryMapTest, AccessesStayInsideTheMapping) {
  const std::string bytes = "ABCDEFG";
  OpenWith(bytes);
  enum Op { kReadShort, kReadLong, kSwapShort, kSwapLong, kRead, kMoveCur, kMoveBegin };
  struct Case {
    const char* name;
    long at;  // offset of the position before the operation (may be outside)
    Op op;
    long arg;
    int code;
    long after;  // offset of the position afterwards
  };
  // Reads and swaps that would touch a byte outside give 206 on either side. Moves give 184 when
  // the target is beyond offset 7 and 206 when it is below 0, while 7 itself is allowed. A long at
  // 4 needs offsets 4 to 7, and 7 is no byte of the file, so it is refused and the position stays
  // 4.
  const Case cases[] = {
      {"short on the last two bytes", 5, kReadShort, 0, 0, 7},
      {"short on the last byte", 6, kReadShort, 0, 206, 6},
      {"short one past the end", 7, kReadShort, 0, 206, 7},
      {"short before the start", -1, kReadShort, 0, 206, -1},
      {"long on the last four bytes", 3, kReadLong, 0, 0, 7},
      {"long over the end", 4, kReadLong, 0, 206, 4},
      {"long over the start", -2, kReadLong, 0, 206, -2},
      {"swap short on the last two bytes", 5, kSwapShort, 0, 0, 7},
      {"swap short over the end", 6, kSwapShort, 0, 206, 6},
      {"swap long on the last four bytes", 3, kSwapLong, 0, 0, 7},
      {"swap long over the end", 4, kSwapLong, 0, 206, 4},
      {"swap long over the start", -1, kSwapLong, 0, 206, -1},
      {"read the whole file", 0, kRead, 7, 0, 7},
      {"read one byte more than the file", 0, kRead, 8, 206, 0},
      {"read one past the end", 7, kRead, 1, 206, 7},
      {"read nothing at the end", 7, kRead, 0, 0, 7},
      {"read a negative length", 0, kRead, -1, 206, 0},
      {"read over the start", -1, kRead, 2, 206, -1},
      {"move to one past the last byte", 6, kMoveCur, 1, 0, 7},
      {"move one further", 7, kMoveCur, 1, 184, 7},
      {"move from the start to the end", 0, kMoveCur, 7, 0, 7},
      {"move from the start past the end", 0, kMoveCur, 8, 184, 0},
      {"move below the start", 0, kMoveCur, -1, 206, 0},
      {"move back to the start", 3, kMoveCur, -3, 0, 0},
      {"move by the largest delta", 3, kMoveCur, LONG_MAX, 184, 3},
      {"move by the smallest delta", 3, kMoveCur, LONG_MIN, 206, 3},
      {"check a position past the end", 8, kMoveCur, 0, 184, 8},
      {"move back into the mapping", -1, kMoveCur, 1, 0, 0},
      {"check a position below the start", -1, kMoveCur, 0, 206, -1},
      {"go to the size", 2, kMoveBegin, 7, 0, 7},
      {"go past the size", 2, kMoveBegin, 8, 184, 2},
      {"go before the start", 2, kMoveBegin, -1, 206, 2},
      {"go to the smallest offset", 2, kMoveBegin, LONG_MIN, 206, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Mapped(bytes.size());
    // SetCurrentPos takes positions outside the mapping too, which is how a case can begin at -1
    // or 8.
    ASSERT_EQ(map_.SetCurrentPos(PositionAt(start_, c.at)), 0);
    short s = 0;
    long l = 0;
    char buffer[16] = {};
    int code = -1;
    switch (c.op) {
      case kReadShort:
        code = map_.ReadShort(&s);
        break;
      case kReadLong:
        code = map_.ReadLong(&l);
        break;
      case kSwapShort:
        code = map_.ByteSwapShort();
        break;
      case kSwapLong:
        code = map_.ByteSwapLong();
        break;
      case kRead:
        code = map_.Read(buffer, static_cast<int>(c.arg));
        break;
      case kMoveCur:
        code = map_.ChangePositionFromCurrentPos(c.arg);
        break;
      case kMoveBegin:
        code = map_.ChangePositionFromBeginPos(c.arg);
        break;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(map_.GetCurrentPosition(), PositionAt(start_, c.after));
    EXPECT_EQ(map_.GetCurrentOffset(), c.after);
    if (code != 0) {
      EXPECT_EQ(Mapped(bytes.size()), before);
    }
    // Undo any swap, so that every case sees the same bytes.
    if (code == 0 && (c.op == kSwapShort || c.op == kSwapLong)) {
      // A successful swap moved the position past the swapped bytes, so go back before swapping
      // again. Two swaps cancel: FG becomes GF, then FG.
      map_.SetCurrentPos(PositionAt(start_, c.at));
      c.op == kSwapShort ? map_.ByteSwapShort() : map_.ByteSwapLong();
    }
  }
  EXPECT_EQ(Mapped(bytes.size()), bytes);
}

// SetCurrentPos stores any value; nothing is read or moved through it.
TEST_F(MemoryMapTest, ArbitraryPositionsAreNeverAccessed) {
  OpenWith("ABCDEFG");
  // These values lie at the edges of the number range, where adding a length to the position could
  // wrap around.
  for (long position : {0L, 1L, -1L, LONG_MAX, LONG_MIN}) {
    SCOPED_TRACE(position);
    ASSERT_EQ(map_.SetCurrentPos(position), 0);
    short s;
    long l;
    char buffer[4];
    EXPECT_EQ(map_.ReadShort(&s), QEL_ERR_OUTSIDE_FILE);
    EXPECT_EQ(map_.ReadLong(&l), QEL_ERR_OUTSIDE_FILE);
    EXPECT_EQ(map_.Read(buffer, 1), QEL_ERR_OUTSIDE_FILE);
    EXPECT_EQ(map_.ByteSwapShort(), QEL_ERR_OUTSIDE_FILE);
    EXPECT_EQ(map_.ByteSwapLong(), QEL_ERR_OUTSIDE_FILE);
    EXPECT_TRUE(map_.IsEndOfFile());
    // Only a non-zero code is asked for, because its value depends on the side of the mapping the
    // position lies on.
    EXPECT_NE(map_.ChangePositionFromCurrentPos(0), 0);
    EXPECT_FALSE(map_.IsInsideMapping(position, 1));
    EXPECT_EQ(map_.GetCurrentPosition(), position);
  }
  EXPECT_TRUE(map_.IsInsideMapping(start_, 7));
  EXPECT_FALSE(map_.IsInsideMapping(start_, 8));
  EXPECT_FALSE(map_.IsInsideMapping(start_, -1));
}

TEST_F(MemoryMapTest, LastByteIsTheEnd) {
  OpenWith("abc");
  // The end position is that of the last byte, not one past it: three bytes give start_ + 2.
  EXPECT_EQ(map_.GetEndPosition(), start_ + 2);
  EXPECT_EQ(map_.GetArchiveFileSize(), 3);
  const struct {
    long offset;
    bool end;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_EQ(map_.ChangePositionFromBeginPos(c.offset), 0);
    EXPECT_EQ(map_.IsEndOfFile(), c.end);
    EXPECT_EQ(map_.GetCurrentOffset(), c.offset);
  }
  char last = 0;
  // The position is past the last byte by now, yet the result is still 'c', so it does not depend
  // on the position.
  ASSERT_EQ(map_.GetLastCharOfFile(&last), 0);
  EXPECT_EQ(last, 'c');
  ASSERT_EQ(map_.Close(), 0);
  EXPECT_TRUE(map_.IsEndOfFile());
}

TEST_F(MemoryMapTest, ReadStopsCopyingAfterAZeroByte) {
  // The length is given because a plain literal would end at the embedded zero.
  OpenWith(std::string("ab\0cdefgh", 9));
  char buffer[9];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(map_.Read(buffer, 8), 0);
  // Copying stops at the zero and the rest of the 8 requested bytes is zero-filled, so c to g do
  // not arrive. The ninth byte keeps its filler x, and the position still moves by the full 8.
  EXPECT_EQ(std::string(buffer, 9), std::string("ab\0\0\0\0\0\0x", 9));
  EXPECT_EQ(map_.GetCurrentOffset(), 8);
  EXPECT_EQ(map_.Read(nullptr, 0), 0);
  // One byte is left in the file, so it is the null buffer that brings the code 1.
  EXPECT_EQ(map_.Read(nullptr, 1), 1);
}

TEST_F(MemoryMapTest, LogicalStartOffset) {
  // Set before Open: kept, but Open still starts at the physical start.
  map_.SetLogicalLogFileStartOffset(5);
  OpenWith("0123456789ABCDEFGHIJ");
  EXPECT_EQ(map_.GetCurrentOffset(), 0);
  EXPECT_EQ(map_.GetLogicalLogFileStartOffset(), 5);
  EXPECT_EQ(map_.GetArchiveStartPointer(), reinterpret_cast<char*>(PositionAt(start_, 5)));
  EXPECT_EQ(*map_.GetArchiveStartPointer(), '5');

  // Moves from the beginning add the logical start: 0 becomes 5, and 15 below becomes 20, the file
  // size.
  ASSERT_EQ(map_.ChangePositionFromBeginPos(0), 0);
  EXPECT_EQ(map_.GetCurrentOffset(), 5);
  char c[2];
  ASSERT_EQ(map_.Read(c, 1), 0);
  EXPECT_EQ(c[0], '5');
  ASSERT_EQ(map_.ChangePositionFromBeginPos(15), 0);
  EXPECT_EQ(map_.GetCurrentOffset(), 20);
  EXPECT_TRUE(map_.IsEndOfFile());

  // Only offsets beyond the whole file size are refused; what lies past the
  // end is not accessed.
  ASSERT_EQ(map_.ChangePositionFromBeginPos(20), 0);
  // 20 + 5 lies past the 20-byte file. The upper limit applies to the argument before the logical
  // start is added, which is why 21 is refused and 20 is not.
  EXPECT_EQ(map_.GetCurrentOffset(), 25);
  EXPECT_EQ(map_.Read(c, 1), QEL_ERR_OUTSIDE_FILE);
  EXPECT_EQ(map_.ChangePositionFromBeginPos(21), QEL_ERR_PAST_END);
  EXPECT_EQ(map_.GetCurrentOffset(), 25);
  ASSERT_EQ(map_.ChangePositionFromBeginPos(-5), 0);  // byte S - 5 is still in the file
  EXPECT_EQ(map_.GetCurrentOffset(), 0);
  EXPECT_EQ(map_.ChangePositionFromBeginPos(-6), QEL_ERR_OUTSIDE_FILE);

  char last = 0;
  ASSERT_EQ(map_.GetLastCharOfFile(&last), 0);
  EXPECT_EQ(last, 'J');  // the physical last byte
}

TEST_F(MemoryMapTest, SecondOpenAndSecondClose) {
  OpenWith("\x01\x02\x03");
  EXPECT_EQ(map_.Open(path_.c_str()), QEL_ERR_ALREADY_OPEN);
  short s = 0;
  ASSERT_EQ(map_.ReadShort(&s), 0);  // the first mapping is still there
  // The high byte comes first in the file: 01 02 reads as 0x0102.
  EXPECT_EQ(s, 0x0102);
  EXPECT_EQ(map_.GetCurrentPosition(), start_ + 2);
  ASSERT_EQ(map_.Close(), 0);
  EXPECT_EQ(map_.Close(), QEL_ERR_NOT_OPEN);
  EXPECT_FALSE(map_.IsFileOpen());
}

TEST_F(MemoryMapTest, ModeAndName) {
  EXPECT_EQ(map_.GetMode(), QEL_LOG_FILE_READ_MAPPED);
  map_.SetMode(QEL_LOG_FILE_UPDATE_MAPPED);
  EXPECT_EQ(map_.GetMode(), QEL_LOG_FILE_UPDATE_MAPPED);
  OpenWith("x");
  EXPECT_STREQ(map_.GetFileName(), "log");
  EXPECT_EQ(map_.GetMode(), QEL_LOG_FILE_UPDATE_MAPPED);
}

// The state word is 0 before the first Open, 1 while mapped and -1 once unmapped.
TEST(MemoryMapStateTest, FollowsTheMappingAndOutlivesTheArchive) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  testsupport::WriteFile(path, "abcd");
  auto map = std::make_unique<CArchiveFileReadMemoryMap>();
  int* state = nullptr;
  // The pointer is passed by reference and gets redirected to the archive's own word.
  map->GetFileMapHandlePtr(state);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(*state, 0);

  ASSERT_EQ(map->Open(path.c_str()), 0);
  map->GetFileMapHandlePtr(state);
  // Holding this reference keeps the word alive, so state can still be read after Close. It also
  // keeps the next word from reusing the address, without which comparing second with first would
  // prove little.
  std::shared_ptr<const int> first = map->GetSharedMapState();
  EXPECT_EQ(first.get(), state);
  EXPECT_EQ(*state, 1);

  ASSERT_EQ(map->Close(), 0);
  EXPECT_EQ(*state, -1);
  EXPECT_EQ(*first, -1);

  // A new mapping gets a word of its own; the earlier one stays -1.
  ASSERT_EQ(map->Open(path.c_str()), 0);
  std::shared_ptr<const int> second = map->GetSharedMapState();
  EXPECT_NE(second, first);
  EXPECT_EQ(*second, 1);
  EXPECT_EQ(*first, -1);

  // Destroyed while open: unmapped, and the word stays readable.
  map.reset();
  EXPECT_EQ(*second, -1);
  EXPECT_EQ(*first, -1);
}

}  // namespace
