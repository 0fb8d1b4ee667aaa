// CLogFile criteria matching: CompareCriteria's three answers for every event
// of a log of real records (command BLOBs of the tests' own encoder, a
// perfdata directory the converter reads command data from), the lookups'
// edge cases, FindNextEvent, and the bound on compared texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/search/log_event_search_criteria.h"
#include "tests/blob/blob_record_encoder.h"
#include "tests/logfile/log_file_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using logfiletest::Events;
using logfiletest::ReadEvents;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;
using testsupport::TempDir;
using testsupport::WriteFile;
using Criteria = CLogEventSearchCriteria;

// Protocol records of the command kinds; protocol byte: 1 ASCII, 3 SQL, 4 HTTP.
std::string HttpRequest() {  // code 85 "http_request", kind 3, 8 bytes of data
  return blobtest::Command(85, 3, 4).I32(12, 16).I32(16, 8).Tail("req-1").Bytes();
}
std::string SqlExec() {  // code 101 "sqlexec", kind 2
  return blobtest::Command(101, 2, 3).Tail("sql-1").Bytes();
}
std::string UserDefined() {  // code 0: the command ID, a zero byte, the name
  // The length 14 is needed because of the zero byte: 4 for "ud-1", 1 for the zero and 9 for
  // "mycommand". Without it the string would end before the name.
  return blobtest::Command(0, 2, 1).Tail(std::string("ud-1\0mycommand", 14)).Bytes();
}
std::string UserStart() { return blobtest::Record(43, blobtest::kFixedUser).Bytes(); }

// The events of the log, by index in reading order (0 is the first event
// after the log start record).
enum {
  // Comes first, directly after the start record, so that its offset can be worked out before the
  // other events are built.
  kConfig,   // 1, Machine=m1: the log's configuration event
  kUser,     // 12, result 1
  kHttp,     // 40, "http_request" of protocol HTTP
  kSql,      // 40, result 1, category 7, failure reason 2, "sqlexec" of protocol SQL
  kMine,     // 49, the user-defined command "mycommand" of protocol ASCII
  kVp3,      // 20, result 1, _QEL37=3
  // Carries _QEL38=3 instead, so a lookup that accepted a similar property name would wrongly
  // match the value 3.
  kVpNone,   // 20, no _QEL37
  kVpMinus,  // 20, _QEL37=-1
  // Its own Machine differs from the one in the configuration event it points to, which separates
  // a match on the event from a match through its configuration.
  kUserM2,   // 12, Machine=m2
  // Has no configuration position of its own, so a property lookup that fails on this event has
  // nowhere else to look.
  kConfig2,  // 1, a second configuration event
  kUserEnd,  // 13
};

// Builds the log in two steps because the events must store the offset of the configuration event.
// The builder named plain holds just the start record and that event, and its record 1 gives the
// offset. The offset holds for the real log as long as the configuration event is added there
// first.
std::string MatchLog() {
  LogBuilder log;
  LogBuilder plain;
  plain.Add(RecordBuilder().Type(1).AddProperty("Machine", "m1"));
  const long config_at = plain.OffsetOf(1);
  // Events made here point to the configuration event. The two of type 1 are built without it,
  // which is why a property they lack ends in code 191 rather than in a plain mismatch.
  auto ev = [&](long type) { return RecordBuilder().Type(type).ConfigEventPosition(config_at); };
  log.Add(RecordBuilder().Type(1).AddProperty("Machine", "m1"))
      .Add(ev(12).Result(1).Blob(UserStart()))
      .Add(ev(40).Blob(HttpRequest()))
      .Add(ev(40).Result(1).Category(7).FailureReason(2).Blob(SqlExec()))
      .Add(ev(49).Blob(UserDefined()))
      .Add(ev(20).Result(1).AddProperty("x", "y").AddProperty("_QEL37", "3"))
      .Add(ev(20).AddProperty("_QEL38", "3"))
      .Add(ev(20).AddProperty("_QEL37", "-1"))
      .Add(ev(12).AddProperty("Machine", "m2"))
      .Add(RecordBuilder().Type(1).AddProperty("Machine", "m1"))
      .Add(ev(13));
  return log.Build();
}

// A log file open on `bytes`, with a converter and a perfdata directory
// holding the data file of computer 0 ("<dir>/perfdata\d00").
class MatchFixture {
 public:
  // Leaves the log open with its events already read, so that comparisons work on stored events
  // while searches read the log again. Failures are recorded with EXPECT, since the ASSERT macros
  // return from the function and cannot be used in a constructor.
  MatchFixture(const std::string& bytes, QEL_LOG_FILE_MODE mode, bool with_path = true) {
    WriteFile(dir_.File("perfdata\\d00"), std::string(64, 'D'));
    WriteFile(dir_.File("u001"), bytes);
    EXPECT_EQ(QEL_OK, log_.Open(dir_.File("u001").c_str(), mode));
    log_.SetBLOBConvert(&converter_);
    // Without this path the converter is still set but command BLOBs are not converted, the
    // situation the last case of the table tests.
    if (with_path) log_.SetLogFilePath((dir_.path() + "/").c_str());
    events_ = ReadEvents(log_);
  }
  CLogFile& log() { return log_; }
  Events& events() { return events_; }

  // CompareCriteria of event i: "TTF" for the three answers, or the code.
  std::string Compare(int i, Criteria& criteria) {
    // The first flag tells whether some group took part, the second whether one of them matched,
    // the third whether all that took part matched. Type 12 with result 1 gives "TTT" for kUser
    // but "TTF" for kSql, which shares just the result.
    bool set = false, any = false, every = false;
    const int rc = log_.CompareCriteria(events_.all[static_cast<std::size_t>(i)].get(), &criteria,
                                        &set, &any, &every);
    // On an error the flags carry no answer, so the code takes their place in the list, as in
    // "191".
    if (rc != QEL_OK) return std::to_string(rc);
    return std::string(set ? "T" : "F") + (any ? "T" : "F") + (every ? "T" : "F");
  }
  std::vector<std::string> CompareAll(Criteria& criteria) {
    std::vector<std::string> answers;
    for (int i = 0; i < static_cast<int>(events_.all.size()); ++i) {
      answers.push_back(Compare(i, criteria));
    }
    return answers;
  }
  // The events FindNextEvent hands out one after the other from the log
  // start record, and the code that ended the search.
  std::vector<int> FindAll(Criteria& criteria, int* end) {
    // Starts from the start record, so the first event is itself a candidate, and copies each hit
    // into current so that the next search goes on behind it.
    std::vector<int> found;
    CLogEvent current;
    EXPECT_EQ(QEL_OK, log_.GetStartEvent(&current));
    CLogEvent next;
    int rc;
    // The limit of 50 stops a search that keeps returning the same event. The result code is then
    // still QEL_OK and fails the caller's check of the end code.
    while ((rc = log_.FindNextEvent(&current, &next, &criteria)) == QEL_OK && found.size() < 50) {
      found.push_back(events_.IndexOf(next));
      EXPECT_EQ(QEL_OK, log_.CopyLogEvent(&next, &current));
    }
    *end = rc;
    return found;
  }

 private:
  // Members are destroyed in reverse order, so the log goes before the converter it holds a
  // pointer to and before the directory its file is in. Keep this order when adding members.
  TempDir dir_;
  CBlobConvert converter_;
  CLogFile log_;
  Events events_;
};

TEST(LogFileMatchTest, CompareAndFindByGroup) {
  // With no group taking part there is nothing to fail, so the third flag is true. FindNextEvent
  // goes by that flag, which is why events answering "FFT" are found too, while configuration
  // events are passed over whatever their answer.
  const std::string F = "FFT";  // no group takes part
  const struct Case {
    const char* name;
    std::function<void(Criteria&)> fill;
    std::vector<std::string> answers;  // kConfig .. kUserEnd
    std::vector<int> found;
    int end = 183;
    bool with_path = true;
  } cases[] = {
      {"empty criteria",
       [](Criteria&) {},
       {F, F, F, F, F, F, F, F, F, F, F},
       {kUser, kHttp, kSql, kMine, kVp3, kVpNone, kVpMinus, kUserM2, kUserEnd}},
      {"EventType {12} and EventResult {1}",
       [](Criteria& c) {
         // Two different groups must both match for a find: kSql and kVp3 have result 1 but
         // another type, kUserM2 has the type but not the result.
         c.AddEventType(12);
         c.AddEventResult(1);
       },
       {"TFF", "TTT", "TFF", "TTF", "TFF", "TTF", "TFF", "TFF", "TTF", "TFF", "TFF"},
       {kUser}},
      {"EventCategory {7} and EventFailure {2, 3}",
       [](Criteria& c) {
         c.AddEventCategory(7);
         // Within a group one matching entry is enough, at whatever place it stands: kSql has
         // reason 2, which is added second here.
         c.AddEventFailure(3);
         c.AddEventFailure(2);
       },
       {"TFF", "TFF", "TFF", "TTT", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {kSql}},
      {"EventType {1}: configuration events match but are never found",
       [](Criteria& c) { c.AddEventType(1); },
       {"TTT", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TTT", "TFF"},
       {}},
      {"EventType {9999, 12}: the unset first entry leaves the group out",
       [](Criteria& c) {
         // The 12 behind the unset entry has no effect either. All answers stay "FFT", and the
         // search finds each event that is not a configuration event.
         c.AddEventType(9999);
         c.AddEventType(12);
       },
       {F, F, F, F, F, F, F, F, F, F, F},
       {kUser, kHttp, kSql, kMine, kVp3, kVpNone, kVpMinus, kUserM2, kUserEnd}},
      {"EventVP {3}: only events of type 20 take part",
       [](Criteria& c) { c.AddEventVP(3); },
       {F, F, F, F, F, "TTT", "TFF", "TFF", F, F, F},
       {kUser, kHttp, kSql, kMine, kVp3, kUserM2, kUserEnd}},
      {"EventVP {-1}: a VP type of -1 never matches",
       [](Criteria& c) { c.AddEventVP(-1); },
       {F, F, F, F, F, "TFF", "TFF", "TFF", F, F, F},
       {kUser, kHttp, kSql, kMine, kUserM2, kUserEnd}},
      {"EventSpecific carried only by the configuration event",
       [](Criteria& c) { c.AddEventSpecific("Machine", "m1"); },
       {"TTT", "TTT", "TTT", "TTT", "TTT", "TTT", "TTT", "TTT", "TTT", "TTT", "TTT"},
       {kUser, kHttp, kSql, kMine, kVp3, kVpNone, kVpMinus, kUserM2, kUserEnd}},
      {"EventSpecific carried by one event",
       [](Criteria& c) {
         // No event has m3, so the match for kUserM2 comes from the second entry. The others fall
         // back to the configuration event's m1 and fail. Both configuration events answer 191,
         // yet the search runs to its end, so it must skip them without comparing them.
         c.AddEventSpecific("Machine", "m3");
         c.AddEventSpecific("Machine", "m2");
       },
       {"191", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TTT", "191", "TFF"},
       {kUserM2}},
      {"ProtocolHTTP {http_request}",
       [](Criteria& c) { c.AddProtocolHTTPCommand("http_request"); },
       {"TFF", "TFF", "TTT", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {kHttp}},
      {"ProtocolSQL {http_request}: the protocol differs",
       [](Criteria& c) { c.AddProtocolSQLCommand("http_request"); },
       {"TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {}},
      {"ProtocolSQL {sqlexec} and ProtocolHTTP {http_request}: any, not every",
       [](Criteria& c) {
         // An event has one protocol, so it can satisfy one of these two groups but not both. The
         // answers reach "TTF" at best and nothing is found.
         c.AddProtocolSQLCommand("sqlexec");
         c.AddProtocolHTTPCommand("http_request");
       },
       {"TFF", "TFF", "TTF", "TTF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {}},
      {"ProtocolASCII {mycommand}: a user-defined command of protocol ASCII",
       [](Criteria& c) { c.AddProtocolASCIICommand("mycommand"); },
       {"TFF", "TFF", "TFF", "TFF", "TTT", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {kMine}},
      {"UserDefined across protocols",
       [](Criteria& c) {
         // The three names form a single group that ignores the protocol, so one hit makes the
         // answer "TTT", unlike the two protocol groups above.
         c.AddUserDefinedCommand("sqlexec");
         c.AddUserDefinedCommand("mycommand");
         c.AddUserDefinedCommand("http_request");
       },
       {"TFF", "TFF", "TTT", "TTT", "TTT", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {kHttp, kSql, kMine}},
      {"ProtocolCommon stays after ClearAllCriteria",
       [](Criteria& c) {
         c.AddProtocolCommonCommand("send");
         c.AddEventType(12);
         // The type criterion is gone afterwards: had it stayed, kUser and kUserM2 would answer
         // "TTF". The common command still counts as a group that takes part, and since no event
         // carries "send", nothing is found.
         c.ClearAllCriteria();
       },
       {"TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {}},
      {"an emptied command entry leaves the group out where it is fetched",
       [](Criteria& c) {
         c.AddProtocolHTTPCommand("http_request");
         // The group still counts as set after this call, so events that fail before an entry is
         // fetched answer "TFF". For kHttp the protocol fits, the emptied entry is fetched and the
         // group drops out, giving "FFT", so the search finds that event.
         c.InitializeArrays();
       },
       {"TFF", "TFF", F, "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {kHttp}},
      {"without a path no BLOB is converted: no protocol match",
       [](Criteria& c) {
         // Both names occur in the log and would match kHttp and kMine if their BLOBs were
         // converted. The groups still take part, so the answer is "TFF" and not "FFT".
         c.AddProtocolHTTPCommand("http_request");
         c.AddUserDefinedCommand("mycommand");
       },
       {"TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF", "TFF"},
       {},
       183,
       false},
  };
  const std::string bytes = MatchLog();
  for (QEL_LOG_FILE_MODE mode : {QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_READ_MAPPED}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == 0 ? ", stream" : ", mapped"));
      // A new fixture and new criteria for each case, because some cases leave criteria behind
      // even after clearing, and the searches move the log's position.
      MatchFixture fixture(bytes, mode, c.with_path);
      // Must stop the case on failure: the answer lists and the enum both rely on exactly these 11
      // events, kConfig at 0 to kUserEnd at 10.
      ASSERT_EQ(11u, fixture.events().all.size());
      Criteria criteria;
      c.fill(criteria);
      EXPECT_EQ(c.answers, fixture.CompareAll(criteria));
      int end = 0;
      EXPECT_EQ(c.found, fixture.FindAll(criteria, &end));
      EXPECT_EQ(c.end, end);
    }
  }
}

// The first event carries k=v itself and matches without any configuration event. The second has
// neither the property nor a position to look it up at, so the comparison fails, and the search
// hands out event 0 and then ends with that same code.
TEST(LogFileMatchTest, EventSpecificWithoutConfigurationEvent) {
  const std::string bytes = LogBuilder()
                                .Add(RecordBuilder().Type(40).AddProperty("k", "v"))
                                .Add(RecordBuilder().Type(40))
                                .Build();
  MatchFixture fixture(bytes, QEL_LOG_FILE_READ_MAPPED);
  Criteria criteria;
  criteria.AddEventSpecific("k", "v");
  EXPECT_EQ((std::vector<std::string>{"TTT", "191"}), fixture.CompareAll(criteria));
  int end = 0;
  EXPECT_EQ((std::vector<int>{0}), fixture.FindAll(criteria, &end));
  EXPECT_EQ(QEL_ERR_NO_CONFIG_POSITION, end);
}

TEST(LogFileMatchTest, TextsAreComparedCutTo255Characters) {
  // The base texts are exactly as long as the bound. The first record goes beyond it, the second
  // meets it, and the third has a name of 254 characters, one short.
  const std::string n255(255, 'n');
  const std::string v255(255, 'v');
  const std::string bytes =
      LogBuilder()
          .Add(RecordBuilder().Type(40).AddProperty(n255 + "tail", v255 + "X"))
          .Add(RecordBuilder().Type(40).AddProperty(n255, v255))
          .Add(RecordBuilder().Type(40).AddProperty(n255.substr(1), v255))
          .Build();
  // The answers follow the three records in order. A cut name of 255 equals the first two but not
  // the third, and 254 characters match the third alone, so a shorter name is not accepted as a
  // prefix. In the third case the "m" stands at index 100, well inside the bound. Mismatches give
  // 191 because these records have no configuration event.
  const struct {
    std::string name, value;
    std::vector<std::string> answers;
  } cases[] = {
      // Both sides cut to 255 characters: the tails beyond do not count.
      {n255 + "other tail", v255 + std::string(300, 'Y'), {"TTT", "TTT", "191"}},
      {n255, v255, {"TTT", "TTT", "191"}},
      // A difference inside the first 255 characters does.
      {std::string(100, 'n') + "m" + std::string(154, 'n'), v255, {"191", "191", "191"}},
      {std::string(254, 'n'), v255, {"191", "191", "TTT"}},
  };
  MatchFixture fixture(bytes, QEL_LOG_FILE_READ_MAPPED);
  for (const auto& c : cases) {
    // Traces the length rather than the name, which would fill the output with hundreds of equal
    // letters.
    SCOPED_TRACE(c.name.size());
    Criteria criteria;
    criteria.AddEventSpecific(c.name.c_str(), c.value.c_str());
    EXPECT_EQ(c.answers, fixture.CompareAll(criteria));
  }
}

TEST(LogFileMatchTest, LookupsDirectlyAndArguments) {
  MatchFixture fixture(MatchLog(), QEL_LOG_FILE_READ_MAPPED);
  CLogFile& log = fixture.log();
  CLogEvent* http = fixture.events().all[kHttp].get();
  CLogEvent* sql = fixture.events().all[kSql].get();
  Criteria criteria;
  // Starts as true so that the first check can tell an untouched flag from one that was set to
  // false.
  bool match = true;
  // Not set: 204, the flag untouched.
  EXPECT_EQ(QEL_ERR_CRITERIA_UNSET, log.LookForHTTPProtocol(http, &match, &criteria));
  EXPECT_TRUE(match);
  // A lookup called on its own converts the event it is given.
  criteria.AddProtocolHTTPCommand("http_request");
  // The SQL event goes first and the HTTP event second, so a lookup that kept using the previously
  // converted event would get one of the two wrong.
  EXPECT_EQ(0, log.LookForHTTPProtocol(sql, &match, &criteria));
  EXPECT_FALSE(match);
  EXPECT_EQ(0, log.LookForHTTPProtocol(http, &match, &criteria));
  EXPECT_TRUE(match);
  // Whether criteria are unset is decided for each group: the HTTP command added above does not
  // make the SQL group count as set.
  EXPECT_EQ(QEL_ERR_CRITERIA_UNSET, log.LookForSQLProtocol(http, &match, &criteria));
  // An event of type 12 never matches a protocol group.
  EXPECT_EQ(0, log.LookForHTTPProtocol(fixture.events().all[kUser].get(), &match, &criteria));
  EXPECT_FALSE(match);
  bool a = false, b = false, c = false;
  // A null argument yields code 1 whichever of the pointers it is: event, criteria, or an output
  // flag.
  EXPECT_EQ(1, log.CompareCriteria(nullptr, &criteria, &a, &b, &c));
  EXPECT_EQ(1, log.CompareCriteria(http, nullptr, &a, &b, &c));
  EXPECT_EQ(1, log.CompareCriteria(http, &criteria, nullptr, &b, &c));
  EXPECT_EQ(1, log.LookForEventType(http, nullptr, &criteria));
  CLogEvent found;
  EXPECT_EQ(1, log.FindNextEvent(http, &found, nullptr));
  EXPECT_EQ(0, log.SetFilter(&criteria));
  // Null is accepted here, unlike in the comparison and search calls above.
  EXPECT_EQ(0, log.SetFilter(nullptr));
  // Past the last event.
  EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS,
            log.FindNextEvent(fixture.events().all[kUserEnd].get(), &found, &criteria));
  // A log file that is not open.
  CLogFile closed;
  EXPECT_EQ(QEL_ERR_NOT_OPEN, closed.FindNextEvent(http, &found, &criteria));
}

// Shows that a BLOB is converted only when a criterion needs it. With the type criterion alone the
// comparison succeeds on a BLOB that cannot be converted; once a protocol command is added, the
// conversion runs and its exception passes through CompareCriteria to the caller.
TEST(LogFileMatchTest, ReservedBlobCodeReachesTheCallerOnlyWhenConverted) {
  const std::string reserved = blobtest::Command(5, 1, 4).Bytes();
  const std::string bytes = LogBuilder().Add(RecordBuilder().Type(40).Blob(reserved)).Build();
  MatchFixture fixture(bytes, QEL_LOG_FILE_READ_MAPPED);
  CLogEvent* event = fixture.events().all[0].get();
  Criteria criteria;
  bool a = false, b = false, c = false;
  criteria.AddEventType(40);
  EXPECT_EQ(0, fixture.log().CompareCriteria(event, &criteria, &a, &b, &c));
  EXPECT_TRUE(c);
  criteria.AddProtocolHTTPCommand("x");
  EXPECT_THROW(fixture.log().CompareCriteria(event, &criteria, &a, &b, &c), std::runtime_error);
  // The comparison that threw left nothing behind for the next one.
  criteria.ClearEventProtocolHTTPCriteria();
  // Uses the same event and log file again, with just the type criterion left, so a half-finished
  // state from the exception would show up here.
  EXPECT_EQ(0, fixture.log().CompareCriteria(event, &criteria, &a, &b, &c));
}

}  // namespace
