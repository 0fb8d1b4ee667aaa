// logview json's lines come from a LineRecord (the BLOB's slots read in
// place, the texts in one buffer) instead of the full EventRecord: both give
// the same slots, the same result codes and the same lines, byte for byte,
// on BLOBs of every kind and damage, on a log built by the tests' own
// encoder, on a multi-agent loggen test and on damaged copies of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "loglib/blob/blob_convert.h"
#include "loglib/blob/blob_records.h"
#include "logview/commands/json_command.h"
#include "logview/input/blob_slots.h"
#include "logview/input/event_record.h"
#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"
#include "logview/render/event_texts.h"
#include "logview/render/output.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using logview::BlobSlots;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// The converter's text of a slot, as BlobSlots gives it ("%ld" of a number).
std::string SlotText(const BlobSlots& slots, int slot) {
  if (slots.IsNumber(slot)) return std::to_string(slots.Number(slot));
  return std::string(slots.Text(slot), slots.TextSize(slot));
}

// Expects BlobSlots to say of `blob` what the converter says.
void ExpectSlotsAgree(const std::string& blob, int size, const std::string& what) {
  CBlobConvert convert;
  BlobSlots slots;
  const char* bytes = blob.empty() ? nullptr : blob.data();
  bool refused = false;
  char** texts = nullptr;
  try {
    texts = convert.GetNameValue(bytes, static_cast<short>(size));
  } catch (const std::runtime_error&) {
    refused = true;
  }
  ASSERT_EQ(!slots.Decode(bytes, size), refused) << what;
  for (int slot = 0; slot < kNameValueCount; ++slot) {
    const bool present = !refused && texts[slot] != nullptr;
    ASSERT_EQ(slots.Has(slot), present) << what << " slot " << slot;
    if (present) {
      EXPECT_EQ(SlotText(slots, slot), texts[slot]) << what << " slot " << slot;
    }
  }
}

// A record of `code` whose length byte is `length`, `fixed` bytes of
// counting values (each byte its offset times 37, so that signs and both
// halves of every field show), then `tail`.
std::string Record(unsigned char code, int length, int fixed, const std::string& tail) {
  std::string b(static_cast<std::size_t>(fixed), '\0');
  for (int i = 2; i < fixed; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(i * 37);
  b[0] = static_cast<char>(code);
  b[1] = static_cast<char>(length);
  return b + tail;
}

TEST(BlobSlotsTest, SlotsOfTheConverter) {
  const std::string id(45, 'i');  // longer than the 40 characters kept
  const struct {
    const char* what;
    std::string blob;
    int size;  // -1: the blob's size
  } cases[] = {
      {"no BLOB", "", 0},
      {"size 0", Record(58, 24, 24, ""), 0},
      {"reserved code", Record(5, 24, 24, ""), -1},
      {"code without row", Record(200, 24, 24, ""), -1},
      {"kind 1", Record(58, 30, 24, "id-001"), -1},
      {"kind 1, protocol above 9", Record(58, 24, 24, "").replace(3, 1, "\x0c"), -1},
      {"kind 1, cut fixed part", Record(58, 24, 24, ""), 23},
      {"kind 1, ID of 45", Record(58, 69, 24, id), -1},
      {"kind 1, ID with a zero", Record(58, 30, 24, std::string("ab\0cd", 5) + "e"), -1},
      {"kind 1, length byte short", Record(58, 10, 24, "id"), -1},
      {"kind 1, length past size", Record(58, 200, 24, "id"), -1},
      {"kind 2", Record(64, 31, 28, "xyz"), -1},
      {"kind 2, user-defined", Record(0, 36, 28, std::string("id\0mycmd", 8)), -1},
      {"kind 2, user-defined, no zero", Record(0, 34, 28, "abcdef"), -1},
      {"kind 2, user-defined, long ID", Record(0, 82, 28, id + std::string("\0nm", 3)), -1},
      {"kind 2, user-defined, empty name", Record(0, 31, 28, std::string("id\0", 3)), -1},
      {"kind 3", Record(92, 44, 40, "q123"), -1},
      {"kind 3, cut", Record(92, 44, 40, "q123"), 39},
      {"user record", Record(43, 36, 32, "user"), -1},
      {"script record", Record(35, 16, 12, "main"), -1},
      {"environment, cut", Record(33, 8, 8, ""), 7},
  };
  for (const auto& c : cases) {
    ExpectSlotsAgree(c.blob, c.size < 0 ? static_cast<int>(c.blob.size()) : c.size, c.what);
  }
}

TEST(BlobSlotsTest, EnvironmentRecordsOfEveryVariable) {
  // Every variable code with values of each reading (number, position in
  // the names, none), and text tails: empty, plain, with a zero byte.
  for (int variable = 0; variable < 256; ++variable) {
    for (const long value : {-1L, 0L, 1L, 2L, 3L, 70000L}) {
      for (const std::string& tail : {std::string(), std::string("text"), std::string("\0x", 2)}) {
        std::string b = Record(33, static_cast<int>(8 + tail.size()), 8, tail);
        b[2] = static_cast<char>(variable);
        StoreBlobField(&b[0], env_str::value, value);
        ExpectSlotsAgree(
            b, static_cast<int>(b.size()),
            "variable " + std::to_string(variable) + " value " + std::to_string(value));
      }
    }
  }
}

TEST(BlobSlotsTest, RandomRecordsOfEveryCode) {
  std::mt19937 random(26);
  for (int round = 0; round < 20000; ++round) {
    const int code = round % 256;
    std::string b(static_cast<std::size_t>(random() % 90), '\0');
    for (char& c : b) c = static_cast<char>(random() % 4 == 0 ? 0 : random());
    if (!b.empty()) b[0] = static_cast<char>(code);
    const int size = b.empty() ? 0 : static_cast<int>(random() % (b.size() + 1));
    ExpectSlotsAgree(b, size, "round " + std::to_string(round));
  }
}

// Walks an input and compares, for every event, Decode with DecodeForLine
// and the lines of both under several key sets, zones and both forms.
class LineComparer : public logview::EventVisitor {
 public:
  LineComparer() : sink_(std::tmpfile()), out_(sink_), full_(&convert_), line_(&convert_) {
    for (const bool utc : {false, true}) {
      for (const logview::JsonFieldSet fields :
           {logview::DefaultJsonFields(), (logview::JsonFieldSet{1} << logview::kFieldCount) - 1,
            logview::JsonFieldSet{1} << logview::kFieldBlob}) {
        logview::JsonLineOptions options;
        options.utc = utc;
        options.fields = fields;
        commands_.emplace_back(new logview::JsonCommand(&out_, &texts_, &convert_, options));
      }
    }
  }
  ~LineComparer() override {
    commands_.clear();
    std::fclose(sink_);
  }

  bool Visit(const logview::LogUnit& unit, const logview::WalkedEvent& e) override {
    const int a = full_.Decode(e.event, unit.blob_little_endian, &record_);
    const int b = line_.DecodeForLine(e.event, unit.blob_little_endian, &line_record_);
    EXPECT_EQ(a, b) << e.id;
    ++events_;
    if (a != 0) return true;
    for (auto& command : commands_) {
      const std::string old_line = command->Format(unit, e, record_);
      const std::string new_line = command->Format(unit, e, line_record_);
      EXPECT_EQ(old_line, new_line) << e.id;
      if (old_line != new_line) return false;  // one is enough to see
    }
    return true;
  }

  long events() const { return events_; }

 private:
  std::FILE* sink_;
  logview::Output out_;
  logview::EventTexts texts_;
  CBlobConvert convert_;
  logview::EventDecoder full_, line_;
  logview::EventRecord record_;
  logview::LineRecord line_record_;
  std::vector<std::unique_ptr<logview::JsonCommand>> commands_;
  long events_ = 0;
};

// Compares the lines of every event of `path`; returns the events seen.
long CompareLines(const std::string& path) {
  logview::Input input;
  std::string error;
  if (!logview::DetectInput(path, &input, &error)) {
    ADD_FAILURE() << error;
    return 0;
  }
  LineComparer comparer;
  EXPECT_TRUE(logview::LogWalker().Walk(input, logview::WalkOptions(), &comparer, &error)) << error;
  return comparer.events();
}

TEST(JsonAgreementTest, EncodedLogOfEveryKind) {
  const std::string id(45, 'i');
  const std::vector<std::string> blobs = {
      Record(58, 30, 24, "id-001"),
      Record(0, 36, 28, std::string("id\0mycmd", 8)),
      Record(0, 82, 28, id + std::string("\0nm", 3)),
      Record(92, 44, 40, "4711"),  // a numeric command ID
      Record(92, 44, 40, "0042"),  // not an integer's plain form
      Record(64, 31, 28, "-7\xff"),
      Record(5, 24, 24, ""),  // refused by the converter
      Record(58, 24, 24, ""),
      Record(43, 36, 32, "user"),
      Record(33, 12, 8, "abcd"),
      std::string("\x3a", 1),  // a code, nothing else
  };
  LogBuilder log;
  long t = 1000000000;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    RecordBuilder r;
    r.Type(40).Category(4).StartTime(t).EndTime(t + static_cast<long>(i)).Blob(blobs[i]);
    if (i % 2 == 0) r.Result(1).FailureReason(2).Description("failed \"x\"\n\x01 \xc3\xa9 \xff");
    r.AddProperty("Line", "10").AddProperty("Line", "20").AddProperty("LineX", "a\\b");
    r.AddProperty(std::string("n\0m", 3), "v").AddProperty("", "");
    log.Add(r);
    t += 59;
  }
  log.Add(RecordBuilder().Type(20).Category(5).StartTime(t).EndTime(t).AddProperty("_QEL37", "2"));
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("u007"), log.Build());
  // The log start record is no event of the walk.
  EXPECT_EQ(CompareLines(dir.File("u007")), static_cast<long>(blobs.size()) + 1);
}

class JsonAgreementLoadTest : public ::testing::Test {
 protected:
  // Three agents of four users each, merged and joined under one main log.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    logviewtest::MakeTest(dir_->File("test"), 3,
                          {"--users", "4", "--events", "60", "--data-size", "32"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return dir_->File("test/" + name); }

  static testsupport::TempDir* dir_;
};

testsupport::TempDir* JsonAgreementLoadTest::dir_ = nullptr;

TEST_F(JsonAgreementLoadTest, WholeInputs) {
  for (const char* name : {"agent01", "agent02/u02", "agent03/u001", "main"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(CompareLines(Path(name)), 0);
  }
}

TEST_F(JsonAgreementLoadTest, DamagedCopies) {
  const std::string log = testsupport::ReadFile(Path("agent02/u02"));
  ASSERT_GT(log.size(), 4000u);
  // Bytes turned over one at a time along the log: in every section of the
  // records, their sizes and texts.
  for (std::size_t at = 60; at < log.size(); at += log.size() / 97) {
    std::string copy = log;
    copy[at] = static_cast<char>(~copy[at]);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("u02"), copy);
    CompareLines(dir.File("u02"));
  }
  // A cut log.
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("u02"), log.substr(0, log.size() / 2 + 7));
  EXPECT_GT(CompareLines(dir.File("u02")), 0);
}

}  // namespace
