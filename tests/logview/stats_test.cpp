// The figures of `stats` on a small log built by the tests' own encoder,
// checked by hand: counts, failures by reason, verification points by VP
// type, nearest-rank percentiles of the command durations, the span.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loglib/blob/blob_convert.h"
#include "logview/commands/stats_command.h"
#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"
#include "logview/stats/duration_summary.h"
#include "logview/stats/load_test_stats.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/record_encoder.h"

namespace {

using testsupport::LogBuilder;
using testsupport::RecordBuilder;

TEST(DurationSummaryTest, NearestRankPercentiles) {
  const struct {
    std::vector<long> values;
    long min, p50, p90, p99, max;
    double mean;
  } cases[] = {
      {{}, 0, 0, 0, 0, 0, 0.0},
      {{7}, 7, 7, 7, 7, 7, 7.0},
      {{10, 1, 4, 3, 2}, 1, 3, 10, 10, 10, 4.0},  // ranks 3, 5, 5
      {{5, 5, 5, 9}, 5, 5, 9, 9, 9, 6.0},         // rank 2 of 4 for p50
      {{-2, 0, 2}, -2, 0, 2, 2, 2, 0.0},
      // Small values are counted apart from the rest: the order holds across.
      {{5000, 128, -5, 127, 3}, -5, 127, 5000, 5000, 5000, 1050.6},
      {{-3, -9}, -9, -9, -3, -3, -3, -6.0},
      {{200, 130}, 130, 130, 200, 200, 200, 165.0},
  };
  for (const auto& c : cases) {
    logview::DurationSummary d;
    for (long v : c.values) d.Add(v);
    EXPECT_EQ(d.count(), static_cast<long>(c.values.size()));
    EXPECT_EQ(d.min(), c.min);
    EXPECT_EQ(d.Percentile(50), c.p50);
    EXPECT_EQ(d.Percentile(90), c.p90);
    EXPECT_EQ(d.Percentile(99), c.p99);
    EXPECT_EQ(d.max(), c.max);
    EXPECT_DOUBLE_EQ(d.mean(), c.mean);
  }
  // Merged halves give what adding every value gives.
  logview::DurationSummary low, high, all;
  for (long v : {0L, 1L, 1L, 127L, -4L}) {
    low.Add(v);
    all.Add(v);
  }
  for (long v : {128L, 3L, 9000L}) {
    high.Add(v);
    all.Add(v);
  }
  high.Merge(low);
  for (int p : {1, 25, 50, 75, 90, 100}) EXPECT_EQ(high.Percentile(p), all.Percentile(p)) << p;
  EXPECT_EQ(high.min(), -4);
  EXPECT_EQ(high.max(), 9000);
  EXPECT_EQ(high.count(), 8);
  logview::DurationSummary hundred;
  for (long v = 100; v >= 1; --v) hundred.Add(v);
  EXPECT_EQ(hundred.Percentile(50), 50);
  EXPECT_EQ(hundred.Percentile(90), 90);
  EXPECT_EQ(hundred.Percentile(99), 99);
}

// A command record of kind 1 (cmd_str_1, 24 bytes, no data, no tail).
std::string CommandBlob(unsigned char code) {
  std::string b(24, '\0');
  b[0] = static_cast<char>(code);
  b[1] = 24;
  b[3] = 1;  // ASCII
  return b;
}

constexpr long kT0 = 1000000000;  // 2001-09-09, far from a daylight-saving change

RecordBuilder Command(unsigned char code, long start, long duration, long result = 0,
                      long reason = 5) {
  return RecordBuilder()
      .Type(40)
      .Category(4)
      .StartTime(kT0 + start)
      .EndTime(kT0 + start + duration)
      .Result(result)
      .FailureReason(reason)
      .Blob(CommandBlob(code));
}

RecordBuilder Vp(long start, const char* vp_type, long result) {
  return RecordBuilder()
      .Type(20)
      .StartTime(kT0 + start)
      .EndTime(kT0 + start)
      .Result(result)
      .FailureReason(result == 0 ? 5 : 2)
      .AddProperty("_QEL37", vp_type);
}

// send (58) five times: 1, 2, 3, 4, 10 s, the 10 s one failed (reason 1);
// recv (57) once, 5 s; three VPs of types 2, 2, 3, one failed (reason 2);
// a configuration event at 0 and a user level from 0 to 40 s.
std::string HandCheckedLog() {
  LogBuilder log;
  log.Add(RecordBuilder().Type(1).StartTime(kT0).EndTime(kT0));
  log.Add(RecordBuilder().Type(12).StartTime(kT0).EndTime(kT0).Result(1));  // begin: not counted
  log.Add(Command(58, 1, 1));
  log.Add(Command(58, 2, 2));
  log.Add(Command(57, 4, 5));
  log.Add(Command(58, 9, 3));
  log.Add(Command(58, 12, 4));
  log.Add(Vp(16, "2", 0));
  log.Add(Vp(17, "2", 1));
  log.Add(Vp(18, "3", 0));
  log.Add(Command(58, 20, 10, 1, 1));
  log.Add(RecordBuilder().Type(13).StartTime(kT0 + 30).EndTime(kT0 + 40));
  return log.Build();
}

TEST(LoadTestStatsTest, HandCheckedLog) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("u001"), HandCheckedLog());
  logview::Input input;
  std::string error;
  ASSERT_TRUE(logview::DetectInput(dir.File("u001"), &input, &error)) << error;
  EXPECT_EQ(input.kind, logview::InputKind::kUserLog);
  CBlobConvert convert;
  logview::StatsParts parts;
  parts.per_second = true;
  logview::StatsCollector collector(&convert, 0, stderr, parts);
  ASSERT_TRUE(logview::LogWalker().Walk(input, logview::WalkOptions(), &collector, &error))
      << error;
  EXPECT_EQ(collector.damaged_logs(), 0);

  const logview::LoadTestStats& stats = collector.stats();
  const logview::StatsGroup& total = stats.total();
  EXPECT_EQ(total.events, 12);
  EXPECT_EQ(total.failed, 2);  // the begin event's result is its level's
  EXPECT_EQ(total.failures_by_reason, (std::map<long, long>{{1, 1}, {2, 1}}));
  EXPECT_EQ(total.vp_passed, 2);
  EXPECT_EQ(total.vp_failed, 1);
  EXPECT_EQ(total.commands, 6);
  EXPECT_EQ(total.failed_commands, 1);
  EXPECT_EQ(total.first_start, kT0);
  EXPECT_EQ(total.span_seconds(), 40);
  // all six: 1, 2, 3, 4, 5, 10
  EXPECT_EQ(total.durations.Percentile(50), 3);
  EXPECT_EQ(total.durations.Percentile(90), 10);
  EXPECT_DOUBLE_EQ(total.durations.mean(), 25.0 / 6);

  ASSERT_EQ(stats.commands().size(), 2u);
  const logview::StatsGroup& send = stats.commands().at("send");
  EXPECT_EQ(send.commands, 5);
  EXPECT_EQ(send.failed_commands, 1);
  EXPECT_EQ(send.durations.min(), 1);
  EXPECT_EQ(send.durations.Percentile(50), 3);
  EXPECT_EQ(send.durations.Percentile(90), 10);
  EXPECT_EQ(send.durations.max(), 10);
  EXPECT_DOUBLE_EQ(send.durations.mean(), 4.0);
  EXPECT_EQ(stats.commands().at("recv").durations.max(), 5);
  // The three points follow the send at 12 s.
  EXPECT_EQ(send.vp_passed, 2);
  EXPECT_EQ(send.vp_failed, 1);
  EXPECT_EQ(stats.commands().at("recv").vp_passed, 0);

  ASSERT_EQ(stats.vp_types().size(), 2u);
  EXPECT_EQ(stats.vp_types().at(2).vp_passed, 1);
  EXPECT_EQ(stats.vp_types().at(2).vp_failed, 1);
  EXPECT_EQ(stats.vp_types().at(3).vp_passed, 1);
  EXPECT_TRUE(stats.agents().empty());
  // The series by start second, and the failed events of each reason.
  EXPECT_EQ(stats.per_second().at(kT0).events, 2);  // configuration, user start
  EXPECT_EQ(stats.per_second().at(kT0 + 20).failed, 1);
  ASSERT_EQ(stats.failure_samples().at(1).size(), 1u);
  // after 52-byte records (start, configuration, user start), five
  // commands of 76 bytes and three VPs of 63
  EXPECT_EQ(stats.failure_samples().at(1)[0].id,
            "u001-" + std::to_string(3 * 52 + 5 * 76 + 3 * 63));
  ASSERT_EQ(stats.failure_samples().at(2).size(), 1u);  // the failed VP
  EXPECT_EQ(stats.users().size(), 1u);
}

// The same figures as `logview stats` prints them. The verification points
// after the send at 12 s count under send.
TEST(LoadTestStatsTest, StatsCommandPrintsTheFigures) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("u001"), HandCheckedLog());
  const testsupport::ProcessResult r = logviewtest::Logview({"stats", dir.File("u001")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // name events failed vp-pass vp-fail commands cmd-fail n min mean p50 p90 p99 max fail%
  EXPECT_EQ(logviewtest::StatsRow(r.out, "send"),
            (std::vector<std::string>{"send", "5", "1", "2", "1", "5", "1", "5", "1", "4.00", "3",
                                      "10", "10", "10", "20.00"}))
      << r.out;
  EXPECT_EQ(logviewtest::StatsRow(r.out, "recv"),
            (std::vector<std::string>{"recv", "1", "0", "0", "0", "1", "0", "1", "5", "5.00", "5",
                                      "5", "5", "5", "0.00"}))
      << r.out;
  EXPECT_EQ(logviewtest::StatsRow(r.out, "all"),
            (std::vector<std::string>{"all", "12", "2", "2", "1", "6", "1", "6", "1", "4.17", "3",
                                      "10", "10", "10", "16.67"}))
      << r.out;
  EXPECT_NE(r.out.find("(40 s)"), std::string::npos) << r.out;
  EXPECT_EQ(logviewtest::StatsRow(r.out, "Timeout").at(1), "1") << r.out;  // reason 1
  // The VP table only when asked for.
  EXPECT_TRUE(logviewtest::StatsRow(r.out, "Window").empty()) << r.out;
  const testsupport::ProcessResult vp =
      logviewtest::Logview({"stats", dir.File("u001"), "--group", "vp"});
  ASSERT_EQ(vp.exit_status, 0) << vp.err;
  // type 2: passed, failed, fail%, code
  EXPECT_EQ(logviewtest::StatsRow(vp.out, "Window"),
            (std::vector<std::string>{"Window", "existence", "1", "1", "50.00", "2"}))
      << vp.out;
}

}  // namespace
