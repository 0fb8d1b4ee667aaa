// logview json: the texts of instants in zones with and without daylight
// saving, and the typed keys of a line on a log built by the tests' own
// encoder, checked key by key; the choice of keys and the schema.
#include "logview/commands/json_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "logview/render/iso_time_text.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/record_encoder.h"

namespace {

using Json = nlohmann::json;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// The zone `zone` while this lives.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

TEST(IsoTimeTextTest, OffsetOfTheInstantItself) {
  const struct {
    const char* zone;
    long time;
    const char* local;
    const char* utc;
  } cases[] = {
      // Both seasons of one zone, whatever the date the test runs.
      {"America/New_York", 1000126807, "2001-09-10T09:00:07-04:00", "2001-09-10T13:00:07Z"},
      {"America/New_York", 979135207, "2001-01-10T09:00:07-05:00", "2001-01-10T14:00:07Z"},
      // The hour repeated when the clock goes back: the same local text
      // twice, told apart by the offset.
      {"America/New_York", 1004247000, "2001-10-28T01:30:00-04:00", "2001-10-28T05:30:00Z"},
      {"America/New_York", 1004250600, "2001-10-28T01:30:00-05:00", "2001-10-28T06:30:00Z"},
      {"Asia/Kolkata", 1000126807, "2001-09-10T18:30:07+05:30", "2001-09-10T13:00:07Z"},
      {"UTC", 0, "1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00Z"},
      {"UTC", -1, "1969-12-31T23:59:59+00:00", "1969-12-31T23:59:59Z"},
      // Local mean time: an offset of hours, minutes and seconds.
      {"Europe/Amsterdam", -1700000000, "1916-02-18T02:06:12+00:19:32", "1916-02-18T01:46:40Z"},
      {"UTC", 253402300799, "9999-12-31T23:59:59+00:00", "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.time));
    TimeZone zone(c.zone);
    EXPECT_EQ(logview::IsoLocalWithOffset(c.time), c.local);
    EXPECT_EQ(logview::IsoUtc(c.time), c.utc);
    // The remembering form gives the same, also for the instant asked again.
    logview::IsoTimeText local(false), utc(true);
    for (int twice = 0; twice < 2; ++twice) {
      std::size_t n = 0;
      EXPECT_EQ(std::string(local.Text(c.time, &n)), c.local);
      EXPECT_EQ(n, std::strlen(c.local));
      EXPECT_EQ(std::string(utc.Text(c.time, &n)), c.utc);
    }
  }
}

// The remembered minute agrees with breaking every instant down anew, second
// by second through zone changes, an offset of seconds and the year's end,
// forwards and back.
TEST(IsoTimeTextTest, RunsOfSecondsAsEachAlone) {
  const struct {
    const char* zone;
    long from;
  } cases[] = {
      {"America/New_York", 1004248800 - 90},     // the clock goes back an hour
      {"Australia/Lord_Howe", 1004196600 - 90},  // and forward half an hour
      {"Europe/Amsterdam", -1025741972 - 90},    // from +00:19:32 to +00:20
      {"Europe/Amsterdam", -1262304000 - 90},    // +00:19:32 all along
      {"UTC", -90},
      {"Asia/Kolkata", 978287400 - 90},  // 2001-01-01T00:00+05:30
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.from));
    TimeZone zone(c.zone);
    logview::IsoTimeText local(false), utc(true);
    for (long step : {1L, -1L, 37L}) {
      for (long i = 0; i <= 180; i += std::labs(step)) {
        const long t = step > 0 ? c.from + i : c.from + 180 - i;
        std::size_t n = 0;
        ASSERT_EQ(std::string(local.Text(t, &n)), logview::IsoLocalWithOffset(t)) << t;
        ASSERT_EQ(std::string(utc.Text(t, &n)), logview::IsoUtc(t)) << t;
      }
    }
  }
}

// The minutes a thread made are kept for the next texts of any
// IsoTimeText on it, as long as the zone is the same: texts of one minute
// in zones one after the other, local and UTC, each as made anew.
TEST(IsoTimeTextTest, MinutesKeptForTheirZoneOnly) {
  const long t = 1000126807;  // 2001-09-10T13:00:07Z
  const char* const zones[] = {"America/New_York", "Europe/Berlin", "America/New_York",
                               "Asia/Kolkata", "UTC"};
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    TimeZone zone(name);
    for (long second : {0L, 5L, -7L}) {
      logview::IsoTimeText local(false), utc(true);
      std::size_t n = 0;
      EXPECT_EQ(std::string(local.Text(t + second, &n)), logview::IsoLocalWithOffset(t + second));
      EXPECT_EQ(std::string(utc.Text(t + second, &n)), logview::IsoUtc(t + second));
    }
  }
  // TZ unset and set to its own value are two zones.
  TimeZone zone("Asia/Kolkata");
  logview::IsoTimeText before(false);
  std::size_t n = 0;
  EXPECT_EQ(std::string(before.Text(t, &n)), "2001-09-10T18:30:07+05:30");
  unsetenv("TZ");
  tzset();
  logview::IsoTimeText after(false);
  EXPECT_EQ(std::string(after.Text(t, &n)), logview::IsoLocalWithOffset(t));
}

constexpr long kT0 = 1000000000;  // 2001-09-09T01:46:40Z

// A command record of kind 1 (cmd_str_1, 24 bytes, no data, no tail).
std::string CommandBlob(unsigned char code) {
  std::string b(24, '\0');
  b[0] = static_cast<char>(code);
  b[1] = 24;
  b[3] = 1;  // ASCII
  return b;
}

// A user log of a failed send (with properties, one name twice and one to
// escape), a verification point and a bare event; its JSON lines, read in UTC.
std::vector<Json> LinesOf(const std::vector<std::string>& options) {
  LogBuilder log;
  log.Add(RecordBuilder()
              .Type(40)
              .Category(4)
              .StartTime(kT0 + 5)
              .EndTime(kT0 + 56)
              .Result(1)
              .FailureReason(1)
              .Description("Timeout after 51 s waiting for send")
              .AddProperty("Line", "10")
              .AddProperty("Line", "20")
              .AddProperty("say \"hi\"", "x")
              .Blob(CommandBlob(58)));
  log.Add(RecordBuilder().Type(20).Category(5).StartTime(kT0 + 60).EndTime(kT0 + 60).AddProperty(
      "_QEL37", "2"));
  log.Add(RecordBuilder().Type(99).StartTime(kT0 + 61).EndTime(kT0 + 61));
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("u007"), log.Build());
  std::vector<std::string> args = {"json"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(dir.File("u007"));
  const testsupport::ProcessResult r = logviewtest::Logview(args, {"KOVA_KVHOME", "TZ=UTC"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<Json> lines;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(Json::parse(line));
  return lines;
}

TEST(JsonCommandTest, TypedFlatKeys) {
  const std::vector<Json> lines = LinesOf({});
  ASSERT_EQ(lines.size(), 3u);
  // After the 52-byte start record.
  const Json send = {
      {"agent", nullptr},
      {"user", "u007"},
      {"id", "u007-52"},
      {"parent", nullptr},
      {"depth", 0},
      {"type", 40},
      {"type_name", "Command"},
      {"category", 4},
      {"result", 1},
      {"reason", 1},
      {"start", "2001-09-09T01:46:45+00:00"},
      {"end", "2001-09-09T01:47:36+00:00"},
      {"start_epoch", kT0 + 5},
      {"end_epoch", kT0 + 56},
      {"duration", 51},
      {"command", "send"},
      {"protocol", lines[0]["protocol"]},
      {"command_id", lines[0]["command_id"]},
      {"data_length", lines[0]["data_length"]},
      {"description", "Timeout after 51 s waiting for send"},
      {"properties", {{"Line", "10"}, {"say \"hi\"", "x"}}},  // the first of a name
      {"blob", lines[0]["blob"]},
  };
  EXPECT_EQ(lines[0], send);
  EXPECT_EQ(lines[0]["blob"]["code"], 58);
  EXPECT_EQ(lines[0]["blob"]["size"], 24);
  for (const char* top : {"command", "protocol", "command_id", "data_length"}) {
    EXPECT_FALSE(lines[0]["blob"].contains(top)) << top;
  }
  const Json& vp = lines[1];
  EXPECT_EQ(vp["type_name"], "Verification point");
  EXPECT_EQ(vp["properties"], Json({{"_QEL37", "2"}}));
  EXPECT_TRUE(vp["blob"].is_null());
  EXPECT_TRUE(vp["command"].is_null());
  EXPECT_TRUE(vp["data_length"].is_null());
  EXPECT_EQ(vp["duration"], 0);
  EXPECT_EQ(lines[2]["properties"], Json::object());
  EXPECT_EQ(lines[2]["description"], "");
  EXPECT_EQ(lines[2]["type_name"], "99");  // not in the catalog: the number
}

TEST(JsonCommandTest, FieldsPickTheKeys) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> keys;  // of the first line, in order
  } cases[] = {
      {{"--fields", "duration,command"}, {"duration", "command"}},  // the lines' order
      {{"--fields", "command,duration,command"}, {"duration", "command"}},
      {{"--fields", "offset,size,index"}, {"offset", "size", "index"}},
      {{"--fields", "blob"}, {"blob"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.back());
    const std::vector<Json> lines = LinesOf(c.options);
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> keys;
    for (auto it = lines[0].begin(); it != lines[0].end(); ++it) keys.push_back(it.key());
    std::vector<std::string> sorted = c.keys;
    std::sort(sorted.begin(), sorted.end());  // nlohmann::json sorts its keys
    EXPECT_EQ(keys, sorted);
  }
  const std::vector<Json> all = LinesOf({"--fields", "all"});
  EXPECT_EQ(all[0].size(), static_cast<std::size_t>(logview::kFieldCount));
  EXPECT_EQ(all[0]["offset"], 52);
  EXPECT_EQ(all[1]["offset"], 52 + all[0]["size"].get<long>());
}

TEST(JsonCommandTest, FieldsAndSchemaOnTheCommandLine) {
  testsupport::ProcessResult r = logviewtest::Logview({"json", "--fields", "command,bogus", "x"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("unknown key 'bogus'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("data_length"), std::string::npos) << "names the known keys";
  r = logviewtest::Logview({"json", "--fields", "", "x"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("unknown key ''"), std::string::npos) << r.err;

  r = logviewtest::Logview({"json", "--schema"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const Json schema = Json::parse(r.out);
  EXPECT_EQ(schema["version"], logview::kJsonLinesVersion);
  ASSERT_EQ(schema["fields"].size(), static_cast<std::size_t>(logview::kFieldCount));
  // The schema's default keys are what a line holds by default.
  std::vector<std::string> defaults, line_keys;
  for (const Json& f : schema["fields"]) {
    if (f["default"] == true) defaults.push_back(f["name"]);
  }
  const std::vector<Json> lines = LinesOf({});
  for (auto it = lines[0].begin(); it != lines[0].end(); ++it) line_keys.push_back(it.key());
  std::sort(defaults.begin(), defaults.end());
  EXPECT_EQ(line_keys, defaults);
}

}  // namespace
