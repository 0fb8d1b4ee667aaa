// byte_swap_blob and its kind functions: which bytes of a protocol record
// are reversed, which stay, and the refusal of unknown and short records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "loglib/util/result_codes.h"
#include "tests/tool/merge_fixtures.h"
#include "tool/mergelogs.h"

namespace {

using mergetest::Blob;
using mergetest::FieldsOfKind;
using mergetest::FixedSizeOfKind;
using mergetest::HostOrder;
using mergetest::Opposite;

// Exactly the given bytes in a heap block of their size, so that
// AddressSanitizer reports any access past them.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string& bytes)
      : size_(bytes.size()), data_(new char[bytes.size() == 0 ? 1 : bytes.size()]) {
    std::memcpy(data_.get(), bytes.data(), size_);
  }
  char* data() const { return data_.get(); }
  int size() const { return static_cast<int>(size_); }
  std::string str() const { return std::string(data_.get(), size_); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(ByteSwapBlobTest, CmdStr1ExampleReversesValueAAndValueBOnly) {
  std::string record(24, '\0');
  const char head[] = {21, 28, 7, 4};
  std::memcpy(&record[0], head, 4);
  const char value_a[] = {0x00, 0x00, 0x01, 0x02};
  const char value_b[] = {0x03, 0x04};
  std::memcpy(&record[4], value_a, 4);
  std::memcpy(&record[8], value_b, 2);
  record += "tail";
  ExactBuffer blob(record);
  ASSERT_EQ(byte_swap_blob(blob.data(), blob.size()), 0);

  std::string expected = record;
  const char swapped_a[] = {0x02, 0x01, 0x00, 0x00};
  const char swapped_b[] = {0x04, 0x03};
  std::memcpy(&expected[4], swapped_a, 4);
  std::memcpy(&expected[8], swapped_b, 2);
  EXPECT_EQ(Hex(blob.str()), Hex(expected));
}

// Every kind: the record encoded in one order becomes exactly the record
// encoded in the other, tail and single bytes included; twice restores it.
// Also at an odd address, which the kind functions must cope with.
TEST(ByteSwapBlobTest, EveryKindConvertsExactlyItsFixedPartFields) {
  struct Case {
    unsigned char code;
    int kind;
  };
  const Case cases[] = {
      {21, 1}, {133, 1}, {134, 1}, {0, 2},  {22, 2}, {132, 2}, {28, 3},
      {78, 3}, {85, 3},  {20, 4},  {43, 4}, {44, 4}, {33, 5},  {35, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    const Blob blob(c.code, c.kind, "tail text");
    const std::string in = blob.Encode(HostOrder());
    const std::string out = blob.Encode(Opposite(HostOrder()));
    ASSERT_NE(in, out);

    ExactBuffer buffer(in);
    ASSERT_EQ(byte_swap_blob(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(Hex(buffer.str()), Hex(out));
    ASSERT_EQ(byte_swap_blob(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(Hex(buffer.str()), Hex(in));

    std::string unaligned = "x" + in;
    ASSERT_EQ(byte_swap_blob(&unaligned[1], static_cast<int>(in.size())), 0);
    EXPECT_EQ(Hex(unaligned), Hex("x" + out));
  }
}

TEST(ByteSwapBlobTest, UserRecordExchangesBytes28And29AndLeavesThePadding) {
  std::string record = Blob(43, 4, "bob").Encode(HostOrder());
  const std::string before = record;
  byte_swap_user_str(&record[0]);
  EXPECT_EQ(record[28], before[29]);
  EXPECT_EQ(record[29], before[28]);
  EXPECT_EQ(record[30], before[30]);
  EXPECT_EQ(record[31], before[31]);
  EXPECT_EQ(record.substr(32), "bob");
}

// The kind functions touch exactly their fixed part (the bytes after it
// belong to the tail or to the next record).
TEST(ByteSwapBlobTest, KindFunctionsStayInsideTheirFixedPart) {
  struct Case {
    void (*swap)(char*);
    int kind;
  };
  const Case cases[] = {
      {byte_swap_cmd_str_1, 1}, {byte_swap_cmd_str_2, 2}, {byte_swap_cmd_str_3, 3},
      {byte_swap_user_str, 4},  {byte_swap_env_str, 5},   {byte_swap_script_str, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // Exactly the fixed part, in a block of its size: a function that
    // reaches past it is reported by AddressSanitizer.
    const std::string fixed = Blob(1, c.kind).Encode(HostOrder());
    ASSERT_EQ(static_cast<int>(fixed.size()), FixedSizeOfKind(c.kind));
    ExactBuffer buffer(fixed);
    c.swap(buffer.data());
    EXPECT_EQ(Hex(buffer.str()), Hex(Blob(1, c.kind).Encode(Opposite(HostOrder()))));
  }
}

TEST(ByteSwapBlobTest, ValueSwapsReverseTheBytes) {
  EXPECT_EQ(byte_swap_4(0x00000102u), 0x02010000u);
  EXPECT_EQ(byte_swap_4(0xA1B2C3D4u), 0xD4C3B2A1u);
  EXPECT_EQ(byte_swap_2(0x0304u), 0x0403u);
  EXPECT_EQ(byte_swap_2(0xFF00u), 0x00FFu);
}

TEST(ByteSwapBlobTest, NoBlobIsIgnored) {
  EXPECT_EQ(byte_swap_blob(nullptr, 0), 0);
  char untouched = 5;  // a reserved code, but the size says there is no BLOB
  EXPECT_EQ(byte_swap_blob(&untouched, 0), 0);
  EXPECT_EQ(untouched, 5);
}

// A BLOB that ends before its kind's fixed part is damaged: nothing is
// converted, nothing past it is touched (ExactBuffer), and 207 is returned.
TEST(ByteSwapBlobTest, BlobShorterThanItsFixedPartIsRefusedUntouched) {
  struct Case {
    unsigned char code;
    int kind;
  };
  const Case cases[] = {{21, 1}, {0, 2}, {85, 3}, {43, 4}, {33, 5}, {35, 6}};
  for (const Case& c : cases) {
    for (int cut : {1, FixedSizeOfKind(c.kind) - 1}) {
      SCOPED_TRACE("code " + std::to_string(c.code) + " cut to " + std::to_string(cut));
      const std::string in = Blob(c.code, c.kind).Encode(HostOrder()).substr(0, cut);
      ExactBuffer buffer(in);
      EXPECT_EQ(byte_swap_blob(buffer.data(), buffer.size()), QEL_ERR_DAMAGED_RECORD);
      EXPECT_EQ(buffer.str(), in);
    }
  }
}

// The fatal message goes to standard output: the child sends its standard
// output to where the death test listens and discards its standard error.
void SwapWithOnlyStdoutVisible(unsigned char code) {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDERR_FILENO);
  std::string record(40, '\0');
  record[0] = static_cast<char>(code);
  byte_swap_blob(&record[0], static_cast<int>(record.size()));
  std::exit(0);  // not reached when the code is refused
}

TEST(ByteSwapBlobDeathTest, CodeWithoutStructureKindIsFatalOnStandardOutput) {
  EXPECT_EXIT(SwapWithOnlyStdoutVisible(5), ::testing::ExitedWithCode(1),
              "^Unknown record type \x05\\(5\\)\n$");
  EXPECT_EXIT(SwapWithOnlyStdoutVisible(1), ::testing::ExitedWithCode(1),
              "^Unknown record type \x01\\(1\\)\n$");
  EXPECT_EXIT(SwapWithOnlyStdoutVisible(19), ::testing::ExitedWithCode(1),
              "^Unknown record type \x13\\(19\\)\n$");
  EXPECT_EXIT(SwapWithOnlyStdoutVisible(135), ::testing::ExitedWithCode(1),
              "^Unknown record type \x87\\(135\\)\n$");
  EXPECT_EXIT(SwapWithOnlyStdoutVisible(200), ::testing::ExitedWithCode(1),
              "^Unknown record type \xc8\\(200\\)\n$");
}

}  // namespace
