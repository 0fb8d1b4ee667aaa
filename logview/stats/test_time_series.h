// TestTimeSeries: the by-time figures of a test, bucket by bucket, made from
// LoadTestStats' command series: for the whole input, per agent and per
// command name. `stats --by-time` prints them; a report may draw them.
//
// Per bucket (start time aligned to a multiple of the width since the
// epoch, from the bucket holding the test's first start to the one holding
// its last end):
//   commands             command events started in the bucket
//   commands_per_second  commands / width
//   failed               of them, the failed ones (load_test_stats.h)
//   error_percent        failed / commands * 100 (0 without commands)
//   active_users         user logs active at some time in the bucket
//                        (load_test_timeline.h); per command name, -1
//   p50, p90, p99        nearest-rank percentiles of the durations (end -
//                        start, whole seconds) of those commands (0 none)
#ifndef FIXLOG_LOGVIEW_TEST_TIME_SERIES_H_
#define FIXLOG_LOGVIEW_TEST_TIME_SERIES_H_

#include <map>
#include <string>
#include <vector>

namespace logview {

class CommandSeries;
class LoadTestStats;

// Buckets a chart or series of a test may have at most when its width is
// chosen for it.
constexpr long kMaxChartBuckets = 120;

struct BucketFigures {
  long start = 0;  // seconds since the epoch
  long commands = 0;
  double commands_per_second = 0;
  long failed = 0;
  double error_percent = 0;
  long active_users = -1;
  long p50 = 0, p90 = 0, p99 = 0;
};

struct TestTimeSeries {
  long width = 0;  // seconds per bucket; 0: the input has no events
  std::vector<BucketFigures> total;
  std::map<int, std::vector<BucketFigures>> agents;
  std::map<std::string, std::vector<BucketFigures>> commands;
};

// The width a test's series and charts get when none is asked for: the
// narrowest step of the time ladder (1, 5, 10, 30 s, 1, 5, 10, 30 min, ...)
// that covers the test's span in at most kMaxChartBuckets buckets and that
// every series of `stats` can sum exactly. 1 for an input without events.
long AutoBucketWidth(const LoadTestStats& stats);

// The series in buckets of `width` seconds (0: AutoBucketWidth). A given
// width must be a multiple of the stats' series width (the same when it was
// gathered with that width).
TestTimeSeries MakeTestTimeSeries(const LoadTestStats& stats, long width);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TEST_TIME_SERIES_H_
