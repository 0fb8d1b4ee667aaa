/*
 * Makes the bucket figures of a test from its command series and its timeline of active users.
 * MakeTestTimeSeries settles one width and one time range and passes both to Figures for each
 * series, so buckets of the same index start at the same time in all of them. Without a span both
 * public functions return before the range is read.
 */
#include "logview/stats/test_time_series.h"

#include <algorithm>

#include "logview/stats/command_series.h"
#include "logview/stats/load_test_stats.h"

namespace logview {
namespace {

struct Range {
  long first = 0, last = 0;
};

// The last time is raised to the first start if it lies before it, so the range never runs
// backwards.
Range RangeOf(const LoadTestStats& stats) {
  const StatsGroup& total = stats.total();
  Range r;
  r.first = total.first_start;
  r.last = std::max(total.last_end, total.first_start);
  return r;
}

std::vector<BucketFigures> Figures(const CommandSeries& series, long width, const Range& range,
                                   const std::vector<long>* active) {
  const std::vector<SeriesSlot> slots = series.Buckets(width, range.first, range.last);
  // Rounds the first start down to a multiple of the width: 1007 with width 60 gives 960, and the
  // next bucket starts at 1020. The width must be above 0.
  const long first_start = FloorDiv(range.first, width) * width;
  std::vector<BucketFigures> out(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const SeriesSlot& s = slots[i];
    BucketFigures& f = out[i];
    f.start = first_start + static_cast<long>(i) * width;
    f.commands = s.commands;
    // Divides by the full width even where the test covers just part of the bucket, as its first
    // and last may.
    f.commands_per_second = static_cast<double>(s.commands) / static_cast<double>(width);
    f.failed = s.failed;
    f.error_percent = s.commands > 0
                          ? 100.0 * static_cast<double>(s.failed) / static_cast<double>(s.commands)
                          : 0.0;
    // Without a timeline, or past its end, the count stays at -1.
    if (active != nullptr && i < active->size()) f.active_users = (*active)[i];
    f.p50 = s.durations.Percentile(50);
    f.p90 = s.durations.Percentile(90);
    f.p99 = s.durations.Percentile(99);
  }
  return out;
}

}  // namespace

long AutoBucketWidth(const LoadTestStats& stats) {
  if (!stats.total().has_span) return 1;
  // The coarsest resolution among all series sets the lower bound, because a finer bucket could
  // not be summed from that series.
  long resolution = std::max(stats.timeline().resolution(), stats.series().resolution());
  for (const auto& s : stats.agent_series())
    resolution = std::max(resolution, s.second.resolution());
  for (const auto& s : stats.command_series()) {
    resolution = std::max(resolution, s.second.resolution());
  }
  const Range range = RangeOf(stats);
  return ChooseBucket(range.first, range.last, resolution, kMaxChartBuckets);
}

TestTimeSeries MakeTestTimeSeries(const LoadTestStats& stats, long width) {
  TestTimeSeries out;
  // The width stays 0 here, which tells the caller that there is nothing to show.
  if (!stats.total().has_span) return out;
  out.width = width > 0 ? width : AutoBucketWidth(stats);
  const Range range = RangeOf(stats);
  const LoadTestTimeline& timeline = stats.timeline();
  const std::vector<long> active = timeline.ActiveUsers(out.width, range.first, range.last);
  out.total = Figures(stats.series(), out.width, range, &active);
  for (const auto& a : stats.agent_series()) {
    const std::vector<long> agent_active =
        timeline.ActiveUsers(out.width, range.first, range.last, a.first);
    out.agents[a.first] = Figures(a.second, out.width, range, &agent_active);
  }
  for (const auto& c : stats.command_series()) {
    // Activity is known per user log and not per command name, so no timeline is passed.
    out.commands[c.first] = Figures(c.second, out.width, range, nullptr);
  }
  return out;
}

}  // namespace logview
