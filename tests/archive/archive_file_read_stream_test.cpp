/*
 * Checks the stream archive, which reads a log file through a file position instead of a mapping.
 * Positions are plain byte offsets, so they equal the results of GetCurrentOffset. The fixture
 * writes the given bytes to a temporary file and opens it, and each test then moves, reads and
 * compares codes and offsets.
 */
#include "loglib/archive/archive_file_read_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

class StreamTest : public ::testing::Test {
 protected:
  void OpenWith(const std::string& bytes) {
    path_ = dir_.File("log");
    testsupport::WriteFile(path_, bytes);
    ASSERT_EQ(stream_.Open(path_.c_str()), 0);
  }

  testsupport::TempDir dir_;
  std::string path_;
  CArchiveFileReadStream stream_;
};

// IsEndOfFile looks at the next byte and leaves the position on it.
TEST_F(StreamTest, TerminatorByteAndPhysicalEndAreTheEnd) {
  OpenWith(std::string("\x01\xFF\x02", 3));
  // Offset 1 holds 0xFF, which counts as the end although another byte follows; offset 3 is the
  // physical end.
  const struct {
    long offset;
    bool end;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_EQ(stream_.ChangePositionFromBeginPos(c.offset), 0);
    EXPECT_EQ(stream_.IsEndOfFile(), c.end);
    EXPECT_EQ(stream_.GetCurrentPosition(), c.offset);
    EXPECT_EQ(stream_.IsEndOfFile(), c.end);  // asking again changes nothing
  }
  // Reading goes on normally after hitting the physical end.
  ASSERT_EQ(stream_.SetCurrentPos(1), 0);
  short s = 0;
  ASSERT_EQ(stream_.ReadShort(&s), 0);
  EXPECT_EQ(s, static_cast<short>(0xFF02));
  ASSERT_EQ(stream_.Close(), 0);
  EXPECT_TRUE(stream_.IsEndOfFile());
}

TEST_F(StreamTest, EndPositionIsTheLastByte) {
  OpenWith(std::string(52, 'r') + "\xFF");
  EXPECT_EQ(stream_.GetEndPosition(), 52);
  EXPECT_EQ(stream_.GetArchiveFileSize(), 53);
  EXPECT_EQ(stream_.GetCurrentPosition(), 0);
}

TEST_F(StreamTest, ReadCopiesBytesAsTheyAre) {
  OpenWith(std::string("ab\0cdefgh", 9));
  char buffer[9] = {};
  ASSERT_EQ(stream_.Read(buffer, 8), 0);
  EXPECT_EQ(std::string(buffer, 8), std::string("ab\0cdefg", 8));
  EXPECT_EQ(stream_.GetCurrentOffset(), 8);
  EXPECT_EQ(stream_.Read(buffer, 2), QEL_ERR_SHORT_TRANSFER);  // one byte left
  EXPECT_EQ(stream_.Read(buffer, -1), QEL_ERR_SHORT_TRANSFER);
  EXPECT_EQ(stream_.Read(nullptr, 0), 0);
  // Go back first, so that there are bytes to read and the null buffer is the only reason to fail.
  ASSERT_EQ(stream_.SetCurrentPos(0), 0);
  EXPECT_EQ(stream_.Read(nullptr, 1), QEL_ERR_NULL_ARGUMENT);
  EXPECT_EQ(stream_.GetCurrentOffset(), 0);
}

TEST_F(StreamTest, RelativeMovesAndShortReads) {
  OpenWith(std::string("\x01\x02\x03\x04\x05", 5));
  ASSERT_EQ(stream_.ChangePositionFromCurrentPos(3), 0);
  EXPECT_EQ(stream_.GetCurrentOffset(), 3);
  long l = 7;
  EXPECT_EQ(stream_.ReadLong(&l), QEL_ERR_SHORT_TRANSFER);  // two bytes left
  // A short read leaves the caller's value alone.
  EXPECT_EQ(l, 7);
  ASSERT_EQ(stream_.ChangePositionFromBeginPos(1), 0);
  ASSERT_EQ(stream_.ReadLong(&l), 0);
  EXPECT_EQ(l, 0x02030405);
  // ReadLong left the position at 5, so -6 would lead to -1, while -5 lands on 0.
  EXPECT_EQ(stream_.ChangePositionFromCurrentPos(-6), QEL_ERR_SHORT_TRANSFER);  // before the start
  ASSERT_EQ(stream_.ChangePositionFromCurrentPos(-5), 0);
  EXPECT_EQ(stream_.GetCurrentOffset(), 0);
}

TEST_F(StreamTest, NoMapStateAndNothingLogical) {
  OpenWith("abc");
  int own = 5;
  int* state = &own;
  // Unlike the memory map, the stream keeps the caller's pointer and writes 0 through it, so it
  // must point to an int.
  stream_.GetFileMapHandlePtr(state);
  EXPECT_EQ(state, &own);
  EXPECT_EQ(own, 0);
  stream_.SetLogicalLogFileStartOffset(2);
  // With a logical start in force this would land on 2; the stream ignores the setting.
  ASSERT_EQ(stream_.ChangePositionFromBeginPos(0), 0);
  EXPECT_EQ(stream_.GetCurrentOffset(), 0);
  EXPECT_STREQ(stream_.GetFileName(), "log");
}

}  // namespace
