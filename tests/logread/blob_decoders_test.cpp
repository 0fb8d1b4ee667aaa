// The decoders of the sequential reader on protocol records built by the
// tests' own encoder, each handed over in a heap block of exactly its size so
// that the sanitizers report any read past the BLOB.
#include "logread/blob_decoders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "loglib/util/result_codes.h"
#include "tests/blob/blob_record_encoder.h"
#include "tests/logread/logread_test_util.h"

namespace {

using blobtest::ExactBuffer;
using blobtest::Record;
using logreadtest::ReaderSnapshot;
using logreadtest::ReplaceText;
using logreadtest::TextOf;

constexpr int32_t kMarker = 0x77777777;  // an earlier record's value

class BlobDecodersTest : public ::testing::Test {
 protected:
  void SetUp() override { logreadtest::ResetReaderState(); }
  void TearDown() override { logreadtest::ResetReaderState(); }

  // Makes the first `size` bytes of `bytes` (all when size < 0) the current
  // BLOB, its first byte the current code, and runs process_blob. The
  // current BLOB is cleared again afterwards, as a step does.
  static unsigned short Decode(const std::string& bytes, int size = -1) {
    const ExactBuffer blob(bytes, size < 0 ? bytes.size() : static_cast<size_t>(size));
    pcur_blob = blob.data();
    cur_blob_size = blob.size();
    cur_code = static_cast<unsigned char>(bytes[0]);
    const unsigned short result = process_blob();
    pcur_blob = nullptr;
    cur_blob_size = 0;
    return result;
  }

  // rec_cmd as an earlier record left it: every value kMarker's bytes, both
  // texts set.
  static void FillEarlierCommand() {
    std::memset(&rec_cmd, 0x77, 52);
    ReplaceText(&rec_cmd.text_1, "old1");
    ReplaceText(&rec_cmd.text_2, "old2");
  }
};

// A command record of `kind` with a distinct value in every field.
Record Command(unsigned char code, int kind, const std::string& tail) {
  Record r = blobtest::Command(code, kind, 7);
  r.U8(2, 0xAB).I32(4, -70000).U16(8, 65535).U16(10, 40000).I32(12, 100).I32(16, 20).I32(20, -5);
  if (kind >= 2) r.I32(24, 0x01020304);
  if (kind == 3) r.I32(28, -1).I32(32, INT32_MAX).I32(36, INT32_MIN);
  r.Tail(tail);
  return r;
}

// Each command kind fills its own fields and texts; the fields and texts of
// the larger kinds keep the earlier record's values.
TEST_F(BlobDecodersTest, CommandRecordsFillTheCommonRecord) {
  const std::string long_id(227, 'i');  // length 255: the length byte is unsigned
  const struct {
    const char* name;
    std::string bytes;
    int blob_size;  // -1: the record's size
    int kind;
    const char* text_1;
    const char* text_2;
  } kCases[] = {
      {"kind 1 with ID", Command(58, 1, "cmd-id").Bytes(), -1, 1, "cmd-id", "old2"},
      {"kind 1 of length 24", Command(21, 1, "").Bytes(), -1, 1, "", "old2"},
      {"kind 1 in a larger BLOB", Command(58, 1, "ab").Bytes() + std::string(14, 'z'), -1, 1, "ab",
       "old2"},
      {"kind 2", Command(86, 2, "snd").Bytes(), -1, 2, "snd", "old2"},
      {"kind 2 of length 255", Command(86, 2, long_id).Bytes(), -1, 2, long_id.c_str(), "old2"},
      {"code 0, ID and name", Command(0, 2, std::string("abc\0defgh", 9)).Bytes(), -1, 2, "abc",
       "defgh"},
      {"code 0, both empty", Command(0, 2, std::string(1, '\0')).Bytes(), -1, 2, "", ""},
      {"kind 3", Command(78, 3, "http").Bytes(), -1, 3, "http", "old2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FillEarlierCommand();
    ASSERT_EQ(Decode(c.bytes, c.blob_size), 0);
    ASSERT_EQ(prec_cmd, &rec_cmd);
    EXPECT_EQ(rec_cmd.code, static_cast<unsigned char>(c.bytes[0]));
    EXPECT_EQ(rec_cmd.length, static_cast<unsigned char>(c.bytes[1]));
    EXPECT_EQ(rec_cmd.aux_byte, 0xAB);
    EXPECT_EQ(rec_cmd.protocol, 7);
    EXPECT_EQ(rec_cmd.value_a, -70000);
    EXPECT_EQ(rec_cmd.value_b, 65535);
    EXPECT_EQ(rec_cmd.value_c, 40000);
    EXPECT_EQ(rec_cmd.data_offset, 100);
    EXPECT_EQ(rec_cmd.data_length, 20);
    EXPECT_EQ(rec_cmd.value_d, -5);
    EXPECT_EQ(rec_cmd.protocol_16, 7);
    EXPECT_EQ(rec_cmd.protocol_16b, 7);
    EXPECT_EQ(rec_cmd.value_a_16, static_cast<int16_t>(-70000 & 0xFFFF));
    EXPECT_EQ(rec_cmd.value_b_16, 65535);
    EXPECT_EQ(rec_cmd.value_e, c.kind >= 2 ? 0x01020304 : kMarker);
    EXPECT_EQ(rec_cmd.value_f, c.kind == 3 ? -1 : kMarker);
    EXPECT_EQ(rec_cmd.value_g, c.kind == 3 ? INT32_MAX : kMarker);
    EXPECT_EQ(rec_cmd.value_h, c.kind == 3 ? INT32_MIN : kMarker);
    EXPECT_EQ(rec_cmd.value_h_2, c.kind == 3 ? INT32_MIN : kMarker);
    EXPECT_EQ(TextOf(rec_cmd.text_1), std::string(c.text_1));
    EXPECT_EQ(TextOf(rec_cmd.text_2), std::string(c.text_2));
  }
}

// User records: the fixed part byte for byte but value_e + 1 (wrapping), the
// name; the device name is released; only the second of two names stays.
TEST_F(BlobDecodersTest, UserRecords) {
  ReplaceText(&pdev_name, "tty0");
  const std::string first = Record(43, 32)
                                .U8(2, 0x5A)
                                .U8(3, 5)
                                .I32(4, -1)
                                .I32(8, 2)
                                .I32(12, 3)
                                .I32(16, 4)
                                .I32(20, INT32_MAX)
                                .I32(24, 123456)
                                .I16(28, -7)
                                .U8(30, 0x7E)
                                .U8(31, 0x7F)
                                .Tail("alice")
                                .Bytes();
  ASSERT_EQ(Decode(first), 0);
  ASSERT_EQ(prec_user, &rec_user);
  EXPECT_EQ(std::memcmp(&rec_user, first.data(), 20), 0);
  EXPECT_EQ(rec_user.value_e, INT32_MIN);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&rec_user) + 24, first.data() + 24, 8), 0);
  EXPECT_EQ(rec_user.user_data_offset, 123456);
  EXPECT_EQ(rec_user.value_f, -7);
  EXPECT_EQ(TextOf(puser_name), "alice");
  EXPECT_EQ(pdev_name, nullptr);

  const std::string second = Record(44, 32).I32(20, 41).U8(3, 3).Tail("bob").Bytes();
  ASSERT_EQ(Decode(second), 0);
  EXPECT_EQ(rec_user.code, 44);
  EXPECT_EQ(rec_user.value_e, 42);
  EXPECT_EQ(TextOf(puser_name), "bob");

  ASSERT_EQ(Decode(Record(20, 32).Bytes()), 0);  // name_length 0
  EXPECT_EQ(TextOf(puser_name), "");
}

// Environment and script records: the fixed part byte for byte; the text
// tail of an environment record is not read; a nameless script keeps the
// earlier name.
TEST_F(BlobDecodersTest, EnvironmentAndScriptRecords) {
  const std::string think_dist = Record(33, 8).U8(2, 100).U8(3, 9).I32(4, 2).Bytes();
  ASSERT_EQ(Decode(think_dist), 0);
  ASSERT_EQ(penv, &env);
  EXPECT_EQ(std::memcmp(&env, think_dist.data(), 8), 0);
  EXPECT_EQ(env.variable, 100);
  EXPECT_EQ(env.value, 2);
  ASSERT_EQ(Decode(Record(33, 8).U8(2, 83).I32(4, -3).Tail("stack-text").Bytes()), 0);
  EXPECT_EQ(env.variable, 83);
  EXPECT_EQ(env.length, 18);
  EXPECT_EQ(env.value, -3);

  const std::string named =
      Record(35, 12).U8(2, 1).U8(3, 2).I32(4, 10).I32(8, -11).Tail("main.s").Bytes();
  ASSERT_EQ(Decode(named), 0);
  ASSERT_EQ(prec_script, &rec_script);
  EXPECT_EQ(std::memcmp(&rec_script, named.data(), 12), 0);
  EXPECT_EQ(TextOf(pscript_name), "main.s");
  const std::string nameless = Record(35, 12).I32(4, 20).I32(8, 21).Bytes();
  ASSERT_EQ(Decode(nameless), 0);
  EXPECT_EQ(std::memcmp(&rec_script, nameless.data(), 12), 0);
  EXPECT_EQ(TextOf(pscript_name), "main.s");
}

// Codes without structure kind: 255, nothing decoded.
TEST_F(BlobDecodersTest, CodesWithoutKindAreUnknown) {
  ASSERT_EQ(Decode(Command(58, 1, "x").Bytes()), 0);
  const ReaderSnapshot before = ReaderSnapshot::Take();
  for (const int code : {1, 10, 19, 135, 200, 255}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Decode(Command(static_cast<unsigned char>(code), 3, "tail").Bytes()), 255);
    EXPECT_EQ(Decode(std::string(1, static_cast<char>(code))), 255);
    EXPECT_TRUE(ReaderSnapshot::Take() == before);
  }
}

// Records that do not fit their BLOB are refused with 207 before anything
// changes; no byte outside the BLOB is read.
TEST_F(BlobDecodersTest, DamagedRecordsAreRefused) {
  const std::string cmd1 = Command(58, 1, "abcdef").Bytes();                 // 30 bytes
  const std::string cmd2 = Command(86, 2, "abc").Bytes();                    // 31
  const std::string cmd3 = Command(78, 3, "abc").Bytes();                    // 43
  const std::string user = Record(43, 32).U8(3, 5).Tail("alice").Bytes();    // 37
  const std::string env_bytes = Record(33, 8).U8(2, 83).Tail("ab").Bytes();  // 10
  const std::string script = Record(35, 12).Tail("s.s").Bytes();             // 15
  const struct {
    const char* name;
    std::string bytes;
    int blob_size;
  } kCases[] = {
      {"empty BLOB", cmd1, 0},
      {"kind 1, BLOB inside the fixed part", cmd1, 23},
      {"kind 1, BLOB cut in the tail", cmd1, 29},
      {"kind 1, length 0", Command(58, 1, "abcdef").Length(0).Bytes(), -1},
      {"kind 1, length inside the fixed part", Command(58, 1, "abcdef").Length(23).Bytes(), -1},
      {"kind 1, length past the BLOB", Command(58, 1, "abcdef").Length(31).Bytes(), -1},
      {"kind 2, BLOB inside the fixed part", cmd2, 27},
      {"kind 2, length inside the fixed part", Command(86, 2, "abc").Length(27).Bytes(), -1},
      {"kind 2, length 255 in 31 bytes", Command(86, 2, "abc").Length(255).Bytes(), -1},
      {"kind 3, BLOB inside the fixed part", cmd3, 39},
      {"kind 3, length inside the fixed part", Command(78, 3, "abc").Length(39).Bytes(), -1},
      {"kind 3, length past the BLOB", Command(78, 3, "abc").Length(44).Bytes(), -1},
      {"code 0 without terminator", Command(0, 2, "abcdefg").Bytes(), -1},
      {"code 0, empty tail", Command(0, 2, "").Bytes(), -1},
      {"code 0, terminator only behind the record",
       Command(0, 2, std::string("abc\0", 4)).Length(31).Bytes(), -1},
      {"user, BLOB inside the fixed part", user, 31},
      {"user, name past the BLOB", user, 36},
      {"user, length inside the fixed part",
       Record(43, 32).U8(3, 5).Tail("alice").Length(31).Bytes(), -1},
      {"user, name past the record", Record(43, 32).U8(3, 5).Tail("alice").Length(36).Bytes(), -1},
      {"user, name_length 255", Record(43, 32).U8(3, 255).Tail("alice").Bytes(), -1},
      {"user, length past the BLOB", Record(43, 32).U8(3, 5).Tail("alice").Length(38).Bytes(), -1},
      {"environment, BLOB inside the fixed part", env_bytes, 7},
      {"environment, length inside the fixed part", Record(33, 8).Length(7).Bytes(), -1},
      {"environment, length past the BLOB", env_bytes, 9},
      {"script, BLOB inside the fixed part", script, 11},
      {"script, length inside the fixed part", Record(35, 12).Tail("s.s").Length(11).Bytes(), -1},
      {"script, name past the BLOB", script, 14},
  };
  // Earlier records of every kind, which a refusal must leave as they are.
  ASSERT_EQ(Decode(Command(0, 2, std::string("id\0own", 6)).Bytes()), 0);
  ASSERT_EQ(Decode(Command(78, 3, "cmd3").Bytes()), 0);
  ASSERT_EQ(Decode(Record(43, 32).U8(3, 2).Tail("jo").Bytes()), 0);
  ASSERT_EQ(Decode(Record(33, 8).U8(2, 97).I32(4, 5).Bytes()), 0);
  ASSERT_EQ(Decode(Record(35, 12).Tail("old.s").Bytes()), 0);
  ReplaceText(&pdev_name, "dev");
  const ReaderSnapshot before = ReaderSnapshot::Take();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes, c.blob_size), QEL_ERR_DAMAGED_RECORD);
    EXPECT_TRUE(ReaderSnapshot::Take() == before);
  }
  // A BLOB whose size is negative holds nothing.
  const ExactBuffer blob(cmd1);
  pcur_blob = blob.data();
  cur_blob_size = -1;
  cur_code = 58;
  EXPECT_EQ(process_blob(), QEL_ERR_DAMAGED_RECORD);
  pcur_blob = nullptr;
  cur_blob_size = 0;
  EXPECT_TRUE(ReaderSnapshot::Take() == before);
}

// read_data and read_string: any range outside the current BLOB is refused
// and leaves the destination alone; with no current BLOB only the empty
// range at 0 is inside.
TEST_F(BlobDecodersTest, DataAndStringRanges) {
  const ExactBuffer blob(std::string("0123456789"));
  const struct {
    int offset;
    int length;
    bool inside;
  } kCases[] = {
      {0, 10, true},       {9, 1, true},        {10, 0, true},       {3, 4, true},
      {0, 11, false},      {10, 1, false},      {11, 0, false},      {-1, 1, false},
      {0, -1, false},      {-1, 0, false},      {INT_MAX, 1, false}, {1, INT_MAX, false},
      {INT_MIN, 5, false}, {5, INT_MIN, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.length));
    pcur_blob = blob.data();
    cur_blob_size = blob.size();
    char data[16];
    std::memset(data, '#', sizeof data);
    EXPECT_EQ(read_data(data, c.offset, c.length), c.inside ? 0 : 207);
    char* text = strdup("before");
    EXPECT_EQ(read_string(c.length, &text, c.offset), c.inside ? 0 : 207);
    if (c.inside) {
      const std::string expected(blob.data() + c.offset, static_cast<size_t>(c.length));
      EXPECT_EQ(std::string(data, static_cast<size_t>(c.length)), expected);
      EXPECT_EQ(data[c.length], '#');
      EXPECT_EQ(TextOf(text), expected);
    } else {
      EXPECT_EQ(std::string(data, sizeof data), std::string(sizeof data, '#'));
      EXPECT_EQ(TextOf(text), "before");
    }
    free(text);
  }
  pcur_blob = nullptr;
  cur_blob_size = 0;
  char* text = nullptr;
  EXPECT_EQ(read_string(0, &text, 0), 0);
  EXPECT_EQ(TextOf(text), "");
  EXPECT_EQ(read_string(1, &text, 0), QEL_ERR_DAMAGED_RECORD);
  EXPECT_EQ(read_data(nullptr, 0, 0), 0);
  char byte = '#';
  EXPECT_EQ(read_data(&byte, 0, 1), QEL_ERR_DAMAGED_RECORD);
  free(text);
}

}  // namespace
