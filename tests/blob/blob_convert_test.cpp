/*
 * Feeds hand-encoded records to CBlobConvert and compares the entries, counts, offsets and fetched
 * data with expected values. Records come from the tests' own encoder, pass through heap copies of
 * their exact size, and come back as a map that holds just the entries that are not null. One
 * converter usually serves a whole table of cases, so state left over from one conversion would
 * show up in the next. The fixture adds data files on disk, where the computer number, the
 * perfdata path and the user data offset must be set before a conversion that fetches data. The
 * last tests sweep truncated records, damaged length bytes and all 256 codes.
 */
#include "loglib/blob/blob_convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/blob/blob_record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using blobtest::Command;
using blobtest::ExactBuffer;
using blobtest::Record;
using Entries = std::map<int, std::string>;  // present entries only

// Converts `bytes` from a heap copy of exactly their size.
Entries Convert(CBlobConvert& converter, const std::string& bytes) {
  // The copy lives only until this function returns, so the texts are copied into strings of the
  // map before that. Callers can then compare results after further conversions have changed the
  // converter's entries.
  ExactBuffer buffer(bytes);
  char** entries = converter.GetNameValue(buffer.data(), buffer.size());
  Entries out;
  for (int i = 0; i < kNameValueCount; ++i) {
    if (entries[i] != nullptr) out[i] = entries[i];
  }
  return out;
}

// The count covers entries 0 to 11 only. Entry 12 is set for command records but never adds to it,
// so a map of eight entries can go with a count of 7.
int CountDefined(CBlobConvert& converter, const std::string& bytes) {
  ExactBuffer buffer(bytes);
  return converter.GetNumberDefined(buffer.data(), buffer.size());
}

// The entries of a command record of `kind` whose values are all 0 and whose
// tail is empty.
Entries CommandEntries(const char* name, const char* protocol, int kind) {
  // Kind 1 gives 0, 1, 2, 3, 5, 6, 7 and 12, which makes a count of 7 without entry 12. Kind 2
  // adds entry 4 for a count of 8, and kind 3 adds entry 8 as well for 9. Entry 11 is left out
  // because a data length of 0 fetches nothing.
  Entries e{{0, name}, {1, ""}, {2, protocol}, {3, "0"}, {5, "0"}, {6, "0"}, {7, "0"}, {12, "0"}};
  if (kind >= 2) e[4] = "0";
  if (kind == 3) e[8] = "0";
  return e;
}

// Takes the base map by value and overwrites or adds entries in that copy. It cannot remove an
// entry, so the base must not hold one that the case expects to be absent.
Entries With(Entries entries, const Entries& changes) {
  for (const auto& [index, text] : changes) entries[index] = text;
  return entries;
}

// The explicit size keeps zero bytes inside the text. Building a string from the pointer alone
// would stop at the first one and turn "abc\0defgh" into "abc".
std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

TEST(BlobConvertTest, CommandRecords) {
  // Both IDs are longer than the 40 characters an ID entry keeps. The 150-character name makes a
  // record of 28 + 3 + 150 = 181 bytes, whose length byte would be -75 if it were read as a signed
  // char.
  const std::string id50(50, 'q');
  const std::string long_id = std::string(45, 'i');
  const std::string name150(150, 'n');
  const struct {
    const char* label;
    std::string blob;
    Entries expected;
    int count;  // entries 0..11 present
  } kCases[] = {
      {"send, empty tail", Command(58, 1, 1).I32(4, 7).U16(8, 65535).Bytes(),
       With(CommandEntries("send", "ASCII", 1), {{6, "7"}, {7, "65535"}}), 7},
      {"every field of kind 1 in its entry",
       Command(57, 1, 9).I32(4, -5).U16(8, 40000).U16(10, 2).I32(20, -123456).Tail("cmd-7").Bytes(),
       With(CommandEntries("recv", "EJB", 1),
            {{1, "cmd-7"}, {3, "-123456"}, {5, "2"}, {6, "-5"}, {7, "40000"}}),
       7},
      {"kind 2: value_e in entry 4, ID after 28 bytes",
       Command(96, 2, 6).I32(4, 1).U16(8, 2).U16(10, 3).I32(20, 4).I32(24, 99).Tail("id2").Bytes(),
       With(CommandEntries("sock_recv", "Socket", 2),
            {{1, "id2"}, {3, "4"}, {4, "99"}, {5, "3"}, {6, "1"}, {7, "2"}}),
       8},
      {"kind 3: value_g replaces value_e, ID after 40 bytes",
       Command(85, 3, 4).I32(24, 11).I32(28, 12).I32(32, 13).I32(36, 14).Tail("req").Bytes(),
       With(CommandEntries("http_request", "HTTP", 3), {{1, "req"}, {4, "13"}, {8, "14"}}), 9},
      {"code 0: command ID, zero byte, user-defined name",
       Command(0, 2).Tail(Bytes("abc\0defgh", 9)).Bytes(),
       With(CommandEntries("defgh", "Common", 2), {{1, "abc"}}), 8},
      {"code 0: the name follows an ID longer than 40",
       Command(0, 2).Tail(long_id + Bytes("\0name", 5)).Bytes(),
       With(CommandEntries("name", "Common", 2), {{1, long_id.substr(0, 40)}}), 8},
      {"code 0: no zero byte, no name of its own", Command(0, 2).Tail("abc").Bytes(),
       With(CommandEntries("user_defined", "Common", 2), {{1, "abc"}}), 8},
      {"code 0: empty name after the zero byte", Command(0, 2).Tail(Bytes("abc\0", 4)).Bytes(),
       With(CommandEntries("", "Common", 2), {{1, "abc"}}), 8},
      {"code 0: a record of 181 bytes keeps its tail",
       Command(0, 2).Tail(Bytes("id\0", 3) + name150).Bytes(),
       With(CommandEntries(name150.c_str(), "Common", 2), {{1, "id"}}), 8},
      {"command ID of 50 characters cut to 40", Command(58, 1, 1).Tail(id50).Bytes(),
       With(CommandEntries("send", "ASCII", 1), {{1, id50.substr(0, 40)}}), 7},
      {"command ID ends at its zero byte", Command(58, 1, 1).Tail(Bytes("ab\0cd", 5)).Bytes(),
       With(CommandEntries("send", "ASCII", 1), {{1, "ab"}}), 7},
      {"protocol 12 has no name", Command(58, 1, 12).Bytes(), CommandEntries("send", "", 1), 7},
      {"length byte shorter than the BLOB ends the tail",
       Command(58, 1, 1).Tail("abcdefXYZ").Length(30).Bytes(),
       With(CommandEntries("send", "ASCII", 1), {{1, "abcdef"}}), 7},
      {"length byte inside the fixed part: empty tail",
       Command(58, 1, 1).Tail("abc").Length(10).Bytes(), CommandEntries("send", "ASCII", 1), 7},
      {"length byte past the BLOB: tail up to the BLOB's end",
       Command(58, 1, 1).Tail("abc").Length(200).Bytes(),
       With(CommandEntries("send", "ASCII", 1), {{1, "abc"}}), 7},
  };
  // Shared by all rows on purpose: the kind 3 row sets entry 8, and the code 0 row after it
  // expects a map without that entry, so stale entries fail the comparison.
  CBlobConvert converter;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Convert(converter, c.blob), c.expected);
    EXPECT_EQ(CountDefined(converter, c.blob), c.count);
  }
}

TEST(BlobConvertTest, EnvironmentRecords) {
  // The variable's code goes into byte 2 and its number into bytes 4 to 7. Text starts at byte 8,
  // so a length byte of 10 leaves two characters of "abcdef", namely "ab".
  auto env = [](int variable, int32_t value, const std::string& tail = "") {
    return Record(33, 8).U8(2, static_cast<unsigned>(variable)).I32(4, value).Tail(tail);
  };
  // Choices count from 1, so 0, negative numbers and numbers past the list all give a single
  // space. A text variable with an empty tail also gives a space, never an empty string, and
  // ignores the number in the record.
  const struct {
    const char* label;
    std::string blob;
    const char* name;
    std::string value;
  } kCases[] = {
      {"choice 1", env(100, 1).Bytes(), "Think_dist", "CONSTANT"},
      {"choice 2", env(100, 2).Bytes(), "Think_dist", "UNIFORM"},
      {"choice 3, the last", env(100, 3).Bytes(), "Think_dist", "NEGEXP"},
      {"choice past the list", env(100, 9).Bytes(), "Think_dist", " "},
      {"choice 0", env(100, 0).Bytes(), "Think_dist", " "},
      {"negative choice", env(100, -1).Bytes(), "Think_dist", " "},
      {"last choice of the longest list", env(102, 12).Bytes(), "Think_def", "LC"},
      {"text value, record length 8", env(83, 5).Bytes(), "Mysstack", " "},
      {"text value from the tail", env(83, 5, "stk").Bytes(), "Mysstack", "stk"},
      {"text value cut by the length byte", env(83, 0, "abcdef").Length(10).Bytes(), "Mysstack",
       "ab"},
      {"text value, length byte inside the fixed part", env(83, 0, "abc").Length(8).Bytes(),
       "Mysstack", " "},
      {"number", env(97, -42).Bytes(), "Think_avg", "-42"},
      {"number shown like kind 1", env(107, 5).Bytes(), "Keymap", "5"},
      {"variable not in the table", env('>', 17).Bytes(), "Unknown", "17"},
  };
  CBlobConvert converter;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Both maps must match completely, so this also proves that no command entry, such as 0 or 12,
    // is set for an environment record.
    EXPECT_EQ(Convert(converter, c.blob), (Entries{{9, c.name}, {10, c.value}}));
    EXPECT_EQ(CountDefined(converter, c.blob), 2);
  }
}

TEST(BlobConvertTest, UserAndScriptRecordsGiveNoEntries) {
  // Byte 3 holds the name length and bytes 24 to 27 the user data offset, which the offset table
  // below expects back.
  const std::string user =
      Record(43, 32).U8(3, 5).I32(20, 3).I32(24, 0x01020304).Tail("alice").Bytes();
  const std::string user_stop = Record(44, 32).I32(24, 7).Bytes();
  const std::string script = Record(35, 12).I32(4, 1).Tail("script1").Bytes();
  CBlobConvert converter;
  // A conversion first, so that the next ones must clear its entries.
  EXPECT_EQ(CountDefined(converter, Command(58, 1, 1).Bytes()), 7);
  for (const std::string* blob : {&user, &user_stop, &script}) {
    EXPECT_EQ(Convert(converter, *blob), Entries{});
    EXPECT_EQ(CountDefined(converter, *blob), 0);
  }

  // Only the user start record yields its offset. The user stop record holds 7 in the same field
  // and must still give 0, as must a script record and a null pointer.
  const struct {
    const char* label;
    const char* blob;
    short size;
    unsigned long offset;
  } kOffsets[] = {
      {"user start", user.data(), static_cast<short>(user.size()), 0x01020304},
      {"user stop", user_stop.data(), static_cast<short>(user_stop.size()), 0},
      {"script", script.data(), static_cast<short>(script.size()), 0},
      {"no BLOB", nullptr, 0, 0},
  };
  for (const auto& c : kOffsets) {
    SCOPED_TRACE(c.label);
    // The overload without a size must agree with the sized one. It gets no bound from its caller,
    // so it is used here only with complete records or null.
    EXPECT_EQ(converter.GetUserDataOffset(c.blob), c.offset);
    EXPECT_EQ(converter.GetUserDataOffset(c.blob, c.size), c.offset);
  }
  // The 32 bits must come back unsigned. Sign extension would give 0xFFFFFFFFFFFFFFFF where
  // unsigned long has 64 bits.
  const std::string negative = Record(43, 32).I32(24, -1).Bytes();
  EXPECT_EQ(converter.GetUserDataOffset(negative.data()), 0xFFFFFFFFul);
}

TEST(BlobConvertTest, CodesWithoutStructureKindThrow) {
  CBlobConvert converter;
  // An empty conversion is enough to get the entry array. The pointer is taken once and read again
  // after each failure, so the test relies on the converter reusing the same array.
  char** entries = converter.GetNameValue(nullptr, 0);
  // Codes 1, 7 and 19 are reserved rows of the command table, while 135, 200 and 255 lie past its
  // last row. Both groups have structure kind 0 and must fail alike.
  for (int code : {1, 7, 19, 135, 200, 255}) {
    SCOPED_TRACE(code);
    // Entries of an earlier conversion must not survive the failed one.
    ASSERT_EQ(CountDefined(converter, Command(58, 1, 1).Bytes()), 7);
    const std::string blob = Command(static_cast<unsigned char>(code), 3).Bytes();
    ExactBuffer buffer(blob);
    // A plain try block is used because the message is checked too. ADD_FAILURE does not throw, so
    // a missing exception is recorded and the checks on the cleared entries still run.
    try {
      converter.GetNameValue(buffer.data(), buffer.size());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "CBlobConvert::NVPairsFromBlob() - Unknown record type");
    }
    for (int i = 0; i < kNameValueCount; ++i) EXPECT_EQ(entries[i], nullptr) << i;
    EXPECT_THROW(converter.GetNumberDefined(buffer.data(), 1), std::runtime_error);
  }
}

// A converter reading command data from "<dir>/perfdata\dNN".
class BlobConvertDataTest : public ::testing::Test {
 protected:
  // The path ends in a slash because the data file's name is appended to it directly.
  void SetUp() override {
    testsupport::WriteFile(DataFile(1), "0123456789abcdef");
    testsupport::WriteFile(DataFile(2), "ABCDEFGHIJ");
    converter_.SetPerfdata((dir_.path() + "/").c_str());
  }
  std::string DataFile(int computer) const {
    // The prefix takes 10 characters, so 16 bytes hold numbers of up to five digits and the
    // terminator. The width of 2 is a minimum: 7 gives "d07" and 123 gives "d123".
    char name[16];
    std::snprintf(name, sizeof name, "perfdata\\d%02d", computer);
    return dir_.File(name);
  }
  // Entry 11 of a command whose data lies at offset, length; null when absent.
  std::optional<std::string> Fetch(int computer, int32_t offset, int32_t length) {
    // The computer number selects the data file, so it must be set before the conversion that
    // reads from it.
    converter_.SetComputerNumber(computer);
    const Entries e =
        Convert(converter_, Command(58, 1, 1).I32(12, offset).I32(16, length).Bytes());
    // Entry 12 reports the length stored in the record even when the fetch fails or the length is
    // negative. Only entry 11 tells whether data was found.
    EXPECT_EQ(e.at(12), std::to_string(length));
    if (e.count(11) == 0) return std::nullopt;
    return e.at(11);
  }

  // Members are destroyed in reverse order, so the converter, which may still hold a data file
  // open, goes before the directory. Keep this order.
  testsupport::TempDir dir_;
  CBlobConvert converter_;
};

TEST_F(BlobConvertDataTest, DataFileKeptOpenPerComputer) {
  EXPECT_EQ(Fetch(1, 2, 4), "2345");
  // No offset is set, so four bytes from the start of computer 1's file are fetched, which raises
  // the count from 7 to 8.
  EXPECT_EQ(CountDefined(converter_, Command(58, 1, 1).I32(16, 4).Bytes()), 8);  // entry 11 counts
  EXPECT_EQ(Fetch(2, 1, 3), "BCD");
  // POSIX lets an open file be removed and still read through its handle, so a later successful
  // fetch proves that the file was not opened again.
  ASSERT_EQ(std::remove(DataFile(2).c_str()), 0);
  ASSERT_EQ(std::remove(DataFile(1).c_str()), 0);
  // Computer 2's file is still open; computer 1's was closed and is gone.
  EXPECT_EQ(Fetch(2, 0, 3), "ABC");
  EXPECT_EQ(Fetch(1, 0, 3), std::nullopt);
  // Trying computer 1 gave up the handle of computer 2's file. That file has no name left to open,
  // so the same fetch that worked two steps earlier now finds nothing.
  EXPECT_EQ(Fetch(2, 0, 3), std::nullopt);
}

TEST_F(BlobConvertDataTest, WhatIsFetched) {
  // The position is the user data offset plus the record's offset: 10 + 2 = 12 gives "cde" from
  // the 16-byte file. A fetch is all or nothing: 12 + 4 reaches the end exactly and succeeds,
  // while 14 + 4 = 18 gives no entry rather than the two bytes that exist.
  const struct {
    const char* label;
    unsigned long user_data_offset;
    int32_t offset;
    int32_t length;
    std::optional<std::string> data;
  } kCases[] = {
      {"from the start", 0, 0, 4, "0123"},
      {"after the user data offset", 10, 2, 3, "cde"},
      {"up to the file's end", 0, 12, 4, "cdef"},
      {"past the file's end", 0, 14, 4, std::nullopt},
      {"offset past the file", 0, 100, 1, std::nullopt},
      {"user data offset past the file", 20, 0, 1, std::nullopt},
      {"no data", 0, 3, 0, std::nullopt},
      {"negative length", 0, 0, -1, std::nullopt},
      {"negative offset", 0, -1, 2, std::nullopt},
      {"length beyond any allocation", 0, 0, INT32_MAX, std::nullopt},
      {"one more fetch of an open file", 0, 15, 1, "f"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    converter_.SetUserDataOffset(c.user_data_offset);
    EXPECT_EQ(Fetch(1, c.offset, c.length), c.data);
  }
  converter_.SetUserDataOffset(0);
  // These extremes wrap in unsigned arithmetic: ULONG_MAX + 1 is 0, which would pass a simple
  // check against the file size or ask for an empty buffer. Both must give null, and the ordinary
  // read after them must still work.
  EXPECT_EQ(converter_.GetEventData(1, 0, ULONG_MAX), nullptr);
  EXPECT_EQ(converter_.GetEventData(1, ULONG_MAX, 1), nullptr);
  EXPECT_STREQ(converter_.GetEventData(1, 1, 2).get(), "12");
}

TEST_F(BlobConvertDataTest, DataFileNames) {
  testsupport::WriteFile(DataFile(7), "seven");
  testsupport::WriteFile(DataFile(123), "one-two-three");
  // The backslash is part of the file name, not a directory separator.
  ASSERT_EQ(mkdir(dir_.File("perfdata").c_str(), 0700), 0);
  // A decoy at the path that treating the backslash as a separator would lead to. Computer 1's
  // data must come back as "01" at the end of this test; reading the decoy would give "wr".
  testsupport::WriteFile(dir_.File("perfdata/d01"), "wrong");
  EXPECT_EQ(Fetch(7, 0, 5), "seven");
  EXPECT_EQ(Fetch(123, 0, 3), "one");
  EXPECT_EQ(Fetch(8, 0, 1), std::nullopt);  // no such file
  converter_.SetPerfdata(nullptr);          // ignored
  // Also shows that the failed open for computer 8 does not stop later fetches.
  EXPECT_EQ(Fetch(1, 0, 2), "01");
}

TEST(BlobConvertNoDataTest, NoPerfdataPathOrAPathTooLong) {
  CBlobConvert converter;
  converter.SetComputerNumber(1);
  // The data length of 2 matters: with 0 nothing would be fetched anyway, and a missing entry 11
  // would prove nothing.
  const std::string blob = Command(58, 1, 1).I32(16, 2).Bytes();
  EXPECT_EQ(Convert(converter, blob).count(11), 0u);
  // The path alone has as many characters as the capacity, which leaves no room for the file name
  // or the terminator. The conversion itself must still succeed, just without entry 11.
  const std::string long_path(kDataFileNameCapacity, 'p');
  converter.SetPerfdata(long_path.c_str());
  EXPECT_EQ(Convert(converter, blob).count(11), 0u);
  EXPECT_EQ(converter.GetEventData(1, 0, 2), nullptr);
}

// Every truncation of a valid record of each kind, and damaged length bytes:
// each conversion stays inside the bytes it is given (AddressSanitizer
// watches the exactly-sized copies), a BLOB shorter than its kind's fixed
// part gives no entry, and a longer one never more tail than it holds.
TEST(BlobConvertDamagedTest, TruncatedRecordsAndBadLengths) {
  const struct {
    const char* label;
    int fixed_size;
    std::string blob;
    int text_entry;  // the entry holding the tail, or -1
  } kRecords[] = {
      {"kind 1", 24, Command(58, 1, 1).I32(4, 7).Tail("abcdef").Bytes(), 1},
      {"kind 2, code 0", 28, Command(0, 2).Tail(Bytes("id\0name", 7)).Bytes(), 1},
      {"kind 3", 40, Command(85, 3, 4).Tail("request").Bytes(), 1},
      {"kind 4", 32, Record(43, 32).U8(3, 255).I32(24, 99).Tail("alice").Bytes(), -1},
      {"kind 5", 8, Record(33, 8).U8(2, 83).Tail("stack").Bytes(), 10},
      {"kind 6", 12, Record(35, 12).Tail("script").Bytes(), -1},
  };
  CBlobConvert converter;
  for (const auto& r : kRecords) {
    // The text of the undamaged record is the reference. Whatever a damaged copy yields must be a
    // prefix of it, so bytes from outside the record cannot pass unnoticed.
    const std::string full_text =
        r.text_entry < 0 ? "" : Convert(converter, r.blob).at(r.text_entry);
    // 0 and 1 lie inside every fixed part. 127 and 128 sit on either side of the sign change of a
    // signed char, and all values from 127 up claim more bytes than any of these records has.
    for (int length : {-1, 0, 1, 127, 128, 255}) {  // -1: the record's own
      std::string blob = r.blob;
      if (length >= 0) blob[1] = static_cast<char>(length);
      // Only the copy shrinks; the length byte keeps its value. With the record's own length, each
      // shortened copy therefore claims more bytes than it holds.
      for (size_t size = 0; size <= blob.size(); ++size) {
        SCOPED_TRACE(std::string(r.label) + ", length " + std::to_string(length) + ", size " +
                     std::to_string(size));
        ExactBuffer buffer(blob, size);
        int count = -1;
        ASSERT_NO_THROW(count = converter.GetNumberDefined(buffer.data(), buffer.size()));
        char** entries = converter.GetNameValue(buffer.data(), buffer.size());
        if (static_cast<int>(size) < r.fixed_size) {
          EXPECT_EQ(count, 0);
          for (int i = 0; i < kNameValueCount; ++i) EXPECT_EQ(entries[i], nullptr) << i;
        } else if (r.text_entry >= 0) {
          ASSERT_NE(entries[r.text_entry], nullptr);
          const std::string text = entries[r.text_entry];
          // Entry 10 is " " when the tail is empty.
          if (text != " ") {
            EXPECT_EQ(full_text.compare(0, text.size(), text), 0) << text;
          }
          // A length byte below the fixed size means an empty tail, even though the tail's bytes
          // are present in the buffer.
          if (length == 0 || length == 1) {
            EXPECT_TRUE(text.empty() || text == " ") << text;
          }
        }
        // Only the user record has a fixed part of 32 bytes. Its offset field ends at byte 28, yet
        // sizes 28 to 31 must still give 0: the whole fixed part is required, not just the field.
        if (r.fixed_size == 32) {
          EXPECT_EQ(converter.GetUserDataOffset(buffer.data(), buffer.size()),
                    size < 32 ? 0ul : 99ul);
        }
      }
    }
  }
  // A BLOB too short to hold a code converts to nothing; a code alone is
  // enough to tell an unknown record type.
  ExactBuffer reserved(Command(7, 1).Bytes(), 1);
  EXPECT_EQ(converter.GetNumberDefined(reserved.data(), 0), 0);
  EXPECT_EQ(converter.GetNumberDefined(reserved.data(), -5), 0);
  EXPECT_THROW(converter.GetNumberDefined(reserved.data(), 1), std::runtime_error);
}

}  // namespace

// CommandNameOfCode answers for every BLOB of its code what GetCommandNameOf
// answers: each code 0..255 under BLOBs of every size up to past the largest
// fixed part, of zero bytes and of bytes that name a user-defined command.
TEST(BlobConvertTest, CommandNameOfCodeAgreesWithGetCommandNameOf) {
  CBlobConvert convert;
  for (int code = 0; code < 256; ++code) {
    std::string fixed_name;
    // The sign of the result carries the meaning. Negative means that no BLOB of this code has a
    // name; positive is the smallest size from which the code's fixed name is given.
    const int min_size =
        CBlobConvert::CommandNameOfCode(static_cast<unsigned char>(code), &fixed_name);
    for (char fill : {'\0', 'x'}) {
      // Starts at 1 because the code itself needs a byte. The upper end of 96 is well past the
      // largest fixed part of 40 and still positive as a signed char.
      for (int size = 1; size <= 96; ++size) {
        std::string blob(static_cast<std::size_t>(size), fill);
        blob[0] = static_cast<char>(code);
        // The length byte matches the real size, so the whole tail counts as part of the record. A
        // BLOB of one byte has no room for it.
        if (size > 1) blob[1] = static_cast<char>(size);  // the record length
        std::string name;
        const bool named = convert.GetCommandNameOf(blob.data(), static_cast<short>(size), &name);
        SCOPED_TRACE("code " + std::to_string(code) + ", size " + std::to_string(size));
        if (min_size < 0) {
          EXPECT_FALSE(named);
        } else if (min_size > 0) {
          EXPECT_EQ(named, size >= min_size);
          if (named) {
            EXPECT_EQ(name, fixed_name);
          }
        }
      }
    }
  }
}
