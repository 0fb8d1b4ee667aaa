/*
 * Checks the archive writer by comparing the finished file, byte for byte, with what was written
 * plus a closing 0xFF. The terminator is added when the writer is closed or destroyed, and it goes
 * to the current position. Further tests mix reads and writes on one open file, look at file
 * creation and argument checks, and use /dev/full to make the flush fail.
 */
#include "loglib/archive/archive_file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

const std::string k52Bytes = std::string(50, 'w') + "\x01\x02";

TEST(WriterTest, CloseAppendsTheTerminatorByte) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  CArchiveFileWrite writer;
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.Write(k52Bytes.data(), 52), 0);
  // Here the end position is one past the last byte, which is where the terminator goes at Close.
  EXPECT_EQ(writer.GetEndPosition(), 52);
  EXPECT_EQ(writer.GetCurrentPosition(), 52);
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_FALSE(writer.IsFileOpen());
  EXPECT_EQ(testsupport::ReadFile(path), k52Bytes + "\xFF");
}

TEST(WriterTest, DestructorAppendsTheTerminatorOnce) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    bool close_first;
  } cases[] = {{"destroyed open", false}, {"closed, then destroyed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file: an existing one is not truncated, so old bytes could hide a
    // missing terminator.
    const std::string path = dir.File(c.name);
    {
      auto writer = std::make_unique<CArchiveFileWrite>();
      ASSERT_EQ(writer->Open(path.c_str()), 0);
      ASSERT_EQ(writer->Write(k52Bytes.data(), 52), 0);
      if (c.close_first) {
        ASSERT_EQ(writer->Close(), 0);
      }
    }
    EXPECT_EQ(testsupport::ReadFile(path), k52Bytes + "\xFF");
  }
}

// GetEndPosition measures the file and comes back; patching earlier bytes
// switches between reading and writing on one stream.
TEST(WriterTest, PatchesEarlierBytes) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  CArchiveFileWrite writer;
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.Write("AAAABBBB", 8), 0);
  ASSERT_EQ(writer.ChangePositionFromBeginPos(0), 0);
  EXPECT_EQ(writer.GetEndPosition(), 8);
  EXPECT_EQ(writer.GetCurrentPosition(), 0);

  short s = 0;
  ASSERT_EQ(writer.ReadShort(&s), 0);
  EXPECT_EQ(s, 0x4141);
  short patch = 0x0102;
  ASSERT_EQ(writer.WriteShort(&patch), 0);  // read, then write
  long l = 0;
  // The position is 4 by now, after two bytes read and two patched.
  ASSERT_EQ(writer.ReadLong(&l), 0);  // write, then read
  EXPECT_EQ(l, 0x42424242);
  ASSERT_EQ(writer.ChangePositionFromCurrentPos(-4), 0);
  long patch_long = -2;
  ASSERT_EQ(writer.WriteLong(&patch_long), 0);
  EXPECT_EQ(writer.GetCurrentOffset(), 8);
  ASSERT_EQ(writer.Close(), 0);
  // -2 is stored high byte first as FF FF FF FE over the four Bs; the last FF is the terminator at
  // offset 8.
  EXPECT_EQ(testsupport::ReadFile(path), std::string("AA\x01\x02\xFF\xFF\xFF\xFE\xFF", 9));
}

// An existing file is overwritten from its start, not truncated.
TEST(WriterTest, OverwritesWithoutTruncating) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  testsupport::WriteFile(path, std::string(20, 'z'));
  CArchiveFileWrite writer;
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  EXPECT_EQ(writer.GetEndPosition(), 20);
  ASSERT_EQ(writer.Write("abc", 3), 0);
  ASSERT_EQ(writer.Close(), 0);
  // The terminator lands at the current position, not at the end of the file: 3 new bytes, the
  // terminator and 16 old bytes make 20 again.
  EXPECT_EQ(testsupport::ReadFile(path), "abc\xFF" + std::string(16, 'z'));
}

TEST(WriterTest, CreatesWithMode0664) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  // A umask would clear bits from the requested mode. It applies to the whole process, so it is
  // put back before an assertion can leave the test.
  const mode_t old_mask = umask(0);
  CArchiveFileWrite writer;
  const int code = writer.Open(path.c_str());
  umask(old_mask);
  ASSERT_EQ(code, 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST(WriterTest, WriteArguments) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  CArchiveFileWrite writer;
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  EXPECT_EQ(writer.Write(nullptr, 0), 0);
  // A null pointer gives 1 and a negative length 2, while a null pointer with length 0 is
  // accepted.
  EXPECT_EQ(writer.Write(nullptr, 3), 1);
  EXPECT_EQ(writer.Write("abc", -1), 2);
  EXPECT_EQ(writer.WriteShort(nullptr), 1);
  EXPECT_EQ(writer.WriteLong(nullptr), 1);
  EXPECT_EQ(writer.GetEndPosition(), 0);  // nothing reached the file
  int own = 5;
  int* state = &own;
  writer.GetFileMapHandlePtr(state);
  EXPECT_EQ(own, 0);
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "\xFF");
}

// /dev/full accepts the open and every buffered write, and fails the flush:
// Close must not report success, and the writer ends up closed.
TEST(WriterTest, FailedFlushIsReportedByClose) {
  CArchiveFileWrite writer;
  ASSERT_EQ(writer.Open("/dev/full"), 0);
  ASSERT_EQ(writer.Write(k52Bytes.data(), 52), 0);
  EXPECT_EQ(writer.Close(), 2);
  EXPECT_FALSE(writer.IsFileOpen());
  EXPECT_EQ(writer.Close(), QEL_ERR_NOT_OPEN);

  // A write larger than the stream's buffer fails at once.
  ASSERT_EQ(writer.Open("/dev/full"), 0);
  const std::string big(1 << 16, 'b');
  EXPECT_EQ(writer.Write(big.data(), static_cast<int>(big.size())), 2);
  // The failed write is not forgotten: Close reports it as well.
  EXPECT_EQ(writer.Close(), 2);

  // The destructor closes a failing writer without complaint.
  auto destroyed = std::make_unique<CArchiveFileWrite>();
  ASSERT_EQ(destroyed->Open("/dev/full"), 0);
  ASSERT_EQ(destroyed->Write("x", 1), 0);
  destroyed.reset();
}

}  // namespace
