// The parts of the report that hold figures of their own: the timeline's
// slots as they coarsen, the bucket chosen from a span, the active users,
// and the escaping that keeps any bytes of a log a valid page.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/render/svg_chart.h"
#include "logview/stats/failure_samples.h"
#include "logview/stats/load_test_timeline.h"

namespace {

using logview::FloorDiv;
using logview::SlotCounts;
using logview::TimeSeries;

// Times added in the given order; every bucket on the ladder from the
// series' resolution up sums exactly what a direct count gives.
TEST(TimeSeriesTest, BucketsSumExactlyAfterCoarsening) {
  std::vector<long> dense, reversed, wide, extreme;
  for (long t = 0; t < 1000; ++t) dense.push_back(1000000000 + t);
  for (long t = 40000; t >= 0; t -= 7) reversed.push_back(t - 20000);  // negative too
  for (long t = 0; t < 3000; ++t) wide.push_back(t * t * 37 % 5000000);
  extreme = {0, -2147483647L - 1, 2147483647L, 86399, 86400, -1};
  const struct {
    const char* name;
    std::vector<long> times;
    long resolution;  // expected after adding them
  } cases[] = {
      {"dense seconds", dense, 1},
      {"reversed, 40000 s across zero", reversed, 5},
      {"5,000,000 s in any order", wide, 600},
      {"the whole 32-bit range", extreme, 86400L * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimeSeries series;
    long min = c.times[0], max = c.times[0];
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      series.Add(c.times[i], i % 3 == 0);
      min = std::min(min, c.times[i]);
      max = std::max(max, c.times[i]);
    }
    EXPECT_EQ(series.resolution(), c.resolution);
    for (long bucket = series.resolution(); bucket <= 86400L * 8;
         bucket = logview::NextTimeStep(bucket)) {
      const std::vector<SlotCounts> got = series.Buckets(bucket, min, max);
      std::map<long, SlotCounts> want;
      for (std::size_t i = 0; i < c.times.size(); ++i) {
        SlotCounts& w = want[FloorDiv(c.times[i], bucket) - FloorDiv(min, bucket)];
        ++w.events;
        if (i % 3 == 0) ++w.failed;
      }
      ASSERT_EQ(static_cast<long>(got.size()), FloorDiv(max, bucket) - FloorDiv(min, bucket) + 1);
      for (std::size_t b = 0; b < got.size(); ++b) {
        const SlotCounts w =
            want.count(static_cast<long>(b)) ? want[static_cast<long>(b)] : SlotCounts();
        ASSERT_EQ(got[b].events, w.events) << "bucket " << bucket << " #" << b;
        ASSERT_EQ(got[b].failed, w.failed) << "bucket " << bucket << " #" << b;
      }
    }
  }
}

TEST(TimeSeriesTest, BucketChosenFromTheSpan) {
  const struct {
    long first, last, min_step, bucket;
  } cases[] = {
      {0, 0, 1, 1},           // one second
      {0, 119, 1, 1},         // 120 buckets of 1 s
      {0, 120, 1, 5},         // 121 would be too many
      {7, 186, 1, 5},         // loggen's sample: 3 minutes
      {0, 119, 30, 30},       // never finer than the resolution
      {0, 3600 * 8, 1, 300},  // a working day: 5 min
      {0, 86400 * 365, 1, 86400L * 4},
      {-61, 61, 1, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logview::ChooseBucket(c.first, c.last, c.min_step, 120), c.bucket)
        << c.first << " .. " << c.last;
  }
  EXPECT_EQ(FloorDiv(-1, 5), -1);
  EXPECT_EQ(FloorDiv(-5, 5), -1);
  EXPECT_EQ(FloorDiv(4, 5), 0);
}

logview::EventRecord Event(long type, long start, long end) {
  logview::EventRecord r;
  r.type = type;
  r.start_time = start;
  r.end_time = end;
  return r;
}

// Users are active from their user start to their user end event, or to
// their last event; a log without a user start event is no user.
TEST(LoadTestTimelineTest, ActiveUsersPerBucketAndPeak) {
  logview::LoadTestTimeline timeline;
  logview::LogUnit main, a, b, c;
  main.user = "main";
  a.host = 1, a.user = "u001";
  b.host = 1, b.user = "u002";
  c.host = 2, c.user = "u001";
  timeline.Add(main, Event(5, 0, 0), false);
  timeline.Add(a, Event(12, 10, 10), false);
  timeline.Add(a, Event(40, 20, 25), true);
  timeline.Add(a, Event(13, 29, 30), false);  // active 10 .. 30
  timeline.Add(b, Event(12, 30, 30), false);
  timeline.Add(b, Event(40, 40, 55), false);  // no user end: active 30 .. 55
  timeline.Add(c, Event(12, 70, 70), false);
  timeline.Add(c, Event(13, 80, 80), false);  // 70 .. 80
  timeline.Add(main, Event(6, 99, 99), false);

  EXPECT_EQ(timeline.ActiveUsers(10, 0, 99), (std::vector<long>{0, 1, 1, 2, 1, 1, 0, 1, 1, 0}));
  EXPECT_EQ(timeline.ActiveUsers(10, 0, 99, 2), (std::vector<long>{0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(timeline.PeakActiveUsers(), std::make_pair(2L, 30L));  // both at 30
  EXPECT_EQ(timeline.PeakActiveUsers(2), std::make_pair(1L, 70L));
  // Every event of an agent counted once, by its start.
  const auto one = timeline.agents().at(1).Buckets(100, 0, 99);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].events, 5);
  EXPECT_EQ(one[0].failed, 1);
  EXPECT_EQ(timeline.agents().at(2).Buckets(10, 0, 99)[7].events, 1);
  EXPECT_EQ(timeline.agents().size(), 2u);  // the main log is no agent
  EXPECT_FALSE(timeline.users().at({-1, "main"}).is_user());
}

// The first failures in time, whatever order the logs are read in.
TEST(FailureSamplesTest, EarliestKeptInTimeOrder) {
  logview::FailureSamples samples;
  logview::LogUnit late, early;
  late.host = 1, late.user = "u001";
  early.host = 2, early.user = "u001";
  for (long t = 100; t < 110; ++t) {  // read first, but later
    logview::EventRecord r = Event(40, t, t);
    r.failure_reason = 1;
    r.id = "late-" + std::to_string(t);
    samples.Add(late, r);
  }
  for (long t : {105L, 50L, 100L, 200L}) {
    logview::EventRecord r = Event(40, t, t);
    r.failure_reason = t == 200 ? 2 : 1;
    r.id = "early-" + std::to_string(t);
    samples.Add(early, r);
  }
  std::vector<std::string> ids;
  for (const auto& s : samples.by_reason().at(1)) ids.push_back(s.id);
  EXPECT_EQ(
      ids, (std::vector<std::string>{"early-50", "late-100", "early-100", "late-101", "late-102"}));
  EXPECT_EQ(samples.by_reason().at(1)[0].host, 2);
  ASSERT_EQ(samples.by_reason().at(2).size(), 1u);
}

TEST(HtmlEscapeTest, AnyBytesMakeValidText) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text 123", "plain text 123"},
      {"<b>\"a\" & 'b'</b>", "&lt;b&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/b&gt;"},
      {"tab\tnew\nline", "tab\tnew\nline"},
      {std::string("nul\0x", 5), "nul" + r + "x"},
      {"\x1b[31m", r + "[31m"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF\xFE", r + r},
      {"\xC0\xAF", r + r},                  // overlong '/'
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"cut \xE2\x82", "cut " + r + r},
      {"\xE2\x82"
       "A",
       r + r + "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(logview::HtmlEscape(c.in), c.out) << c.in;
}

}  // namespace
