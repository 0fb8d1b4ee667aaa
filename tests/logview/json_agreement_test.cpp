// logview json's lines come from a LineRecord (the BLOB's slots read in
// place, the texts in one buffer) instead of the full EventRecord: both give
// the same slots, the same result codes and the same lines, byte for byte,
// on BLOBs of every kind and damage, on a log built by the tests' own
// encoder, on a multi-agent loggen test and on damaged copies of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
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
  // A command's record read straight into its slots: exactly those of a
  // command name from the table, the same values.
  BlobSlots::Command c;
  const bool command = BlobSlots::ReadCommand(bytes, size, &c);
  ASSERT_EQ(command, !refused && slots.TableCommandName() >= 0) << what;
  if (!command) return;
  EXPECT_EQ(c.code, slots.TableCommandName()) << what;
  EXPECT_EQ(c.protocol, slots.TableProtocol()) << what;
  std::vector<std::pair<int, std::string>> read = {
      {logview::kSlotCommandName, std::string(c.name, c.name_size)},
      {logview::kSlotCommandId, std::string(c.id, strnlen(c.id, c.id_bytes))},
      {logview::kSlotProtocol, std::string(c.protocol_name, c.protocol_size)},
      {3, std::to_string(c.value_d)},
      {5, std::to_string(c.value_c)},
      {6, std::to_string(c.value_a)},
      {7, std::to_string(c.value_b)},
      {logview::kSlotDataLength, std::to_string(c.data_length)},
  };
  if (c.kind != kBlobKindCmdStr1) read.emplace_back(4, std::to_string(c.value_e_g));
  if (c.kind == kBlobKindCmdStr3) read.emplace_back(8, std::to_string(c.value_h));
  unsigned present = 0;
  for (const auto& slot : read) {
    present |= 1u << slot.first;
    EXPECT_EQ(slot.second, texts[slot.first]) << what << " slot " << slot.first;
  }
  EXPECT_EQ(present, slots.Present()) << what;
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

// The lines of the full decoder (Format of an EventRecord), each with its
// line end: the lines as they were written before the field walk.
class FullDecodeLines : public logview::EventVisitor {
 public:
  explicit FullDecodeLines(const logview::JsonLineOptions& options)
      : sink_(std::tmpfile()),
        out_(sink_),
        decoder_(&convert_),
        command_(&out_, &texts_, &convert_, options) {}
  ~FullDecodeLines() override { std::fclose(sink_); }

  bool Visit(const logview::LogUnit& unit, const logview::WalkedEvent& e) override {
    EXPECT_EQ(decoder_.Decode(e.event, unit.blob_little_endian, &record_), 0) << e.id;
    text_ += command_.Format(unit, e, record_) + "\n";
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  std::FILE* sink_;
  logview::Output out_;
  logview::EventTexts texts_;
  CBlobConvert convert_;
  logview::EventDecoder decoder_;
  logview::JsonCommand command_;
  logview::EventRecord record_;
  std::string text_;
};

// A JsonCommand writing into a file, counting the events handed over as
// record fields; told of the logs' begins and ends where `begins` and
// `ends` (a command not told of both compares each line's unit with the
// last one's).
class FieldLines : public logview::EventVisitor {
 public:
  explicit FieldLines(const logview::JsonLineOptions& options, bool begins = false,
                      bool ends = true)
      : sink_(std::tmpfile()),
        out_(sink_),
        command_(&out_, &texts_, &convert_, options),
        begins_(begins),
        ends_(ends) {}
  ~FieldLines() override { std::fclose(sink_); }

  void BeginLog(const logview::LogUnit& unit) override {
    if (begins_) command_.BeginLog(unit);
  }
  bool TakesFields() const override { return true; }
  bool Visit(const logview::LogUnit& unit, const logview::WalkedEvent& e) override {
    return command_.Visit(unit, e);
  }
  bool VisitFields(const logview::LogUnit& unit, const logview::WalkedFields& e) override {
    ++field_events_;
    return command_.VisitFields(unit, e);
  }
  void EndLog(const logview::LogUnit& unit, int code) override {
    if (ends_) command_.EndLog(unit, code);
  }

  // What was written.
  std::string Text() {
    command_.Flush();
    EXPECT_TRUE(out_.Finish());
    std::rewind(sink_);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, sink_)) > 0;) {
      text.append(buffer, n);
    }
    return text;
  }
  long field_events() const { return field_events_; }

 private:
  std::FILE* sink_;
  logview::Output out_;
  logview::EventTexts texts_;
  CBlobConvert convert_;
  logview::JsonCommand command_;
  bool begins_, ends_;
  long field_events_ = 0;
};

// Texts of `n` bytes that end in `last`, for the writer's word sizes.
std::string TextOf(std::size_t n, char last) {
  std::string text(n, 'x');
  if (n > 0) text[n - 1] = last;
  return text;
}

// The records of FieldLinesOfOddRecords, each named for what it holds.
std::vector<RecordBuilder> OddRecords() {
  std::vector<RecordBuilder> records;
  // Each case with what it holds.
  const auto add = [&records](const char* /*what*/, RecordBuilder r) { records.push_back(r); };
  add("no text", RecordBuilder().Type(40).Category(4));
  add("escapes", RecordBuilder()
                     .Type(40)
                     .Result(1)
                     .Description("say \"hi\" \\ \n\t\r\x01\x1f\x7f end")
                     .AddProperty("q\"k", "v\\al")
                     .AddProperty("\x02", "\x7f"));
  add("utf-8", RecordBuilder()
                   .Type(20)
                   .Description("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")
                   .AddProperty("\xc3\xa9", "\xe2\x82\xac"));
  add("bad utf-8", RecordBuilder()
                       .Type(20)
                       .Description("\xff\xfe bad \xc3 cut \xe2\x82")
                       .AddProperty("n", "\x80")
                       .AddProperty("\xc0\xaf", "\xed\xa0\x80"));
  add("zero inside", RecordBuilder()
                         .Type(20)
                         .Description(std::string("ab\0cd", 5))
                         .AddProperty(std::string("n\0ame", 5), std::string("\0v", 2))
                         .AddProperty(std::string("12345678\0", 9), std::string(17, '\0')));
  RecordBuilder lengths;
  lengths.Type(20).Description(TextOf(65, '"'));
  for (const std::size_t n : {1, 3, 4, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 64, 65, 100}) {
    const std::string name = "p" + std::to_string(n);
    lengths.AddProperty(name, TextOf(n, 'y'))
        .AddProperty(name + "q", TextOf(n, '"'))
        .AddProperty(name + "z", TextOf(n, '\0'))
        .AddProperty(name + "u", TextOf(n, '\xc3'))
        .AddProperty(TextOf(n, '\\'), "v");
  }
  add("lengths", lengths);
  add("numbers at their ends", RecordBuilder()
                                   .Type(32767)
                                   .Category(-32768)
                                   .Result(-1)
                                   .FailureReason(32767)
                                   .RecordIndex(2147483647)
                                   .StartTime(2147483647)
                                   .EndTime(-2147483647 - 1));
  add("negative type", RecordBuilder().Type(-5).Category(-1).Result(-32768).RecordIndex(-1));
  add("types past the table", RecordBuilder().Type(256).StartTime(-1).EndTime(0));
  add("empty pair, names twice", RecordBuilder()
                                     .Type(20)
                                     .AddProperty("", "")
                                     .AddProperty("Line", "1")
                                     .AddProperty("Line", "2")
                                     .AddProperty("Lin", "3")
                                     .AddProperty(std::string("Line\0x", 6), "4")
                                     .AddProperty("", "5"));
  const std::string id(45, 'i');
  const std::vector<std::string> blobs = {
      Record(58, 30, 24, "id-001"),
      Record(0, 36, 28, std::string("id\0my\"cmd", 10)),
      Record(0, 82, 28, id + std::string("\0nm", 3)),
      Record(92, 44, 40, "4711"),
      Record(92, 44, 40, "-0"),
      Record(64, 31, 28, "-7\xff"),
      Record(5, 24, 24, ""),
      Record(43, 36, 32, "user"),
      Record(33, 12, 8, "abcd"),
      Record(33, 8, 8, ""),
      std::string("\x3a", 1),
  };
  for (const std::string& blob : blobs) add("blob", RecordBuilder().Type(49).Blob(blob));
  // Records of the same names one after the other (the names kept from the
  // one before), then names that differ only past a zero byte, or in one
  // pair of the same count.
  for (const char* line : {"10", "20", "3000"}) {
    add("same names", RecordBuilder()
                          .Type(40)
                          .AddProperty("Line", line)
                          .AddProperty("Command", std::string("cmd\"") + line));
  }
  add("names cut", RecordBuilder()
                       .Type(40)
                       .AddProperty(std::string("Line\0a", 6), "1")
                       .AddProperty("Command", "c"));
  add("names cut otherwise", RecordBuilder()
                                 .Type(40)
                                 .AddProperty(std::string("Line\0b", 6), "2")
                                 .AddProperty("Command", "c"));
  add("other second name",
      RecordBuilder().Type(40).AddProperty("Line", "3").AddProperty("Comman", "c"));
  add("same names again",
      RecordBuilder().Type(40).AddProperty("Line", "4").AddProperty("Command", "c"));
  // Commands of one code with other protocols, IDs that are numbers or
  // not, the ends of the numbers' ranges.
  std::string other_protocol = Record(58, 30, 24, "id-002");
  other_protocol[3] = 2;
  std::string no_protocol_name = Record(58, 30, 24, "id-003");
  no_protocol_name[3] = static_cast<char>(200);
  std::string highs(40, '\xff'), lows(40, '\0');
  highs[0] = lows[0] = 92;
  highs[1] = lows[1] = 40;
  for (int i = 4; i < 40; i += 4) lows[static_cast<std::size_t>(i + 3)] = '\x80';
  const std::vector<std::string> commands = {
      other_protocol,
      no_protocol_name,
      Record(58, 30, 24, "id-001"),
      Record(92, 42, 40, "12"),
      Record(92, 41, 40, "0"),
      Record(92, 42, 40, "-5"),
      Record(92, 43, 40, "007"),
      Record(92, 44, 40,
             std::string("1\0"
                         "23",
                         4)),
      Record(92, 59, 40, "1234567890123456789"),
      Record(0, 34, 28, "abcdef"),
      highs,
      lows,
  };
  for (const std::string& blob : commands) add("command", RecordBuilder().Type(49).Blob(blob));
  // Commands whose number fields hold values of every count of digits,
  // both signs, at the ends of each count.
  const long values[] = {0,      7,      9,       10,         99,
                         100,    999,    1000,    9999,       10000,
                         99999,  100000, 999999,  1234567,    -1,
                         -9,     -10,    -99,     -100,       -9999,
                         -10000, -99999, -100000, 2147483647, -2147483647 - 1};
  const std::size_t value_count = sizeof values / sizeof values[0];
  for (std::size_t k = 0; k < value_count; ++k) {
    std::string blob = Record(92, 44, 40, "31");
    for (std::size_t at = 4, i = k; at + 4 <= 40; at += 4, ++i) {
      const auto v = static_cast<std::uint32_t>(values[i % value_count]);
      for (std::size_t b = 0; b < 4; ++b) blob[at + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    add("command numbers", RecordBuilder().Type(49).Blob(blob));
  }

  return records;
}

// A log of `records` at the top, then of all of them inside a user and a
// block (parents), with instants that repeat, step on and come back.
LogBuilder OddLog(const std::vector<RecordBuilder>& records) {
  LogBuilder log;
  const long times[][2] = {{1000, 1000}, {1000, 1001},   {1001, 1001}, {1000, 1001}, {1060, 999},
                           {1001, 1060}, {86400, 86400}, {-61, -60},   {-1, -59},    {-30, 0},
                           {1019, 1020}, {1079, 1099},   {1100, 1139}, {1199, 1200}};
  std::size_t k = 0;
  const auto timed = [&times, &k](RecordBuilder r) {
    const long* t = times[k++ % (sizeof times / sizeof times[0])];
    return r.StartTime(t[0]).EndTime(t[1]);
  };
  for (const RecordBuilder& r : records) log.Add(r);
  log.Add(timed(RecordBuilder().Type(12)));
  for (const RecordBuilder& r : records) log.Add(timed(r));
  log.Add(timed(RecordBuilder().Type(50)));
  for (const RecordBuilder& r : records) log.Add(timed(r));
  log.Add(timed(RecordBuilder().Type(51)));
  log.Add(timed(RecordBuilder().Type(13)));
  return log;
}

// The field walk's lines, each written in one pass from the record's bytes,
// are the full decoder's lines byte for byte: on records of escapes,
// UTF-8 good and bad, control bytes, texts cut at a zero byte inside their
// stored length, texts of every length around the writer's word sizes,
// numbers at the ends of their fields, negative values, no or empty
// properties and BLOBs of every kind; at the top and inside begin events
// (parents), in both byte orders, in files whose names need escapes, for
// the default keys, all keys, each key alone and in UTC; told of the logs'
// begins or not.
TEST(JsonAgreementTest, FieldLinesOfOddRecords) {
  const std::vector<RecordBuilder> records = OddRecords();
  const LogBuilder log = OddLog(records);
  std::vector<logview::JsonFieldSet> sets = {
      logview::DefaultJsonFields(), (logview::JsonFieldSet{1} << logview::kFieldCount) - 1};
  for (int f = 0; f < logview::kFieldCount; ++f) sets.push_back(logview::JsonFieldSet{1} << f);
  // The files walked by the same commands: each one's identifiers have a
  // prefix of their own.
  testsupport::TempDir dir;
  for (const auto order : {testsupport::ByteOrder::kBig, testsupport::ByteOrder::kLittle}) {
    std::vector<logview::Input> inputs;
    for (const std::string& name :
         {std::string("u007"), std::string("u008"), std::string("u\"7\xc3")}) {
      const std::string path = dir.File(name);
      testsupport::WriteFile(path, log.Build(order));
      inputs.emplace_back();
      std::string error;
      ASSERT_TRUE(logview::DetectInput(path, &inputs.back(), &error)) << error;
    }
    for (const bool utc : {false, true}) {
      for (const logview::JsonFieldSet fields : sets) {
        SCOPED_TRACE("fields " + std::to_string(fields) + (utc ? " utc" : ""));
        logview::JsonLineOptions options;
        options.fields = fields;
        options.utc = utc;
        FullDecodeLines full(options);
        FieldLines lines(options), begun(options, true), unended(options, true, false),
            untold(options, false, false);
        for (const logview::Input& input : inputs) {
          std::string error;
          ASSERT_TRUE(logview::LogWalker().Walk(input, logview::WalkOptions(), &full, &error))
              << error;
          for (FieldLines* l : {&lines, &begun, &unended, &untold}) {
            ASSERT_TRUE(logview::LogWalker().Walk(input, logview::WalkOptions(), l, &error))
                << error;
          }
        }
        EXPECT_EQ(lines.field_events(), static_cast<long>(3 * (3 * records.size() + 4)));
        const std::string text = lines.Text();
        ASSERT_EQ(text, full.text());
        ASSERT_EQ(begun.Text(), full.text());
        ASSERT_EQ(unended.Text(), full.text());
        ASSERT_EQ(untold.Text(), full.text());
      }
    }
  }
}

// What was written to `file`, from its start.
std::string ReadBack(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// A JsonCommand pointed at another output after each log (UseOutput, as
// json's tasks take the commands of the tasks before) writes each log's
// lines and messages, and counts its damage, as a JsonCommand made for
// that log: logs of other users, of either byte order, and cut short.
TEST(JsonAgreementTest, CommandUsedAgainAsNew) {
  const std::vector<RecordBuilder> records = OddRecords();
  const LogBuilder log = OddLog(records);
  testsupport::TempDir dir;
  std::vector<logview::Input> inputs;
  const struct {
    const char* name;
    testsupport::ByteOrder order;
    bool cut;
  } logs[] = {
      {"u007", testsupport::ByteOrder::kBig, false},
      {"u008", testsupport::ByteOrder::kLittle, true},
      {"u\"7\xc3", testsupport::ByteOrder::kBig, false},
      {"u009", testsupport::ByteOrder::kLittle, false},
      {"u010", testsupport::ByteOrder::kBig, true},
  };
  for (const auto& l : logs) {
    std::string bytes = log.Build(l.order);
    if (l.cut) bytes.resize(bytes.size() * 2 / 3);
    const std::string path = dir.File(l.name);
    testsupport::WriteFile(path, bytes);
    inputs.emplace_back();
    std::string error;
    ASSERT_TRUE(logview::DetectInput(path, &inputs.back(), &error)) << error;
  }
  for (const logview::JsonFieldSet fields :
       {logview::DefaultJsonFields(), (logview::JsonFieldSet{1} << logview::kFieldCount) - 1}) {
    SCOPED_TRACE("fields " + std::to_string(fields));
    logview::JsonLineOptions options;
    options.fields = fields;
    logview::EventTexts texts;
    CBlobConvert convert;
    std::unique_ptr<logview::JsonCommand> reused;
    int damaged = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(logs[i].name);
      std::string out[2], err[2];
      int damage[2] = {0, 0};
      for (int fresh = 0; fresh < 2; ++fresh) {
        std::FILE* out_file = std::tmpfile();
        std::FILE* err_file = std::tmpfile();
        ASSERT_TRUE(out_file != nullptr && err_file != nullptr);
        {
          logview::Output output(out_file);
          logview::EventTexts own_texts;
          CBlobConvert own_convert;
          std::unique_ptr<logview::JsonCommand> made;
          logview::JsonCommand* json = nullptr;
          if (fresh == 1) {
            made.reset(
                new logview::JsonCommand(&output, &own_texts, &own_convert, options, err_file));
            json = made.get();
          } else {
            if (reused == nullptr) {
              reused.reset(new logview::JsonCommand(&output, &texts, &convert, options, err_file));
            } else {
              reused->UseOutput(&output, err_file);
            }
            json = reused.get();
          }
          std::string error;
          logview::LogWalker().Walk(inputs[i], logview::WalkOptions(), json, &error);
          json->EndOutput();
          EXPECT_TRUE(output.Finish());
          damage[fresh] = json->damaged_logs();
        }
        out[fresh] = ReadBack(out_file);
        err[fresh] = ReadBack(err_file);
        std::fclose(out_file);
        std::fclose(err_file);
      }
      EXPECT_FALSE(out[1].empty());
      EXPECT_EQ(out[0], out[1]);
      EXPECT_EQ(err[0], err[1]);
      EXPECT_EQ(damage[0], damage[1]);
      EXPECT_EQ(damage[1] > 0, logs[i].cut);
      damaged += damage[0];
    }
    EXPECT_EQ(damaged, 2);
  }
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
