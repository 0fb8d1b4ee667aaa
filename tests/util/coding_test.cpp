/*
 * Checks the integer coding helpers against fixed byte patterns: big-endian storage, sign
 * extension, truncation to the low bits, reversal in place and the probe for the host's byte
 * order.
 */
#include "loglib/util/coding.h"

#include <gtest/gtest.h>

namespace {

TEST(CodingTest, RecordIntegersAreMostSignificantByteFirst) {
  char buf[4];
  coding::EncodeBig32(buf, 0x01020304u);
  EXPECT_EQ(0x01, buf[0]);
  EXPECT_EQ(0x04, buf[3]);
  EXPECT_EQ(0x01020304u, coding::DecodeBig32(buf));
  coding::EncodeBig16(buf, 0xA1B2u);
  EXPECT_EQ(static_cast<char>(0xA1), buf[0]);
  EXPECT_EQ(0xA1B2u, coding::DecodeBig16(buf));
}

TEST(CodingTest, SignExtensionAndLowBits) {
  struct Case {
    const char bytes[4];
    long as_long;
    short as_short;
  };
  // DecodeShort reads just the first two bytes of each row: FF FE gives -2, while all four bytes
  // FF FE FF FE give -65538.
  const Case cases[] = {
      {{'\xFF', '\xFE', '\xFF', '\xFE'}, -65538, -2},
      {{'\x7F', '\xFF', '\xFF', '\xFF'}, 2147483647L, 32767},
      {{'\x80', '\x00', '\x00', '\x00'}, -2147483648L, -32768},
      {{'\x00', '\x00', '\x00', '\x00'}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.as_long, coding::DecodeLong(c.bytes));
    EXPECT_EQ(c.as_short, coding::DecodeShort(c.bytes));
    char out[4];
    coding::EncodeLong(out, c.as_long);
    EXPECT_EQ(0, std::memcmp(out, c.bytes, 4));
  }
  char out[2];
  coding::EncodeShort(out, 70000);  // keeps the low 16 bits: 0x1170 = 4464
  EXPECT_EQ(4464, coding::DecodeShort(out));
}

TEST(CodingTest, ReversalIsAnInvolutionAtAnyAlignment) {
  char buf[7] = {0, 1, 2, 3, 4, 5, 6};
  coding::ReverseInPlace32(buf + 1);
  EXPECT_EQ(4, buf[1]);
  EXPECT_EQ(1, buf[4]);
  coding::ReverseInPlace32(buf + 1);
  coding::ReverseInPlace16(buf + 5);
  // Bytes 1 to 4 were reversed twice and are back in order, bytes 5 and 6 once; byte 0 shows that
  // nothing before the pointer is touched.
  const char expected[7] = {0, 1, 2, 3, 4, 6, 5};
  EXPECT_EQ(0, std::memcmp(buf, expected, 7));
}

TEST(CodingTest, HostOrderMatchesProbe) {
  char buf[2];
  coding::StoreHost16(buf, 1);
  // A 1 stored most significant byte first leaves 0 in the first byte.
  EXPECT_EQ(coding::HostIsBigEndian(), buf[0] == 0);
  EXPECT_EQ(coding::HostIsBigEndian() ? coding::DecodeBig16(buf) : coding::DecodeLittle16(buf), 1u);
}

}  // namespace
