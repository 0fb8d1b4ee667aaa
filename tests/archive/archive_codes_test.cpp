// Result codes of every operation of each archive class on an open archive,
// on one never opened, and on one opened and closed again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/archive/archive_kinds.h"
#include "tests/support/temp_dir.h"

namespace {

using archivetest::Kind;

// Runs archive operations against tables of expected results, one table for each archive class. An
// Op names the operation, Call performs it and returns its result as a long, and CheckRows
// compares that with a Row for an open archive, one never opened and one closed again. The tests
// after the tables cover what a single row cannot: failed opens and the state they leave, empty
// files and file permissions. Those use files of their own in a temporary directory.
enum class Op {
  kSetFileName,
  kGetArchiveStartPointer,
  kGetArchiveFileSize,
  kByteSwapShort,
  kByteSwapLong,
  kReadLong,
  kWriteLong,
  kReadShort,
  kWriteShort,
  kGetLogicalLogFileStartOffset,
  kChangePositionFromBeginPos0,
  kChangePositionFromBeginPosPastEnd,  // offset 9 on the 8-byte fixture
  kChangePositionFromBeginPosNegative,
  kChangePositionFromCurrentPos0,
  kSetCurrentPos0,
  kGetEndPosition,
  kGetCurrentPosition,
  kGetCurrentOffset,
  kGetMode,
  kIsEndOfFile,
  kIsFileOpen,
  kRead4,
  kReadPastEnd,  // 9 bytes of the 8-byte fixture
  kWrite2,
  kWriteNull0,
  kClose,
  kOpen,
  kGetLastCharOfFile,
};

// A row holding this value skips the call itself as well as the comparison, see CheckRows.
constexpr long kAny = LONG_MIN;  // value not checked (an address)

// The three results share one type whatever the operation returns, so a 0 may be success, an
// offset, a size, a null address or false, depending on the operation.
struct Row {
  Op op;
  const char* name;
  long open;    // on the open archive
  long never;   // never opened
  long closed;  // opened and closed again
};

// Performs one operation with fixed arguments and widens its return value to long, so that one
// table layout serves codes, sizes, offsets and booleans. What a read stores through its pointer
// is dropped; only the return value counts here. The path is used by kOpen alone.
long Call(Op op, CArchiveFile& a, const std::string& path) {
  short s = 0x0102;
  long l = 0x01020304;
  // Must hold at least the 9 bytes that kReadPastEnd asks for.
  char buffer[16] = {};
  char last = 0;
  switch (op) {
    case Op::kSetFileName:
      return a.SetFileName("dir/name");
    case Op::kGetArchiveStartPointer:
      // The address goes through an integer so that it can be compared with a row: null becomes
      // the 0 expected of a memory map never opened. The stream and the writer are expected to
      // return the code 181 in the pointer itself.
      return static_cast<long>(reinterpret_cast<std::uintptr_t>(a.GetArchiveStartPointer()));
    case Op::kGetArchiveFileSize:
      return a.GetArchiveFileSize();
    case Op::kByteSwapShort:
      return a.ByteSwapShort();
    case Op::kByteSwapLong:
      return a.ByteSwapLong();
    case Op::kReadLong:
      return a.ReadLong(&l);
    case Op::kWriteLong:
      return a.WriteLong(&l);
    case Op::kReadShort:
      return a.ReadShort(&s);
    case Op::kWriteShort:
      return a.WriteShort(&s);
    case Op::kGetLogicalLogFileStartOffset:
      return a.GetLogicalLogFileStartOffset();
    case Op::kChangePositionFromBeginPos0:
      return a.ChangePositionFromBeginPos(0);
    case Op::kChangePositionFromBeginPosPastEnd:
      return a.ChangePositionFromBeginPos(9);
    case Op::kChangePositionFromBeginPosNegative:
      return a.ChangePositionFromBeginPos(-1);
    case Op::kChangePositionFromCurrentPos0:
      return a.ChangePositionFromCurrentPos(0);
    case Op::kSetCurrentPos0:
      return a.SetCurrentPos(0);
    case Op::kGetEndPosition:
      return a.GetEndPosition();
    case Op::kGetCurrentPosition:
      return a.GetCurrentPosition();
    case Op::kGetCurrentOffset:
      return a.GetCurrentOffset();
    case Op::kGetMode:
      return a.GetMode();
    case Op::kIsEndOfFile:
      return a.IsEndOfFile();
    case Op::kIsFileOpen:
      return a.IsFileOpen();
    case Op::kRead4:
      return a.Read(buffer, 4);
    case Op::kReadPastEnd:
      return a.Read(buffer, 9);
    case Op::kWrite2:
      return a.Write("ab", 2);
    case Op::kWriteNull0:
      // Zero bytes from a null pointer count as a success on an open writer, but the writer must
      // still be open: otherwise the result is 175 as for any other write.
      return a.Write(nullptr, 0);
    case Op::kClose:
      return a.Close();
    case Op::kOpen:
      // On the open archive this is a second Open, which must fail with 173. After a Close the
      // same object can be opened again.
      return a.Open(path.c_str());
    case Op::kGetLastCharOfFile:
      return a.GetLastCharOfFile(&last);
  }
  // Not reached by any enumerator, since each has a case that returns. No checked row expects this
  // value, so a call ending here would fail its comparison.
  return kAny;
}

// Fills the first two fields of a Row from one word, so the operation and its name in the trace
// cannot differ: OP(Read4) gives Op::kRead4 and the text Read4.
#define OP(x) Op::k##x, #x

// The fixture: 8 bytes 01 .. 07 FF.
const std::vector<Row> kMemoryMapRows = {
    {OP(SetFileName), 0, 0, 0},
    {OP(GetArchiveStartPointer), kAny, 0, kAny},
    {OP(GetArchiveFileSize), 8, 0, 8},
    {OP(ByteSwapShort), 0, 175, 175},
    {OP(ByteSwapLong), 0, 175, 175},
    {OP(ReadLong), 0, 175, 175},
    {OP(WriteLong), 181, 181, 181},
    {OP(ReadShort), 0, 175, 175},
    {OP(WriteShort), 181, 181, 181},
    {OP(GetLogicalLogFileStartOffset), 0, 0, 0},
    {OP(ChangePositionFromBeginPos0), 0, 0, 0},
    {OP(ChangePositionFromBeginPosPastEnd), 184, 184, 184},
    {OP(ChangePositionFromBeginPosNegative), 206, 206, 206},
    {OP(ChangePositionFromCurrentPos0), 0, 0, 0},
    {OP(SetCurrentPos0), 0, 0, 0},
    {OP(GetEndPosition), kAny, -1, kAny},
    {OP(GetCurrentPosition), kAny, 0, kAny},
    {OP(GetCurrentOffset), 0, 0, 0},
    {OP(GetMode), QEL_LOG_FILE_READ_MAPPED, QEL_LOG_FILE_READ_MAPPED, QEL_LOG_FILE_READ_MAPPED},
    {OP(IsEndOfFile), 0, 1, 1},
    {OP(IsFileOpen), 1, 0, 0},
    {OP(Read4), 0, 175, 175},
    {OP(ReadPastEnd), 206, 175, 175},
    {OP(Write2), 181, 181, 181},
    {OP(WriteNull0), 181, 181, 181},
    {OP(Close), 0, 175, 175},
    {OP(Open), 173, 0, 0},
    {OP(GetLastCharOfFile), 0, 175, 175},
};

// Closing does not clear everything: the size 8 and the end position 7, the offset of the last
// byte, are still returned afterwards, while the current position and offset turn to -1. Seeking
// past the end succeeds, but reading past it gives 2.
const std::vector<Row> kStreamRows = {
    {OP(SetFileName), 0, 0, 0},
    {OP(GetArchiveStartPointer), 181, 181, 181},
    {OP(GetArchiveFileSize), 8, 0, 8},
    {OP(ByteSwapShort), 181, 181, 181},
    {OP(ByteSwapLong), 181, 181, 181},
    {OP(ReadLong), 0, 175, 175},
    {OP(WriteLong), 181, 181, 181},
    {OP(ReadShort), 0, 175, 175},
    {OP(WriteShort), 181, 181, 181},
    {OP(GetLogicalLogFileStartOffset), 181, 181, 181},
    {OP(ChangePositionFromBeginPos0), 0, 175, 175},
    {OP(ChangePositionFromBeginPosPastEnd), 0, 175, 175},  // a stream may seek past its end
    {OP(ChangePositionFromBeginPosNegative), 2, 175, 175},
    {OP(ChangePositionFromCurrentPos0), 0, 175, 175},
    {OP(SetCurrentPos0), 0, 175, 175},
    {OP(GetEndPosition), 7, -1, 7},
    {OP(GetCurrentPosition), 0, -1, -1},
    {OP(GetCurrentOffset), 0, -1, -1},
    {OP(GetMode), QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_READ_STREAM},
    {OP(IsEndOfFile), 0, 1, 1},
    {OP(IsFileOpen), 1, 0, 0},
    {OP(Read4), 0, 175, 175},
    {OP(ReadPastEnd), 2, 175, 175},
    {OP(Write2), 181, 181, 181},
    {OP(WriteNull0), 181, 181, 181},
    {OP(Close), 0, 175, 175},
    {OP(Open), 173, 0, 0},
    {OP(GetLastCharOfFile), 181, 181, 181},
};

// The writer opens a new file: nothing to read yet.
const std::vector<Row> kWriterRows = {
    {OP(SetFileName), 0, 0, 0},
    {OP(GetArchiveStartPointer), 181, 181, 181},
    {OP(GetArchiveFileSize), 181, 181, 181},
    {OP(ByteSwapShort), 181, 181, 181},
    {OP(ByteSwapLong), 181, 181, 181},
    {OP(ReadLong), 2, 175, 175},
    {OP(WriteLong), 0, 175, 175},
    {OP(ReadShort), 2, 175, 175},
    {OP(WriteShort), 0, 175, 175},
    {OP(GetLogicalLogFileStartOffset), 181, 181, 181},
    {OP(ChangePositionFromBeginPos0), 0, 175, 175},
    {OP(ChangePositionFromBeginPosPastEnd), 0, 175, 175},
    {OP(ChangePositionFromBeginPosNegative), 2, 175, 175},
    {OP(ChangePositionFromCurrentPos0), 0, 175, 175},
    {OP(SetCurrentPos0), 0, 175, 175},
    {OP(GetEndPosition), 0, -1, -1},
    {OP(GetCurrentPosition), 0, -1, -1},
    {OP(GetCurrentOffset), 0, -1, -1},
    {OP(GetMode), QEL_LOG_FILE_WRITE, QEL_LOG_FILE_WRITE, QEL_LOG_FILE_WRITE},
    {OP(IsEndOfFile), 0, 0, 0},
    {OP(IsFileOpen), 1, 0, 0},
    {OP(Read4), 181, 181, 181},
    {OP(ReadPastEnd), 181, 181, 181},
    {OP(Write2), 0, 175, 175},
    {OP(WriteNull0), 0, 175, 175},
    {OP(Close), 0, 175, 175},
    {OP(Open), 173, 0, 0},
    {OP(GetLastCharOfFile), 181, 181, 181},
};

#undef OP

// Runs every row on three new archives, because operations such as Close, Open or a read change
// the state that a later row would start from. The row's name goes into the trace, as all rows
// share the same few checks.
void CheckRows(Kind kind, const std::vector<Row>& rows) {
  testsupport::TempDir dir;
  const std::string existing = dir.File("log");
  testsupport::WriteFile(existing, std::string("\x01\x02\x03\x04\x05\x06\x07\xFF", 8));
  int fresh = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(archivetest::KindName(kind)) + " " + row.name);
    // The writer gets a new file for each case; the readers the fixture.
    const std::string path =
        kind == Kind::kWriter ? dir.File("new" + std::to_string(fresh++)) : existing;

    auto open = archivetest::Make(kind);
    // A failed ASSERT returns from CheckRows and drops the remaining rows, while a wrong code is
    // only recorded and the next row still runs.
    ASSERT_EQ(open->Open(path.c_str()), 0);
    if (row.open != kAny) {
      EXPECT_EQ(Call(row.op, *open, path), row.open) << "open";
    }

    auto never = archivetest::Make(kind);
    if (row.never != kAny) {
      EXPECT_EQ(Call(row.op, *never, path), row.never) << "never opened";
    }

    auto closed = archivetest::Make(kind);
    // Except in the Close row, the first archive still has this file open, so an Open must not
    // shut out others on the same path.
    ASSERT_EQ(closed->Open(path.c_str()), 0);
    ASSERT_EQ(closed->Close(), 0);
    if (row.closed != kAny) {
      EXPECT_EQ(Call(row.op, *closed, path), row.closed) << "closed";
    }
  }
}

TEST(ArchiveCodesTest, MemoryMap) { CheckRows(Kind::kMemoryMap, kMemoryMapRows); }
TEST(ArchiveCodesTest, Stream) { CheckRows(Kind::kStream, kStreamRows); }
TEST(ArchiveCodesTest, Writer) { CheckRows(Kind::kWriter, kWriterRows); }

// Failures to open, and what a failed Open leaves behind.
TEST(ArchiveCodesTest, OpenFailures) {
  testsupport::TempDir dir;
  const std::string empty = dir.File("empty");
  testsupport::WriteFile(empty, "");
  const std::string missing = dir.File("missing");
  // The writer creates a file that does not exist, so a missing name alone would not make it fail;
  // a missing directory does.
  const std::string in_missing_dir = dir.File("nodir/file");

  struct Case {
    Kind kind;
    std::string path;
    int code;
  };
  // The readers give 174 only for a path that does not exist. A path that exists but cannot be
  // opened or mapped, such as a directory, gives 178.
  const Case cases[] = {
      {Kind::kMemoryMap, missing, 174},     {Kind::kStream, missing, 174},
      {Kind::kWriter, in_missing_dir, 178}, {Kind::kMemoryMap, empty, 178},  // nothing to map
      {Kind::kMemoryMap, dir.path(), 178},  {Kind::kStream, dir.path(), 178},
      {Kind::kWriter, dir.path(), 178},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(archivetest::KindName(c.kind)) + " " + c.path);
    auto a = archivetest::Make(c.kind);
    EXPECT_EQ(a->Open(c.path.c_str()), c.code);
    EXPECT_FALSE(a->IsFileOpen());
    // A failed Open must leave nothing to close. The null path is then tried on the same object
    // and gives QEL_ERR_OPEN_FAILED, the 178 of the table, for every class.
    EXPECT_EQ(a->Close(), QEL_ERR_NOT_OPEN);
    EXPECT_EQ(a->Open(nullptr), QEL_ERR_OPEN_FAILED);
  }
}

TEST(ArchiveCodesTest, EmptyFileLeavesMemoryMapClosed) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("empty"), "");
  CArchiveFileReadMemoryMap map;
  ASSERT_EQ(map.Open(dir.File("empty").c_str()), QEL_ERR_OPEN_FAILED);
  // Neither variable is set, because the calls below must fail before they store anything; only
  // their codes are compared.
  short s;
  char c;
  EXPECT_TRUE(map.IsEndOfFile());
  EXPECT_EQ(map.ReadShort(&s), QEL_ERR_NOT_OPEN);
  EXPECT_EQ(map.GetLastCharOfFile(&c), QEL_ERR_NOT_OPEN);
  // The pointer is passed by reference and must come back non-null even though no mapping was
  // made, since it is dereferenced next.
  int* state = nullptr;
  map.GetFileMapHandlePtr(state);
  EXPECT_EQ(*state, 0);  // never mapped
}

// An empty file is a valid (empty) stream.
TEST(ArchiveCodesTest, EmptyFileOpensAsStream) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("empty"), "");
  CArchiveFileReadStream stream;
  ASSERT_EQ(stream.Open(dir.File("empty").c_str()), 0);
  EXPECT_TRUE(stream.IsEndOfFile());
  // The end position is the offset of the last byte, so a size of 0 gives -1, the same value as on
  // a stream never opened.
  EXPECT_EQ(stream.GetEndPosition(), -1);
  short s;
  // The same code 2 as for reading past the end of a file with contents.
  EXPECT_EQ(stream.ReadShort(&s), 2);
}

// Permission checks do not apply to root.
TEST(ArchiveCodesTest, PermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: permission checks are bypassed";
  testsupport::TempDir dir;
  const std::string read_only = dir.File("read_only");
  testsupport::WriteFile(read_only, "abc");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  const std::string no_access = dir.File("no_access");
  testsupport::WriteFile(no_access, "abc");
  // The contents are written first, because a file of mode 0 could no longer be opened for
  // writing.
  ASSERT_EQ(chmod(no_access.c_str(), 0), 0);

  struct Case {
    Kind kind;
    std::string path;
  };
  const Case cases[] = {
      {Kind::kMemoryMap, read_only},  // readable, but the mapping needs write access
      {Kind::kMemoryMap, no_access},
      {Kind::kStream, no_access},
      {Kind::kWriter, read_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(archivetest::KindName(c.kind)) + " " + c.path);
    auto a = archivetest::Make(c.kind);
    EXPECT_EQ(a->Open(c.path.c_str()), QEL_ERR_PERMISSION);
    EXPECT_FALSE(a->IsFileOpen());
  }
  // Mode 1 changes only its private mapping: reading the file is enough.
  CArchiveFileReadMemoryMap update;
  // The mode has to be set before Open, which picks the access it asks for by it: in the default
  // mode the same read_only file was refused above.
  update.SetMode(QEL_LOG_FILE_UPDATE_MAPPED);
  ASSERT_EQ(update.Open(read_only.c_str()), 0);
  EXPECT_EQ(update.ByteSwapShort(), 0);
  EXPECT_EQ(update.Close(), 0);
  EXPECT_EQ(update.Open(no_access.c_str()), QEL_ERR_PERMISSION);
  // The swap exchanged the first two bytes, a and b, in the mapping; the file must still hold them
  // in their old order.
  EXPECT_EQ(testsupport::ReadFile(read_only), "abc");
}

}  // namespace
