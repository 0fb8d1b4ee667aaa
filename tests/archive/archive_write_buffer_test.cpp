// The writer's write-behind window must be invisible: whatever mix of writes,
// moves and reads-back the log file makes, the file ends up byte for byte as
// an unbuffered writer would leave it, and every failed transfer is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "loglib/archive/archive_file_write.h"
#include "tests/support/temp_dir.h"

namespace {

// The file as an unbuffered writer leaves it: bytes at offsets, a gap filled
// with zeros, reads that fail past the end.
class FileModel {
 public:
  explicit FileModel(std::string initial) : bytes_(std::move(initial)) {}
  void Write(long at, const std::string& data) {
    // Writing past the end first extends the file with zeros: a 10-byte file and a 10-byte write
    // at 30 give 40 bytes, with zeros from 10 to 29. The offset must not be negative, as the sum
    // is unsigned.
    if (bytes_.size() < at + data.size()) bytes_.resize(at + data.size(), '\0');
    bytes_.replace(static_cast<std::size_t>(at), data.size(), data);
  }
  bool Read(long at, std::size_t n, std::string* out) const {
    // All or nothing: 4 bytes at offset 8 of a 10-byte file would need 12, so the read fails and
    // out is untouched.
    if (at + n > bytes_.size()) return false;
    *out = bytes_.substr(static_cast<std::size_t>(at), n);
    return true;
  }
  long size() const { return static_cast<long>(bytes_.size()); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A small deterministic generator, so a failing sequence can be replayed.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  // Returns a value from 0 to bound - 1; bound must not be 0. The state wraps modulo 2^32, and the
  // shift drops the low bits, which repeat with short periods in such a generator.
  uint32_t Next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

// Bytes depend on both index and salt, so data that ends up shifted or left over from another
// write shows. With salt 1 they begin 1, 32, 63.
std::string Pattern(std::size_t n, uint32_t salt) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + salt) & 0xFF);
  return s;
}

struct Step {
  // kAppend: written in place where ReserveAppend gives room, else by Write.
  enum Kind { kWrite, kAppend, kWriteShort, kWriteLong, kReadShort, kReadLong, kEnd } kind;
  long at;
  std::size_t size;  // kWrite and kAppend only
};

// Runs the steps against the writer and the model, checking every result.
void RunAndCompare(const std::vector<Step>& steps, const std::string& initial) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  if (!initial.empty()) testsupport::WriteFile(path, initial);
  FileModel model(initial);
  CArchiveFileWrite writer;
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  uint32_t salt = 1;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    // Each step sets its own position, because the one before left it elsewhere. The target may
    // lie past the end, which is how gaps arise.
    ASSERT_EQ(writer.ChangePositionFromBeginPos(step.at), 0);
    std::string expected;
    switch (step.kind) {
      case Step::kWrite: {
        const std::string data = Pattern(step.size, salt++);
        ASSERT_EQ(writer.Write(data.data(), static_cast<int>(data.size())), 0);
        model.Write(step.at, data);
        EXPECT_EQ(writer.GetCurrentPosition(), step.at + static_cast<long>(step.size));
        break;
      }
      case Step::kAppend: {
        const std::string data = Pattern(step.size, salt++);
        int rc = -1;
        // A null result with rc 0 is no error: the record cannot be placed in the window, and
        // Write has to take it. When room is given, the bytes are filled in first and CommitAppend
        // then moves the position past them.
        char* room = writer.ReserveAppend(data.size(), &rc);
        ASSERT_EQ(rc, 0);
        if (room != nullptr) {
          std::copy(data.begin(), data.end(), room);
          writer.CommitAppend(data.size());
        } else {
          ASSERT_EQ(writer.Write(data.data(), static_cast<int>(data.size())), 0);
        }
        model.Write(step.at, data);
        EXPECT_EQ(writer.GetCurrentPosition(), step.at + static_cast<long>(step.size));
        break;
      }
      case Step::kWriteShort: {
        short value = static_cast<short>(0x0102 + salt++);
        ASSERT_EQ(writer.WriteShort(&value), 0);
        // Expected in the file high byte first, whatever the byte order of the machine.
        model.Write(step.at, {static_cast<char>(value >> 8), static_cast<char>(value)});
        break;
      }
      case Step::kWriteLong: {
        // Negative values exercise the sign bits. Salt 1 gives -1000003, whose low 32 bits are
        // FFF0BDBD, stored as FF F0 BD BD.
        long value = -static_cast<long>(salt++) * 1000003;
        ASSERT_EQ(writer.WriteLong(&value), 0);
        const uint32_t bits = static_cast<uint32_t>(value);
        model.Write(step.at, {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                              static_cast<char>(bits >> 8), static_cast<char>(bits)});
        break;
      }
      case Step::kReadShort: {
        short value = 0;
        // The model decides whether the bytes exist. A read only partly inside the file must fail
        // with 2, like one wholly past it.
        const bool present = model.Read(step.at, 2, &expected);
        ASSERT_EQ(writer.ReadShort(&value), present ? 0 : 2);
        if (present) {
          EXPECT_EQ(static_cast<uint16_t>(value),
                    static_cast<uint16_t>((static_cast<unsigned char>(expected[0]) << 8) |
                                          static_cast<unsigned char>(expected[1])));
        }
        break;
      }
      case Step::kReadLong: {
        long value = 0;
        const bool present = model.Read(step.at, 4, &expected);
        ASSERT_EQ(writer.ReadLong(&value), present ? 0 : 2);
        if (present) {
          uint32_t bits = 0;
          // The cast to unsigned char keeps a byte of 0x80 or more from sign-extending over the
          // bytes already gathered.
          for (char c : expected) bits = (bits << 8) | static_cast<unsigned char>(c);
          // The four bytes become a signed 32-bit value before widening: FF FF FF FE reads as -2.
          EXPECT_EQ(value, static_cast<long>(static_cast<int32_t>(bits)));
        }
        break;
      }
      case Step::kEnd:
        EXPECT_EQ(writer.GetEndPosition(), model.size());
        EXPECT_EQ(writer.GetCurrentPosition(), step.at);  // measuring does not move
        break;
    }
  }
  // Close writes the terminator at the current position, so go to the end first; otherwise it
  // would overwrite a byte.
  const long end = model.size();
  ASSERT_EQ(writer.ChangePositionFromBeginPos(end), 0);
  ASSERT_EQ(writer.Close(), 0);
  model.Write(end, "\xFF");
  EXPECT_EQ(testsupport::ReadFile(path), model.bytes());
}

// The case offsets are built from the window size, so they stay at its edges if the size changes.
constexpr long kWin = static_cast<long>(kWriteBufferSize);

TEST(WriteBufferTest, FileMatchesAnUnbufferedWriter) {
  using S = Step;
  // In the straddling case the second write begins at kWin - 2, so the patch at kWin - 4 covers
  // two bytes of the first write and two of the second. In the gap case offsets 10 to 29 are never
  // written and must read as zeros.
  const struct {
    const char* name;
    std::string initial;
    std::vector<Step> steps;
  } cases[] = {
      {"a record patched in place",
       "",
       {{S::kWrite, 0, 52},
        {S::kWriteShort, 0, 0},
        {S::kWriteLong, 14, 0},
        {S::kReadShort, 20, 0},
        {S::kWrite, 52, 100},
        {S::kEnd, 152, 0}}},
      {"patch of a record already handed to the file",
       "",
       {{S::kWrite, 0, 100},
        {S::kWrite, 100, kWin - 50},
        {S::kWrite, kWin + 50, 200},
        {S::kWriteLong, 10, 0},
        {S::kReadShort, 10, 0},
        {S::kReadLong, kWin + 60, 0},
        {S::kWrite, kWin + 250, 10},
        {S::kEnd, 0, 0}}},
      {"a patch straddling the start of the window",
       "",
       {{S::kWrite, 0, kWin - 2},
        {S::kWrite, kWin - 2, 10},
        {S::kWriteLong, kWin - 4, 0},
        {S::kReadLong, kWin - 4, 0},
        {S::kEnd, 0, 0}}},
      {"a read partly in the window, partly in the file",
       "",
       {{S::kWrite, 0, kWin - 1}, {S::kWrite, kWin - 1, 8}, {S::kReadLong, kWin - 3, 0}}},
      {"reads past the end fail",
       "",
       {{S::kWrite, 0, 10}, {S::kReadLong, 8, 0}, {S::kReadShort, 10, 0}, {S::kWrite, 10, 3}}},
      {"a write leaving a gap",
       "",
       {{S::kWrite, 0, 10}, {S::kWrite, 30, 10}, {S::kEnd, 5, 0}, {S::kReadShort, 12, 0}}},
      {"writes of the window's size and more bypass it",
       "",
       {{S::kWrite, 0, 20},
        {S::kWrite, 20, kWin},
        {S::kWriteShort, 4, 0},
        {S::kWrite, kWin + 20, 2 * kWin + 3},
        {S::kReadLong, kWin, 0},
        {S::kEnd, 1, 0}}},
      {"records written in place: appended, inside the window, past it, before it, too large",
       "",
       {{S::kAppend, 0, 52},
        {S::kAppend, 52, 60},
        {S::kAppend, 20, 10},
        {S::kAppend, 112, kWin - 112},
        {S::kAppend, kWin, 30},
        {S::kAppend, kWin + 100, 20},
        {S::kAppend, 40, 8},
        {S::kAppend, kWin + 120, kWin},
        {S::kReadLong, kWin + 104, 0},
        {S::kEnd, 0, 0}}},
      {"an existing longer file is overwritten, not truncated",
       std::string(3 * kWin, 'z'),
       {{S::kEnd, 0, 0},
        {S::kWrite, 0, 40},
        {S::kReadLong, 38, 0},
        {S::kWriteLong, 2 * kWin, 0},
        {S::kEnd, 40, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunAndCompare(c.steps, c.initial);
  }
}

// Record-like traffic: appends of varied sizes (written or in place) with patches of recent and
// long-past records in between, as the log file makes them.
TEST(WriteBufferTest, RandomTrafficMatchesAnUnbufferedWriter) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Lcg random(seed);
    std::vector<Step> steps;
    std::vector<long> records;
    long end = 0;
    for (int i = 0; i < 3000; ++i) {
      // 0 to 4 append, 5 to 8 revisit one of the last four records, and 9 may go back to any
      // record. With no record yet, an append is the only choice.
      const uint32_t choice = random.Next(10);
      if (choice < 5 || records.empty()) {
        // At least 52 bytes, and at most 451, or 30051 with seed 4. The patches below rely on the
        // lower limit: the furthest begins at 2 + 39 and needs up to 4 bytes, so it ends at offset
        // 44, inside the record.
        const std::size_t size = 52 + random.Next(seed == 4 ? 30000 : 400);
        records.push_back(end);
        steps.push_back({choice % 2 == 0 ? Step::kWrite : Step::kAppend, end, size});
        end += static_cast<long>(size);
      } else {
        // Counts back from the newest record. The minimum keeps the index from dropping below 0:
        // with two records the draw is 0 or 1, giving index 1 or 0.
        const long record =
            records[records.size() - 1 -
                    random.Next(std::min<uint32_t>(static_cast<uint32_t>(records.size()),
                                                   choice == 9 ? 5000u : 4u))];
        const Step::Kind kinds[] = {Step::kWriteShort, Step::kWriteLong, Step::kReadShort,
                                    Step::kReadLong, Step::kEnd};
        // Items in braces are evaluated from left to right, so the kind is drawn before the offset
        // and a seed yields the same steps each time.
        steps.push_back({kinds[random.Next(5)], record + 2 + random.Next(40), 0});
      }
    }
    RunAndCompare(steps, "");
  }
}

// /dev/full takes every write into the window and refuses the flush.
TEST(WriteBufferTest, FailuresAreReported) {
  const struct {
    const char* name;
    bool fill_window;  // make the window spill during the writes
    int expected_write;
  } cases[] = {
      {"buffered writes, failing at Close", false, 0},
      {"a window that spills fails the write that spills it", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CArchiveFileWrite writer;
    ASSERT_EQ(writer.Open("/dev/full"), 0);
    const std::string chunk(1000, 'c');
    int result = 0;
    // The rounded-down quotient plus one exceeds the window: a size of 4096 would give 5 chunks,
    // 5000 bytes. The other case writes three chunks, which are to stay buffered.
    const int chunks = c.fill_window ? static_cast<int>(kWriteBufferSize / 1000) + 1 : 3;
    for (int i = 0; i < chunks && result == 0; ++i) {
      result = writer.Write(chunk.data(), 1000);
    }
    EXPECT_EQ(result, c.expected_write);
    // Writes after a failure may succeed into the window again, but the file
    // stays incomplete: Close reports it.
    EXPECT_EQ(writer.Write("x", 1), 0);
    EXPECT_EQ(writer.Close(), 2);
    EXPECT_FALSE(writer.IsFileOpen());
  }
}

// A patch of bytes already handed to a failing file fails at once.
TEST(WriteBufferTest, PatchOutsideTheWindowFailsAtOnce) {
  testsupport::TempDir dir;
  CArchiveFileWrite writer;
  ASSERT_EQ(writer.Open("/dev/full"), 0);
  // Puts the four bytes in a window far from offset 10, so the patch there has to go through the
  // file.
  ASSERT_EQ(writer.ChangePositionFromBeginPos(5 * kWin), 0);
  ASSERT_EQ(writer.Write("abcd", 4), 0);
  ASSERT_EQ(writer.ChangePositionFromBeginPos(10), 0);
  long value = 7;
  EXPECT_EQ(writer.WriteLong(&value), QEL_ERR_SHORT_TRANSFER);
  EXPECT_EQ(writer.Close(), 2);
}

TEST(WriteBufferTest, PositionMoves) {
  testsupport::TempDir dir;
  const std::string path = dir.File("log");
  CArchiveFileWrite writer;
  // Before Open, moves are refused and both position queries give -1.
  EXPECT_EQ(writer.ChangePositionFromBeginPos(0), QEL_ERR_NOT_OPEN);
  EXPECT_EQ(writer.GetCurrentPosition(), -1);
  EXPECT_EQ(writer.GetEndPosition(), -1);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.Write("abcdef", 6), 0);
  EXPECT_EQ(writer.ChangePositionFromBeginPos(-1), QEL_ERR_SHORT_TRANSFER);
  EXPECT_EQ(writer.ChangePositionFromCurrentPos(-7), QEL_ERR_SHORT_TRANSFER);
  EXPECT_EQ(writer.GetCurrentPosition(), 6);  // a refused move leaves it
  EXPECT_EQ(writer.ChangePositionFromCurrentPos(-6), 0);
  EXPECT_EQ(writer.GetCurrentOffset(), 0);
  EXPECT_EQ(writer.SetCurrentPos(4), 0);
  // 4 + LONG_MAX does not fit in a long; the move is refused and the position stays.
  EXPECT_EQ(writer.ChangePositionFromCurrentPos(LONG_MAX), QEL_ERR_SHORT_TRANSFER);
  EXPECT_EQ(writer.GetCurrentPosition(), 4);
  // Back to the end, or the terminator would replace the e at offset 4.
  ASSERT_EQ(writer.SetCurrentPos(6), 0);
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "abcdef\xFF");
}

}  // namespace
