// The logs of an agent directory taken as its plain index gives them
// (AgentLogs::kAssumeIndexed), confirmed one by one from what the walk of
// each finds at its start (AssumedLogFound): over the first logs so
// confirmed, the search (AgentLogs::kLocate) finds the same logs under the
// same names and warns of none of them, and where all are confirmed it
// finds exactly them, without a warning, as ConfirmIndexedLogs does. On
// honest agent logs and on damaged ones whose indexes still add up: sizes
// shifted, logs cut, damaged or without their log start record, trailing
// bytes, an insert event, and logs in the other byte order. What the walk
// finds at a log's start itself is what FindAheadAt finds there.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "loglib/logfile/log_file.h"
#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using logviewtest::Order;
using logviewtest::Rec;

// Takes every record as fields, as the commands without a filter do.
class FieldsVisitor : public logview::EventVisitor {
 public:
  bool Visit(const logview::LogUnit&, const logview::WalkedEvent&) override { return true; }
  bool TakesFields() const override { return true; }
};

std::string Text(const logview::LogFoundAhead& f) {
  std::ostringstream text;
  text << f.looked << f.starts << f.end_known << " " << (f.end_known ? f.end : 0) << " "
       << f.inserts << f.next_starts;
  return text.str();
}

std::string Text(const logview::IndexedUser& user) {
  return user.name + " " + std::to_string(user.start) + " " + std::to_string(user.size) + " " +
         std::to_string(user.line);
}

// The index's "name size" lines for `sizes`, under their count line.
std::string Index(const std::vector<long>& sizes) {
  std::string text = std::to_string(sizes.size()) + "\n";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    text += "u00" + std::to_string(i + 1) + " " + std::to_string(sizes[i]) + "\n";
  }
  return text;
}

// Sets the record type of the record at `at` of `log`.
void SetType(std::string* log, long at, long type, Order order) {
  const auto where = static_cast<std::size_t>(at);
  logviewtest::Put16(
      log, where + static_cast<std::size_t>(logviewtest::Get16(*log, where + 18, order)) + 6, type,
      order);
}

// The first record at least `past` bytes after `start` of `log`.
Rec RecordPast(const std::string& log, long start, long past) {
  for (const Rec& r : logviewtest::Records(log, logviewtest::OrderOf(log))) {
    if (r.offset >= start + past) return r;
  }
  ADD_FAILURE() << "no record past " << start;
  return Rec();
}

// An agent log of logs built by the tests' encoder, each in its own order.
std::string EncodedAgentLog(const std::vector<testsupport::ByteOrder>& orders,
                            std::vector<long>* sizes) {
  std::string log;
  sizes->clear();
  for (std::size_t i = 0; i < orders.size(); ++i) {
    testsupport::LogBuilder one;
    one.Terminator(false);
    one.Add(testsupport::RecordBuilder().Type(12).StartTime(100).EndTime(100));
    for (int n = 0; n < 20; ++n) {
      one.Add(testsupport::RecordBuilder().Type(16).StartTime(100 + n).EndTime(101 + n).AddProperty(
          "name", "value " + std::to_string(i * 100 + n)));
    }
    one.Add(testsupport::RecordBuilder().Type(13).StartTime(140).EndTime(140));
    const std::string bytes = one.Build(orders[i]);
    sizes->push_back(static_cast<long>(bytes.size()));
    log += bytes;
  }
  return log;
}

TEST(AssumedLogsTest, ConfirmedLogsAreThoseTheSearchFinds) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.File("agent"), 4, 60, 3, true);
  const std::string log = testsupport::ReadFile(dir.File("agent/u01"));
  const Order order = logviewtest::OrderOf(log);
  logview::AgentFiles honest;
  std::string error;
  ASSERT_TRUE(logview::ReadAgentIndex(dir.File("agent/c01"), &honest, &error)) << error;
  ASSERT_EQ(honest.logs.size(), 4u);
  std::vector<long> sizes, starts;
  for (const logview::IndexedUser& user : honest.users) {
    sizes.push_back(user.size);
    starts.push_back(user.start);
  }

  struct Case {
    std::string what;
    std::string log;
    std::vector<long> sizes;
    std::size_t confirmed;  // the first logs AssumedLogFound confirms
  };
  std::vector<Case> cases;
  cases.push_back({"honest", log, sizes, 4});
  {
    std::vector<long> s = sizes;
    s[0] += 40;
    s[1] -= 40;
    cases.push_back({"sizes shifted inside a record", log, s, 0});
    const Rec first =
        logviewtest::Records(log.substr(static_cast<std::size_t>(starts[1])), order)[0];
    s = sizes;
    s[0] += first.size;
    s[1] -= first.size;
    cases.push_back({"sizes shifted by a record", log, s, 0});
  }
  {
    std::string flipped = log;
    flipped[static_cast<std::size_t>(RecordPast(log, starts[1], 1000).offset) + 1] ^= 0x5a;
    cases.push_back({"record size turned over in log 2", flipped, sizes, 1});
  }
  {
    std::string no_start = log;
    SetType(&no_start, starts[2], 3, order);
    cases.push_back({"log 3 without its log start record", no_start, sizes, 1});
    // The sequence of log 2 ends there (a record of type 0), but the
    // search finds no log after it.
    no_start = log;
    SetType(&no_start, starts[2], 0, order);
    cases.push_back({"log 3's log start record of type 0", no_start, sizes, 1});
    no_start = log;
    SetType(&no_start, 0, 3, order);
    cases.push_back({"log 1 without its log start record", no_start, sizes, 0});
  }
  {
    const Rec r = RecordPast(log, starts[3], 1000);
    std::vector<long> s = sizes;
    s[3] = r.offset + r.size / 2 - starts[3];
    cases.push_back({"last log cut inside a record",
                     log.substr(0, static_cast<std::size_t>(r.offset + r.size / 2)), s, 3});
    s[3] = r.offset - starts[3];
    // Damage the walk tells, not the search: it ends at the file's end.
    cases.push_back(
        {"last log cut between records", log.substr(0, static_cast<std::size_t>(r.offset)), s, 4});
  }
  {
    const Rec r = RecordPast(log, starts[1], 1000);
    std::vector<long> s = sizes;
    s[1] = r.offset - starts[1];
    // Its levels left open: damage the walk tells, not the search.
    cases.push_back({"log 2 cut between records",
                     log.substr(0, static_cast<std::size_t>(r.offset)) +
                         log.substr(static_cast<std::size_t>(starts[2])),
                     s, 4});
  }
  {
    std::vector<long> s = sizes;
    s[3] += 1;
    cases.push_back({"a byte after the last log", log + std::string(1, '\0'), s, 4});
    s[3] += 1;
    cases.push_back({"two bytes after the last log", log + std::string(2, '\0'), s, 3});
    s = sizes;
    s.push_back(1);
    cases.push_back({"a line for a byte after the last log", log + std::string(1, '\0'), s, 3});
  }
  {
    std::vector<long> s = {sizes[0] + sizes[1], sizes[2], sizes[3]};
    cases.push_back({"two logs on one line", log, s, 0});
    s = {sizes[0], sizes[1], sizes[2] + sizes[3]};
    cases.push_back({"the last two logs on one line", log, s, 2});
    s = {sizes[0], 500, sizes[1] - 500, sizes[2], sizes[3]};
    cases.push_back({"one log on two lines", log, s, 1});
  }
  {
    std::string inserting = log;
    SetType(&inserting, RecordPast(log, starts[1], 1000).offset, 38, order);
    cases.push_back({"an insert event in log 2", inserting, sizes, 4});
  }
  using testsupport::ByteOrder;
  for (const auto& orders : std::vector<std::pair<std::string, std::vector<ByteOrder>>>{
           {"encoded, one order", {ByteOrder::kBig, ByteOrder::kBig, ByteOrder::kBig}},
           {"encoded, log 2 in the other order",
            {ByteOrder::kBig, ByteOrder::kLittle, ByteOrder::kBig}},
           {"encoded, log 3 in the other order",
            {ByteOrder::kBig, ByteOrder::kBig, ByteOrder::kLittle}},
           {"encoded, little-endian",
            {ByteOrder::kLittle, ByteOrder::kLittle, ByteOrder::kLittle}}}) {
    std::vector<long> s;
    const std::string encoded = EncodedAgentLog(orders.second, &s);
    const bool one_order =
        orders.second[0] == orders.second[1] && orders.second[1] == orders.second[2];
    cases.push_back({orders.first, encoded, s,
                     one_order ? 3u : (orders.second[1] != orders.second[0] ? 0u : 1u)});
  }

  const std::string index_path = dir.File("c01"), log_path = dir.File("u01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WriteFile(index_path, Index(c.sizes));
    testsupport::WriteFile(log_path, c.log);
    logview::AgentFiles located, assumed;
    located.index_path = assumed.index_path = index_path;
    located.log_path = assumed.log_path = log_path;
    ASSERT_TRUE(logview::ReadAgentIndex(index_path, &located, &error)) << error;
    ASSERT_TRUE(logview::ReadAgentIndex(index_path, &assumed, &error, 1,
                                        logview::AgentLogs::kAssumeIndexed))
        << error;
    ASSERT_TRUE(assumed.logs_assumed) << "the index is plain";

    // What is found at each log's start, looked for and from the walk.
    std::map<long, logview::LogFoundAhead> found;
    CLogFile file;
    ASSERT_EQ(file.Open(log_path.c_str(), QEL_LOG_FILE_READ_MAPPED), 0);
    logview::UnitReader reader;
    for (const logview::IndexedUser& user : assumed.logs) {
      logview::FindAheadAt(&file, user.start, &found[user.start]);
      logview::LogUnit unit;
      unit.file = log_path;
      unit.start = user.start;
      unit.user = user.name;
      FieldsVisitor visitor;
      logview::LogFoundAhead walked;
      bool stop = false;
      ASSERT_TRUE(
          reader.Read(unit, logview::WalkOptions(), false, &visitor, &stop, &error, &walked));
      EXPECT_EQ(Text(walked), Text(found[user.start])) << user.name;
    }
    file.Close();

    std::size_t confirmed = 0;
    while (confirmed < assumed.logs.size() &&
           logview::AssumedLogFound(assumed, confirmed, found[assumed.logs[confirmed].start])) {
      ++confirmed;
    }
    EXPECT_EQ(confirmed, c.confirmed);
    ASSERT_LE(confirmed, located.logs.size());
    for (std::size_t k = 0; k < confirmed; ++k) {
      EXPECT_EQ(Text(located.logs[k]), Text(assumed.logs[k])) << "log " << k + 1;
      const std::string line = "c01 line " + std::to_string(assumed.logs[k].line) + " ";
      for (const std::string& warning : located.index_warnings) {
        EXPECT_NE(warning.compare(0, line.size(), line), 0) << warning;
      }
    }
    logview::AgentFiles confirming = assumed;
    const bool all = logview::ConfirmIndexedLogs(&confirming, found);
    if (confirmed == assumed.logs.size()) {
      EXPECT_TRUE(all);
      EXPECT_TRUE(located.index_warnings.empty()) << located.index_warnings[0];
      ASSERT_EQ(located.logs.size(), assumed.logs.size());
    }
  }
}

}  // namespace
