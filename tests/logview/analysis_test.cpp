// The analysis of `stats` and `diff` checked against recounts made here:
// the by-time series (per bucket commands, failures, active users and
// nearest-rank percentiles found by sorting), the series' slots and their
// merge, the ranking of the tables, the bucket widths and the gates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "logview/commands/diff_command.h"
#include "logview/commands/stats_command.h"
#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/stats/command_series.h"
#include "logview/stats/load_test_stats.h"
#include "logview/stats/series_hints.h"
#include "logview/stats/stats_ranking.h"
#include "logview/stats/test_time_series.h"

namespace {

using logview::LoadTestStats;

// Seconds, and the base of the times fed below. It is a multiple of 10 but not of 7 or 60, so
// buckets, which begin at multiples of their width, need not begin at it: with width 60 the bucket
// holding kT0 starts at 999999960, 40 s earlier.
constexpr long kT0 = 1000000000;

// Times are in whole seconds; the end of a command is start + duration, so a duration of 0 ends in
// the second it starts.
struct Cmd {
  int host;
  std::string user;
  std::string name;
  long start, duration;
  bool failed;
};

// Commands of a few users on two agents, from a small linear congruential
// generator: starts spread over `span` seconds, durations 0 .. 12 s with a
// few slow ones, about one in six failed. Each user's commands in start
// order, users one after the other.
std::vector<Cmd> MakeCommands(unsigned seed, int per_user, long span) {
  const char* const names[] = {"send", "recv", "erecv"};
  // "u001" exists on both agents, so a user is identified by host and name together; keying by
  // name alone would join two logs.
  const std::pair<int, const char*> users[] = {{1, "u001"}, {1, "u002"}, {2, "u001"}, {2, "u003"}};
  std::vector<Cmd> out;
  unsigned x = seed;
  // Unsigned overflow wraps, so a seed gives the same commands on each run. The low eight bits are
  // dropped because the low bits of a generator modulo a power of two repeat after short periods.
  // `below` must not be 0, which means a span of at least 4 for the quarter taken below.
  auto next = [&x](unsigned below) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % below;
  };
  for (const auto& u : users) {
    // The user's offset lies below a quarter of the span and the rest of each start below the
    // other three quarters, so no start reaches kT0 + span. For span 400 the latest possible is 99
    // + 299 = 398 s after kT0.
    const long offset = static_cast<long>(next(static_cast<unsigned>(span / 4)));
    std::vector<Cmd> mine;
    for (int i = 0; i < per_user; ++i) {
      // Braced initializers are evaluated left to right, so the name is drawn before the failure.
      // Changing the order or number of draws changes the data that follow from a seed.
      Cmd c{u.first, u.second, names[next(3)], 0, 0, next(6) == 0};
      c.start = kT0 + offset + static_cast<long>(next(static_cast<unsigned>(span - span / 4)));
      // One draw in ten leads to a slow command of 8 .. 12 s, the others last 0 .. 2 s. The gap
      // makes the high percentiles of a bucket differ from its median.
      c.duration = next(10) == 0 ? 8 + static_cast<long>(next(5)) : static_cast<long>(next(3));
      mine.push_back(c);
    }
    // Feed takes a user's first command as the start of its span, so the order by start is
    // required there; stable sorting keeps equal starts in the order they were drawn.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const Cmd& a, const Cmd& b) { return a.start < b.start; });
    out.insert(out.end(), mine.begin(), mine.end());
  }
  return out;
}

// Builds a record with just the fields these tests need. A result of 0 stands for success, as Feed
// passes 1 for a failed command.
logview::EventRecord Event(long type, long start, long end, long result,
                           const std::string& command = "") {
  logview::EventRecord r;
  r.type = type;
  r.start_time = start;
  r.end_time = end;
  r.result = result;
  // Failing events made here share one reason, so a test about several reasons has to overwrite
  // this field after the call.
  r.failure_reason = result == 0 ? 5 : 1;
  // Without a name the record gets no blob at all, which is how the user start, user end and
  // verification events are made.
  if (!command.empty())
    r.blob_values.push_back(logview::BlobValue{logview::kSlotCommandName, command});
  return r;
}

// Both ends are inclusive: a user counts as active in a bucket that holds just the second `from`
// or the second `to`.
struct UserSpan {
  long from = 0, to = 0;
};

// Each user's log: user start at its first command, the commands, user end
// one second after its last end. Returns the users' active spans.
std::map<std::pair<int, std::string>, UserSpan> Feed(const std::vector<Cmd>& commands,
                                                     LoadTestStats* stats) {
  std::map<std::pair<int, std::string>, UserSpan> spans;
  std::size_t i = 0;
  // Each turn takes one run of neighbouring commands with the same host and user as one log. A
  // user's commands must therefore stand together; a second run of the same user would add another
  // start and end event and overwrite its span in the map.
  while (i < commands.size()) {
    logview::LogUnit unit;
    unit.host = commands[i].host;
    unit.user = commands[i].user;
    std::size_t j = i;
    long last = commands[i].start;
    while (j < commands.size() && commands[j].host == unit.host && commands[j].user == unit.user) {
      // The last command to start need not be the last to end: one starting at 0 for 12 s outlasts
      // one starting at 3 for 1 s, so the maximum is taken over the whole run.
      last = std::max(last, commands[j].start + commands[j].duration);
      ++j;
    }
    const long from = commands[i].start;
    stats->Add(unit, Event(12, from, from, 0));
    for (std::size_t k = i; k < j; ++k) {
      const Cmd& c = commands[k];
      stats->Add(unit, Event(40, c.start, c.start + c.duration, c.failed ? 1 : 0, c.name));
    }
    stats->Add(unit, Event(13, last + 1, last + 1, 0));
    // The same two times as in the start and end events just added, so a recount of active users
    // rests on what the stats were given.
    spans[std::make_pair(unit.host, unit.user)] = UserSpan{from, last + 1};
    i = j;
  }
  return spans;
}

// Division rounding down, for b > 0. Plain division rounds toward zero and would put -7 and 7 both
// next to bucket 0; here -7 / 5 gives -((7 + 4) / 5) = -2, while -10 / 5 stays -2.
long FloorDiv(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Nearest rank by sorting: the value at rank ceil(p * n / 100).
long SortedPercentile(std::vector<long> values, int p) {
  // A bucket without commands is thus expected to report 0 for its percentiles.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Adding 99 before the integer division rounds up: 7 values at p = 90 give (630 + 99) / 100 = 7,
  // the largest, and 10 values at p = 50 give 599 / 100 = 5. The lower limit of 1 on the next line
  // matters for p = 0, where the rank would be 0 and the index would wrap.
  const std::size_t rank = (static_cast<std::size_t>(p) * values.size() + 99) / 100;
  return values[std::max<std::size_t>(rank, 1) - 1];
}

// What one bucket should hold. The durations are kept one by one so that percentiles can be found
// by sorting instead of from the stats' own summary.
struct Recount {
  long commands = 0, failed = 0, active = 0;
  std::vector<long> durations;
};

// The buckets of width w from the one holding `first` to the one holding
// `last`, counted from the commands that `keep` selects.
template <typename Keep>
std::vector<Recount> RecountBuckets(const std::vector<Cmd>& commands,
                                    const std::map<std::pair<int, std::string>, UserSpan>& spans,
                                    long w, long first, long last, Keep keep, int host) {
  // Number of the first bucket on a grid that starts at time 0, not at `first`. Subtracting it
  // turns a bucket number into an index of `out`.
  const long base = FloorDiv(first, w);
  // The + 1 counts the buckets at both ends: times 5 and 25 with width 10 lie in buckets 0 and 2,
  // which makes three.
  std::vector<Recount> out(static_cast<std::size_t>(FloorDiv(last, w) - base + 1));
  for (const Cmd& c : commands) {
    if (!keep(c)) continue;
    // A command belongs to the bucket of its start, even when it ends in a later one. Selected
    // commands must start within first .. last, or the index leaves the vector; the spans from
    // Feed ensure this.
    Recount& r = out[static_cast<std::size_t>(FloorDiv(c.start, w) - base)];
    ++r.commands;
    if (c.failed) ++r.failed;
    r.durations.push_back(c.duration);
  }
  for (std::size_t b = 0; b < out.size(); ++b) {
    const long lo = (base + static_cast<long>(b)) * w, hi = lo + w - 1;
    for (const auto& s : spans) {
      // Two closed ranges overlap when each begins no later than the other ends, so a user is
      // active in the buckets between its commands too. A negative host takes the users of every
      // agent. `keep` plays no part here, so for a single command name the count has no meaning
      // and is not compared.
      if ((host < 0 || s.first.first == host) && s.second.from <= hi && s.second.to >= lo) {
        ++out[b].active;
      }
    }
  }
  return out;
}

// Compares one series with its recount, bucket by bucket. A failed size check returns from this
// helper, which keeps the loop from indexing past the shorter vector, but the calling test goes
// on.
void ExpectSeries(const std::vector<logview::BucketFigures>& got, const std::vector<Recount>& want,
                  long w, bool with_active, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t b = 0; b < want.size(); ++b) {
    const logview::BucketFigures& f = got[b];
    const Recount& r = want[b];
    SCOPED_TRACE(what + " bucket " + std::to_string(b));
    EXPECT_EQ(f.commands, r.commands);
    EXPECT_EQ(f.failed, r.failed);
    // The rate divides by the full width, also in the first and last bucket, which the test may
    // cover only in part.
    EXPECT_DOUBLE_EQ(f.commands_per_second, static_cast<double>(r.commands) / w);
    EXPECT_DOUBLE_EQ(f.error_percent, r.commands > 0 ? 100.0 * r.failed / r.commands : 0.0);
    EXPECT_EQ(f.p50, SortedPercentile(r.durations, 50));
    EXPECT_EQ(f.p90, SortedPercentile(r.durations, 90));
    EXPECT_EQ(f.p99, SortedPercentile(r.durations, 99));
    // A series by command name has no active users to report, and -1 marks that apart from a
    // bucket with 0 users.
    EXPECT_EQ(f.active_users, with_active ? r.active : -1);
  }
}

TEST(TestTimeSeriesTest, BucketsEqualARecount) {
  const std::vector<Cmd> commands = MakeCommands(7, 60, 400);
  // width asked for, the stats' own slot width (0: automatic)
  const struct {
    // In {30, 10} the slots are finer than the buckets and three of them make up one bucket; this
    // works out exactly because 30 is a multiple of 10. Width 7 does not divide kT0, so a series
    // counted from its first event instead of from multiples of the width would show here.
    long width, gathered;
  } cases[] = {{1, 1}, {7, 7}, {10, 0}, {60, 0}, {30, 10}, {0, 0}};
  for (const auto& c : cases) {
    LoadTestStats stats(c.gathered);
    const auto spans = Feed(commands, &stats);
    const logview::TestTimeSeries series = logview::MakeTestTimeSeries(stats, c.width);
    const long w = c.width > 0 ? c.width : logview::AutoBucketWidth(stats);
    EXPECT_EQ(series.width, w);
    // The range covers all users, and the agents' and commands' series are held to the same range.
    // An agent that begins later is expected to have empty leading buckets, so that the rows of
    // every series line up.
    long first = spans.begin()->second.from, last = first;
    for (const auto& s : spans) {
      first = std::min(first, s.second.from);
      last = std::max(last, s.second.to);
    }
    const std::string what = "width " + std::to_string(w);
    auto all = [](const Cmd&) { return true; };
    ExpectSeries(series.total, RecountBuckets(commands, spans, w, first, last, all, -1), w, true,
                 what);
    ASSERT_EQ(series.agents.size(), 2u);
    for (int host : {1, 2}) {
      auto on_host = [host](const Cmd& x) { return x.host == host; };
      ExpectSeries(series.agents.at(host),
                   RecountBuckets(commands, spans, w, first, last, on_host, host), w, true,
                   what + " agent " + std::to_string(host));
    }
    // Exactly the three generated names; a user start or end, which carries no name, must not open
    // a series of its own.
    ASSERT_EQ(series.commands.size(), 3u);
    for (const char* name : {"send", "recv", "erecv"}) {
      auto named = [name](const Cmd& x) { return x.name == name; };
      ExpectSeries(series.commands.at(name),
                   RecountBuckets(commands, spans, w, first, last, named, -1), w, false,
                   what + " " + name);
    }
  }
}

// The automatic width: on the ladder, the narrowest that keeps the span in
// kMaxChartBuckets buckets.
TEST(TestTimeSeriesTest, AutomaticWidth) {
  // With the buckets on multiples of the width, the rows come to 60, 80, 119, 37 and 81 buckets.
  // For 3 h the count is 37 rather than 36 because kT0 lies 100 s into a 300 s bucket, which
  // pushes the last second into one more.
  const struct {
    long span;
    long width;
  } cases[] = {{60, 1}, {400, 5}, {1190, 10}, {3 * 3600, 300}, {20 * 86400, 21600}};
  for (const auto& c : cases) {
    LoadTestStats stats;
    logview::LogUnit unit;
    unit.user = "u001";
    stats.Add(unit, Event(12, kT0, kT0, 0));
    // A command every second of the first hour makes more slots than an
    // automatic series keeps: it must have grown its resolution.
    for (long t = 0; t < std::min(c.span, 5000L); ++t) {
      stats.Add(unit, Event(40, kT0 + t, kT0 + t, 0, "send"));
    }
    // The end event falls on the last second of the span, so first and last second together cover
    // exactly c.span seconds.
    stats.Add(unit, Event(13, kT0 + c.span - 1, kT0 + c.span - 1, 0));
    EXPECT_EQ(logview::AutoBucketWidth(stats), c.width) << c.span;
    const logview::TestTimeSeries series = logview::MakeTestTimeSeries(stats, 0);
    // The sum shows that no command is lost or counted twice when slots are joined into wider ones
    // and then into buckets.
    long sum = 0;
    for (const auto& b : series.total) sum += b.commands;
    EXPECT_EQ(sum, std::min(c.span, 5000L)) << c.span;
    EXPECT_LE(static_cast<long>(series.total.size()), logview::kMaxChartBuckets);
  }
}

// Two series merged hold what one series of all the commands holds, also
// when the halves grew to different resolutions.
TEST(CommandSeriesTest, MergeOfTwoHalves) {
  // Width 0 lets the resolution grow with the data, 5 asks for a given one. In the second row one
  // half is packed into 100 s while the other is spread over 9000 s, which drives their
  // resolutions apart.
  const struct {
    long width;
    long first_span, second_span;
  } cases[] = {{0, 300, 300}, {0, 100, 9000}, {5, 300, 300}};
  for (const auto& c : cases) {
    logview::CommandSeries whole(c.width), a(c.width), b(c.width);
    unsigned x = 11;
    for (int i = 0; i < 12000; ++i) {
      x = x * 1103515245u + 12345u;
      // Even turns go to `a` and odd ones to `b`, and `whole` gets both, so it is the reference
      // for either merge.
      const bool first = i % 2 == 0;
      const long start = kT0 + static_cast<long>((x >> 8) % (first ? c.first_span : c.second_span));
      const long duration = static_cast<long>((x >> 4) % 7);
      whole.Add(start, i % 5 == 0, duration);
      (first ? a : b).Add(start, i % 5 == 0, duration);
    }
    if (c.second_span > 5000) {
      // Makes sure the row does what it is there for: with equal resolutions the merge would not
      // have to bring two slot widths together.
      EXPECT_LT(a.resolution(), b.resolution());
    }
    // Either way round.
    logview::CommandSeries ab = a, ba = b;
    // The merges work on copies, so the second one still sees `a` and `b` as they were filled.
    ab.Merge(b);
    ba.Merge(a);
    for (const logview::CommandSeries* m : {&ab, &ba}) {
      EXPECT_EQ(m->resolution(), whole.resolution());
      // Buckets cannot be finer than the slots they are made from, so the width is raised to the
      // resolution when that exceeds 60 s.
      const long w = std::max(m->resolution(), 60L);
      const std::vector<logview::SeriesSlot> merged = m->Buckets(w, kT0, kT0 + 9000);
      const std::vector<logview::SeriesSlot> direct = whole.Buckets(w, kT0, kT0 + 9000);
      ASSERT_EQ(merged.size(), direct.size());
      for (std::size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].commands, direct[i].commands) << i;
        EXPECT_EQ(merged[i].failed, direct[i].failed) << i;
        // Percentiles of two halves cannot be combined from their results; equality here means the
        // merge joined the distributions themselves.
        EXPECT_EQ(merged[i].durations.Percentile(90), direct[i].durations.Percentile(90)) << i;
        EXPECT_DOUBLE_EQ(merged[i].durations.mean(), direct[i].durations.mean()) << i;
      }
    }
  }
}

// The same for the timeline's per-agent event counts, whose slots grow
// with the range of times rather than their number.
TEST(CommandSeriesTest, TimelineSeriesMerge) {
  logview::TimeSeries whole, narrow, wide;
  for (long t = 0; t < 100; ++t) {
    whole.Add(kT0 + t, t % 3 == 0);
    narrow.Add(kT0 + t, t % 3 == 0);
  }
  // 1031 events, 97 s apart, against 100 in neighbouring seconds above. The second at kT0 is in
  // both sets, so a merge also has to add up counts that meet in one slot.
  for (long t = 0; t < 100000; t += 97) {
    whole.Add(kT0 + t, t % 2 == 0);
    wide.Add(kT0 + t, t % 2 == 0);
  }
  // Stops the test if both series have the same resolution, since the two merges below would then
  // not cover the coarsening of the finer one, in either direction.
  ASSERT_LT(narrow.resolution(), wide.resolution());
  logview::TimeSeries nw = narrow, wn = wide;
  nw.Merge(wide);
  wn.Merge(narrow);
  for (const logview::TimeSeries* m : {&nw, &wn}) {
    EXPECT_EQ(m->resolution(), whole.resolution());
    const auto got = m->Buckets(3600, kT0, kT0 + 100000);
    const auto want = whole.Buckets(3600, kT0, kT0 + 100000);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].events, want[i].events) << i;
      EXPECT_EQ(got[i].failed, want[i].failed) << i;
    }
  }
}

TEST(StatsGroupTest, MergeOfTwoHalves) {
  // 160 commands, 40 for each user, so the cut at 80 below falls between the second and the third
  // user. A cut inside a user's run would make Feed write a start and an end event for each piece,
  // and the event counts would no longer agree.
  const std::vector<Cmd> commands = MakeCommands(3, 40, 200);
  LoadTestStats whole, a, b;
  Feed(commands, &whole);
  std::vector<Cmd> first(commands.begin(), commands.begin() + 80);
  std::vector<Cmd> second(commands.begin() + 80, commands.end());
  Feed(first, &a);
  Feed(second, &b);
  logview::StatsGroup merged = a.total();
  merged.Merge(b.total());
  const logview::StatsGroup& w = whole.total();
  EXPECT_EQ(merged.events, w.events);
  EXPECT_EQ(merged.failed, w.failed);
  EXPECT_EQ(merged.commands, w.commands);
  EXPECT_EQ(merged.failed_commands, w.failed_commands);
  // Compares the whole map, so a reason that occurs in one half only must be carried over and one
  // in both must be added up.
  EXPECT_EQ(merged.failures_by_reason, w.failures_by_reason);
  EXPECT_EQ(merged.first_start, w.first_start);
  EXPECT_EQ(merged.last_end, w.last_end);
  EXPECT_EQ(merged.durations.Percentile(99), w.durations.Percentile(99));
}

// The stats of two sets of logs merged equal those of all the logs read
// at once: figures, series, timeline and failure samples.
TEST(LoadTestStatsMergeTest, TwoSetsOfLogs) {
  const std::vector<Cmd> commands = MakeCommands(9, 50, 300);
  logview::StatsParts parts;
  // Has the per-second figures gathered that are compared further down.
  parts.per_second = true;
  for (long width : {0L, 10L}) {
    LoadTestStats whole(width, parts), a(width, parts), b(width, parts);
    Feed(commands, &whole);
    // users 1 and 3 in one part, 2 and 4 in the other
    std::vector<Cmd> odd, even;
    // With 50 commands to a user, i / 50 is the user's number: 0 .. 49 and 100 .. 149 go to `odd`,
    // the rest to `even`. Each part holds one user of either agent, so the merge has to join
    // agents and not just add new ones.
    for (std::size_t i = 0; i < commands.size(); ++i) {
      (i / 50 % 2 == 0 ? odd : even).push_back(commands[i]);
    }
    Feed(odd, &a);
    Feed(even, &b);
    a.Merge(b);
    EXPECT_EQ(a.total().events, whole.total().events);
    EXPECT_EQ(a.total().failed, whole.total().failed);
    EXPECT_EQ(a.total().span_seconds(), whole.total().span_seconds());
    // The sizes are checked first, so that the lookups by key below can only miss when the keys
    // themselves differ.
    ASSERT_EQ(a.users().size(), whole.users().size());
    ASSERT_EQ(a.agents().size(), whole.agents().size());
    ASSERT_EQ(a.commands().size(), whole.commands().size());
    for (const auto& c : whole.commands()) {
      EXPECT_EQ(a.commands().at(c.first).durations.Percentile(90),
                c.second.durations.Percentile(90));
      EXPECT_EQ(a.commands().at(c.first).failed, c.second.failed);
    }
    EXPECT_EQ(a.per_second().size(), whole.per_second().size());
    // A peak cannot be had from the parts' peaks: two parts with 2 users each may reach 4
    // together, or stay at 2 if they do not overlap. The merged timeline has to keep the users'
    // starts and ends.
    EXPECT_EQ(a.timeline().PeakActiveUsers(), whole.timeline().PeakActiveUsers());
    EXPECT_EQ(a.timeline().PeakActiveUsers(2), whole.timeline().PeakActiveUsers(2));
    const logview::TestTimeSeries merged = logview::MakeTestTimeSeries(a, width);
    const logview::TestTimeSeries direct = logview::MakeTestTimeSeries(whole, width);
    ASSERT_EQ(merged.width, direct.width);
    // A failed size check leaves just this lambda, and the remaining series are still compared.
    auto same = [](const std::vector<logview::BucketFigures>& x,
                   const std::vector<logview::BucketFigures>& y, const std::string& what) {
      ASSERT_EQ(x.size(), y.size()) << what;
      for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].commands, y[i].commands) << what << " " << i;
        EXPECT_EQ(x[i].failed, y[i].failed) << what << " " << i;
        EXPECT_EQ(x[i].active_users, y[i].active_users) << what << " " << i;
        EXPECT_EQ(x[i].p99, y[i].p99) << what << " " << i;
      }
    };
    same(merged.total, direct.total, "total");
    for (const auto& agent : direct.agents) {
      same(merged.agents.at(agent.first), agent.second, "agent");
    }
    for (const auto& c : direct.commands) same(merged.commands.at(c.first), c.second, c.first);
    // The first failures in time, whichever part they were read in.
    ASSERT_EQ(a.failure_samples().size(), whole.failure_samples().size());
    for (const auto& r : whole.failure_samples()) {
      // The samples are matched per reason and in order of position. `whole` read the users in
      // another order than the two parts did, so picking samples by reading order instead of by
      // time would give different lists.
      const auto& got = a.failure_samples().at(r.first);
      ASSERT_EQ(got.size(), r.second.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start_time, r.second[i].start_time) << i;
      }
    }
  }
}

// The series of the whole input and of each agent when the parts merged
// hold one agent's commands, several agents', none, or commands without an
// agent: what one stats of every log holds.
TEST(LoadTestStatsMergeTest, PartsOfOneAgentOrMore) {
  const std::vector<Cmd> all = MakeCommands(5, 40, 400);  // 4 users of 40, in order
  std::vector<Cmd> unhosted = all;
  // The last 40 commands are the fourth user's. A host of -1 is a log without an agent; its
  // commands belong in the series of the whole input but in no agent's.
  for (std::size_t i = 120; i < 160; ++i) unhosted[i].host = -1;  // (2, u003) without an agent
  const struct {
    const char* name;
    const std::vector<Cmd>* commands;
    // Users 0 and 1 are on agent 1, users 2 and 3 on agent 2. An empty list is a part without any
    // log, whose stats are merged with nothing in them.
    std::vector<std::vector<int>> parts;  // the users (0..3) of each part, in order
  } cases[] = {
      {"one agent each", &all, {{0, 1}, {2, 3}}},
      {"the same agent", &all, {{0}, {1}, {2, 3}}},
      {"nothing, then one agent", &all, {{}, {0, 1}, {2, 3}}},
      {"one agent, then nothing", &all, {{0, 1}, {}, {2}, {3}}},
      {"both agents, then one", &all, {{0, 2}, {1}, {3}}},
      {"one agent, then both", &all, {{0}, {1, 2, 3}}},
      {"no agent after one", &unhosted, {{0, 1, 3}, {2}}},
      {"no agent first", &unhosted, {{3}, {0, 1, 2}}},
      {"all in one", &unhosted, {{0, 1, 2, 3}}},
  };
  for (long width : {0L, 10L}) {
    for (const auto& c : cases) {
      // The commands in the order in which the parts bring them, so the single reading below sees
      // the users in the same sequence as the merged parts.
      std::vector<Cmd> ordered;
      LoadTestStats merged(width);
      for (const std::vector<int>& users : c.parts) {
        std::vector<Cmd> part;
        for (int u : users) {
          // Each user takes 40 neighbouring commands, so user u begins at 40 * u; this must follow
          // the per-user count given to MakeCommands.
          const auto from = c.commands->begin() + 40 * u;
          part.insert(part.end(), from, from + 40);
        }
        LoadTestStats stats(width);
        Feed(part, &stats);
        merged.Merge(stats);
        ordered.insert(ordered.end(), part.begin(), part.end());
      }
      LoadTestStats whole(width);
      Feed(ordered, &whole);
      const std::string what = std::string(c.name) + " width " + std::to_string(width);
      const logview::TestTimeSeries got = logview::MakeTestTimeSeries(merged, width);
      const logview::TestTimeSeries want = logview::MakeTestTimeSeries(whole, width);
      ASSERT_EQ(got.width, want.width) << what;
      // An equal number of agent series means that the commands without an agent have not been
      // given a series in one way of reading and left out in the other.
      ASSERT_EQ(merged.agent_series().size(), whole.agent_series().size()) << what;
      ASSERT_EQ(got.agents.size(), want.agents.size()) << what;
      auto same = [&what](const std::vector<logview::BucketFigures>& x,
                          const std::vector<logview::BucketFigures>& y, const std::string& which) {
        ASSERT_EQ(x.size(), y.size()) << what << " " << which;
        for (std::size_t i = 0; i < x.size(); ++i) {
          EXPECT_EQ(x[i].commands, y[i].commands) << what << " " << which << " " << i;
          EXPECT_EQ(x[i].failed, y[i].failed) << what << " " << which << " " << i;
          EXPECT_EQ(x[i].p50, y[i].p50) << what << " " << which << " " << i;
          EXPECT_EQ(x[i].p99, y[i].p99) << what << " " << which << " " << i;
        }
      };
      same(got.total, want.total, "total");
      for (const auto& agent : want.agents) {
        ASSERT_EQ(got.agents.count(agent.first), 1u) << what << " agent " << agent.first;
        same(got.agents.at(agent.first), agent.second, "agent " + std::to_string(agent.first));
      }
      // An agent's commands are those its series holds.
      long on_agents = 0, hosted = 0;
      for (const auto& agent : got.agents) {
        for (const auto& b : agent.second) on_agents += b.commands;
      }
      // Counts the commands with an agent: 160 in the rows over `all`, 120 in those over
      // `unhosted`. If the whole input's series were taken for an agent's although hostless
      // commands are in it, the sum would come out too high.
      for (const Cmd& cmd : ordered) hosted += cmd.host >= 0 ? 1 : 0;
      EXPECT_EQ(on_agents, hosted) << what;
    }
  }
}

// Parts read at once by threads that share their series' resolution
// (ResolutionBoard) merge into what the same parts read alone merge into:
// the same series of the whole input, and for each agent and each command
// name a series no wider than it with the same sums in its buckets; the
// same bucket width chosen; whether the parts ran side by side or one after
// another (a later one starting at the step the earlier ones found).
TEST(LoadTestStatsMergeTest, SharedResolutions) {
  // 4 users of 1200 commands over 6 h: each alone fills more than
  // kMaxSlots slots of a few narrow steps, all together of wider ones.
  const std::vector<Cmd> all = MakeCommands(7, 1200, 6 * 3600);
  // One user per part, then parts that each mix both agents, then one agent per part, and last a
  // small part followed by one three times its size.
  const std::vector<std::vector<int>> cases[] = {
      {{0}, {1}, {2}, {3}}, {{0, 2}, {1, 3}}, {{0, 1}, {2, 3}}, {{3}, {0, 1, 2}}};
  // The buckets `width` wide of both series agree.
  const auto same_buckets = [](const logview::CommandSeries& got,
                               const logview::CommandSeries& want, long width,
                               const std::string& what) {
    // The starts lie within 21600 s after kT0, so the range leaves wide room on both sides, and a
    // command moved to a wrong time would still be seen.
    const long first = kT0 - 100000, last = kT0 + 100000;
    const std::vector<logview::SeriesSlot> x = got.Buckets(width, first, last);
    const std::vector<logview::SeriesSlot> y = want.Buckets(width, first, last);
    ASSERT_EQ(x.size(), y.size()) << what;
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Ends the comparison at the first bucket that differs, since one misplaced command would
      // otherwise report many buckets after it.
      ASSERT_EQ(x[i].commands, y[i].commands) << what << " " << i;
      EXPECT_EQ(x[i].failed, y[i].failed) << what << " " << i;
      EXPECT_EQ(x[i].durations.Percentile(50), y[i].durations.Percentile(50)) << what << " " << i;
      EXPECT_EQ(x[i].durations.max(), y[i].durations.max()) << what << " " << i;
    }
  };
  for (const auto& parts : cases) {
    std::vector<std::vector<Cmd>> commands;
    for (const std::vector<int>& users : parts) {
      commands.emplace_back();
      for (int u : users) {
        const auto from = all.begin() + 1200 * u;
        commands.back().insert(commands.back().end(), from, from + 1200);
      }
    }
    // The reference: the same parts read without a board and merged in order. The resolution of
    // each part is noted before the merge, to show later what sharing changed.
    LoadTestStats alone;
    std::vector<long> alone_resolution;
    for (const std::vector<Cmd>& part : commands) {
      LoadTestStats stats;
      Feed(part, &stats);
      alone_resolution.push_back(stats.series().resolution());
      alone.Merge(stats);
    }
    for (bool threads : {true, false}) {
      const std::string what =
          std::to_string(parts.size()) + " parts" + (threads ? " side by side" : " in turn");
      // A new board for each run, so no resolution carries over from the one before. It is
      // declared ahead of the stats that are given its address and is therefore destroyed after
      // them.
      logview::ResolutionBoard board;
      // Sized before the first thread starts; growing the vector later would move elements that
      // running threads are writing to.
      std::vector<LoadTestStats> stats(commands.size());
      std::vector<std::thread> running;
      for (std::size_t i = 0; i < commands.size(); ++i) {
        // The board is attached before the part is fed, so the series can take up a step found by
        // others from their first command on.
        stats[i].ShareSeriesResolutions(&board);
        if (threads) {
          // The index is captured by value because the loop changes it while the thread runs. Each
          // thread writes to its own element and reads its own commands; the board is what the
          // threads have in common.
          running.emplace_back([&commands, &stats, i] { Feed(commands[i], &stats[i]); });
        } else {
          Feed(commands[i], &stats[i]);
        }
      }
      // The stats may be read only after the joins. For parts read in turn the list is empty and
      // nothing is waited for.
      for (std::thread& t : running) t.join();
      // In turn, the last part starts where the others left the board.
      if (!threads && alone_resolution.back() < alone.series().resolution()) {
        // Checked only where the last part alone stays finer than the merged whole; otherwise the
        // board has nothing coarser to pass on.
        EXPECT_GT(stats.back().series().resolution(), alone_resolution.back()) << what;
      }
      LoadTestStats merged;
      for (const LoadTestStats& part : stats) merged.Merge(part);
      const long width = alone.series().resolution();
      ASSERT_EQ(merged.series().resolution(), width) << what;
      same_buckets(merged.series(), alone.series(), width, what + " whole");
      const auto agents = merged.agent_series(), want_agents = alone.agent_series();
      ASSERT_EQ(agents.size(), want_agents.size()) << what;
      for (const auto& a : want_agents) {
        const std::string which = what + " agent " + std::to_string(a.first);
        // An agent's series holds fewer commands and may stay finer than the whole, so its
        // resolution is bounded instead of compared. Both are then brought to the whole's width,
        // where their buckets must agree.
        EXPECT_LE(agents.at(a.first).resolution(), width) << which;
        same_buckets(agents.at(a.first), a.second, width, which);
      }
      ASSERT_EQ(merged.command_series().size(), alone.command_series().size()) << what;
      for (const auto& c : alone.command_series()) {
        EXPECT_LE(merged.command_series().at(c.first).resolution(), width) << what << c.first;
        same_buckets(merged.command_series().at(c.first), c.second, width, what + " " + c.first);
      }
      EXPECT_EQ(logview::AutoBucketWidth(merged), logview::AutoBucketWidth(alone)) << what;
    }
  }
}

// Ranking: rows by the key asked for (descending, ties in name order),
// cut to --top; the default user table: the ten with most failures.
TEST(StatsRankingTest, OrderAndCut) {
  LoadTestStats stats;
  logview::LogUnit unit;
  unit.host = 1;
  // user i: i + 1 commands "c<i % 3>", i % 4 of them failed, durations i .. 2i
  for (int i = 0; i < 14; ++i) {
    unit.user = logview::Format("u%03d", i);
    for (int k = 0; k <= i; ++k) {
      // Even k last i seconds and odd k twice that, so user 13 has seven commands of 13 s and
      // seven of 26 s. The first i % 4 commands fail, which never exceeds the i + 1 there are.
      stats.Add(unit, Event(40, kT0 + k, kT0 + k + i + (k % 2) * i, k < i % 4 ? 1 : 0,
                            logview::Format("c%d", i % 3)));
    }
  }
  auto names = [&](logview::StatsTable table, const logview::RankOptions& options) {
    std::vector<std::string> out;
    for (const auto& r : logview::RankRows(stats, table, options)) out.push_back(r.name);
    return out;
  };
  using logview::SortKey;
  using logview::StatsTable;
  logview::RankOptions defaults;
  // failures: u003, u007, u011 have 3; u002, u006, u010 2; u001, u005, u009, u013 1
  EXPECT_EQ(names(StatsTable::kUser, defaults),
            (std::vector<std::string>{"01/u003", "01/u007", "01/u011", "01/u002", "01/u006",
                                      "01/u010", "01/u001", "01/u005", "01/u009", "01/u013"}));
  // c0: users 0, 3, 6, 9, 12 -> 35 commands; c1: 1, 4, 7, 10, 13 -> 40; c2: 30
  EXPECT_EQ(names(StatsTable::kCommand, defaults), (std::vector<std::string>{"c1", "c0", "c2"}));
  logview::RankOptions users;
  users.tables = {StatsTable::kUser};
  // Naming the table lifts the limit of ten rows, and without a sort key the rows come in name
  // order instead of by failures.
  EXPECT_EQ(names(StatsTable::kUser, users).size(), 14u);
  EXPECT_EQ(names(StatsTable::kUser, users).front(), "01/u000");
  // By median, user 13 leads with 13 s: rank 7 of its 14 values is the last of the short ones. By
  // maximum it is 26 s against 24 s. A top of 0 means no rows, not no limit.
  const struct {
    SortKey key;
    long top;
    std::vector<std::string> want;
  } cases[] = {
      {SortKey::kCount, 3, {"01/u013", "01/u012", "01/u011"}},
      {SortKey::kFailed, 4, {"01/u003", "01/u007", "01/u011", "01/u002"}},
      {SortKey::kFailPercent, 2, {"01/u003", "01/u002"}},  // 3 of 4, 2 of 3
      {SortKey::kMax, 2, {"01/u013", "01/u012"}},
      {SortKey::kP50, 1, {"01/u013"}},
      {SortKey::kMean, 0, {}},
  };
  for (const auto& c : cases) {
    users.sort = c.key;
    users.top = c.top;
    EXPECT_EQ(names(StatsTable::kUser, users), c.want) << static_cast<int>(c.key);
  }
}

TEST(StatsRankingTest, ReasonsByCount) {
  LoadTestStats stats;
  logview::LogUnit unit;
  unit.user = "u001";
  // Reason 3 occurs three times, 2 twice and 1 once, so the order by count is the reverse of the
  // order by number and of first appearance.
  const long reasons[] = {1, 3, 3, 2, 3, 2};
  for (long reason : reasons) {
    logview::EventRecord r = Event(40, kT0, kT0, 1, "send");
    r.failure_reason = reason;
    stats.Add(unit, r);
  }
  logview::RankOptions options;
  options.sort = logview::SortKey::kP90;  // reasons keep their count order
  std::vector<long> order;
  for (const auto& r : logview::RankRows(stats, logview::StatsTable::kReason, options)) {
    order.push_back(r.key);
  }
  EXPECT_EQ(order, (std::vector<long>{3, 2, 1}));
}

// A verification point counts under the command before it in its log, not
// after a level opened or closed, and not under another log's command.
TEST(StatsRankingTest, VerificationPointsUnderTheirCommand) {
  LoadTestStats stats;
  logview::LogUnit a, b;
  a.user = "u001";
  b.user = "u002";
  stats.Add(a, Event(40, kT0, kT0 + 1, 0, "send"));
  stats.Add(a, Event(20, kT0 + 1, kT0 + 1, 0));
  stats.Add(a, Event(20, kT0 + 2, kT0 + 2, 1));
  stats.Add(a, Event(40, kT0 + 3, kT0 + 4, 0, "recv"));
  stats.Add(a, Event(15, kT0 + 4, kT0 + 4, 0));  // script end
  stats.Add(a, Event(20, kT0 + 5, kT0 + 5, 1));  // checks no command
  stats.Add(b, Event(20, kT0 + 5, kT0 + 5, 0));  // a new log: no command yet
  // The two points after "send" went to it, one passed and one failed. The failed point leaves the
  // command's own failure count at 0.
  const logview::StatsGroup& send = stats.commands().at("send");
  EXPECT_EQ(send.vp_passed, 1);
  EXPECT_EQ(send.vp_failed, 1);
  EXPECT_EQ(send.events, 1);  // the points are not the command's events
  EXPECT_EQ(send.failed, 0);
  EXPECT_EQ(stats.commands().at("recv").vp_passed + stats.commands().at("recv").vp_failed, 0);
  // The total takes in points that no command can claim: the pass in `b` and the failure after the
  // script end are counted here beside the two of "send".
  EXPECT_EQ(stats.total().vp_passed, 2);
  EXPECT_EQ(stats.total().vp_failed, 2);
}

TEST(StatsOptionsTest, WidthsTablesAndKeys) {
  // A bare number means seconds, and "auto" gives 0, so a width of 0 written out is refused. The
  // blank before 5 is refused too, although the C number parsers would skip it, and the
  // twenty-digit value is beyond a 64-bit long.
  const struct {
    const char* text;
    bool ok;
    long seconds;
  } widths[] = {{"auto", true, 0},   {"10s", true, 10},
                {"10", true, 10},    {"1m", true, 60},
                {"5min", true, 300}, {"2h", true, 7200},
                {"1d", true, 86400}, {"0s", false, 0},
                {"-5s", false, 0},   {"10x", false, 0},
                {"", false, 0},      {"s", false, 0},
                {" 5", false, 0},    {"99999999999999999999", false, 0}};
  for (const auto& w : widths) {
    // Starts at a value no width can have, so a parser that accepts "auto" without writing its 0
    // is noticed.
    long seconds = -1;
    std::string error;
    EXPECT_EQ(logview::ParseBucketWidth(w.text, &seconds, &error), w.ok) << w.text;
    if (w.ok) {
      EXPECT_EQ(seconds, w.seconds) << w.text;
    } else {
      EXPECT_NE(error.find(w.text), std::string::npos) << error;
    }
  }
  std::vector<logview::StatsTable> tables;
  std::string error;
  EXPECT_TRUE(logview::ParseStatsTables("user,total,user", &tables, &error));
  // A table named twice is kept once, at its first place, and the order is that of the text.
  EXPECT_EQ(tables, (std::vector<logview::StatsTable>{logview::StatsTable::kUser,
                                                      logview::StatsTable::kTotal}));
  tables.clear();
  EXPECT_FALSE(logview::ParseStatsTables("users", &tables, &error));
  EXPECT_NE(error.find("'users'"), std::string::npos) << error;
  logview::SortKey key = logview::SortKey::kNone;
  EXPECT_TRUE(logview::ParseSortKey("fail%", &key, &error));
  EXPECT_EQ(key, logview::SortKey::kFailPercent);
  EXPECT_FALSE(logview::ParseSortKey("p95", &key, &error));
}

TEST(DiffGateTest, Grammar) {
  // The form is an optional scope and colon, a metric, > or <, and a signed number with an
  // optional %. Only a % after the number makes a gate relative: "fail%>1" has one in the metric's
  // name and stays absolute. In the rows that must fail, the columns after `ok` are fillers.
  const struct {
    const char* text;
    bool ok;
    const char* scope;
    logview::DiffMetric metric;
    bool above, relative;
    double threshold;
  } cases[] = {
      {"p90>+20%", true, "", logview::DiffMetric::kP90, true, true, 20},
      {"fail%>1", true, "", logview::DiffMetric::kFailPercent, true, false, 1},
      {"all:throughput<-10%", true, "all", logview::DiffMetric::kThroughput, false, true, -10},
      {"send:mean>0.5", true, "send", logview::DiffMetric::kMean, true, false, 0.5},
      {"count<-3", true, "", logview::DiffMetric::kCount, false, false, -3},
      {"p95>1", false, "", logview::DiffMetric::kP90, true, false, 0},
      {"p90=1", false, "", logview::DiffMetric::kP90, true, false, 0},
      {"p90>", false, "", logview::DiffMetric::kP90, true, false, 0},
      {"p90>%", false, "", logview::DiffMetric::kP90, true, false, 0},
      {"p90>1s", false, "", logview::DiffMetric::kP90, true, false, 0},
      {":p90>1", false, "", logview::DiffMetric::kP90, true, false, 0},
      {"p90>>1", false, "", logview::DiffMetric::kP90, true, false, 0},
  };
  for (const auto& c : cases) {
    std::vector<logview::Gate> gates;
    std::string error;
    ASSERT_EQ(logview::ParseGates(c.text, &gates, &error), c.ok) << c.text;
    if (!c.ok) {
      // The message has to quote the whole gate, so that the user can find it among several.
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(gates.size(), 1u) << c.text;
    EXPECT_EQ(gates[0].scope, c.scope) << c.text;
    EXPECT_EQ(gates[0].metric, c.metric) << c.text;
    EXPECT_EQ(gates[0].above, c.above) << c.text;
    EXPECT_EQ(gates[0].relative, c.relative) << c.text;
    EXPECT_DOUBLE_EQ(gates[0].threshold, c.threshold) << c.text;
  }
  std::vector<logview::Gate> none;
  std::string error;
  // An empty text is valid and means no gates, unlike a gate with an empty part, such as ":p90>1"
  // above.
  EXPECT_TRUE(logview::ParseGates("", &none, &error));
  EXPECT_TRUE(none.empty());
}

// Which changes trip a gate: above / below, absolute / relative, a base of
// 0, a change equal to the threshold, a scope, a value one run lacks.
TEST(DiffGateTest, Trips) {
  // Both values are present by default; has_base = false stands for a name that the base run did
  // not have, whatever number is in `base`.
  auto change = [](const char* name, logview::DiffMetric m, double base, double next,
                   bool has_base = true) {
    logview::MetricChange c;
    c.name = name;
    c.metric = m;
    c.has_base = has_base;
    c.has_new = true;
    c.base = base;
    c.next = next;
    return c;
  };
  using logview::DiffMetric;
  // Relative gates compare the change in percent of the base: 10 to 13 is +30, 10 to 8.9 is -11.
  // Absolute ones compare the plain difference, so 2.5 to 3.6 is +1.1. The step from 15/14 to
  // 12/14 is exactly -20 % on paper, but neither value is exact in binary, so the comparison must
  // not trip on a rounding error.
  const struct {
    const char* gate;
    logview::MetricChange change;
    bool trips;
  } cases[] = {
      {"p90>+20%", change("send", DiffMetric::kP90, 10, 13), true},
      {"p90>+20%", change("send", DiffMetric::kP90, 10, 12), false},  // equal: not above
      {"p90>+20%", change("send", DiffMetric::kP90, 10, 20, false), false},
      {"p90>+20%", change("send", DiffMetric::kP99, 10, 20), false},
      {"p90>+20%", change("send", DiffMetric::kP90, 0, 1), true},  // from 0: +infinity
      {"p90>+20%", change("send", DiffMetric::kP90, 0, 0), false},
      {"mean<-20%", change("send", DiffMetric::kMean, 15.0 / 14, 12.0 / 14), false},  // -20 %
      {"mean<-20%", change("send", DiffMetric::kMean, 15.0 / 14, 11.0 / 14), true},
      {"fail%>+1", change("all", DiffMetric::kFailPercent, 2.5, 3.6), true},
      {"fail%>+1", change("all", DiffMetric::kFailPercent, 2.5, 3.5), false},
      {"recv:p90>1", change("send", DiffMetric::kP90, 1, 5), false},
      {"send:p90>1", change("send", DiffMetric::kP90, 1, 5), true},
      {"all:throughput<-10%", change("all", DiffMetric::kThroughput, 10, 8.9), true},
      {"all:throughput<-10%", change("all", DiffMetric::kThroughput, 10, 9.5), false},
  };
  for (const auto& c : cases) {
    std::vector<logview::Gate> gates;
    std::string error;
    ASSERT_TRUE(logview::ParseGates(c.gate, &gates, &error)) << error;
    // One change against one gate, so the result holds one entry or none.
    const std::vector<logview::MetricChange> changes = {c.change};
    EXPECT_EQ(logview::TrippedGates(changes, gates).size(), c.trips ? 1u : 0u)
        << c.gate << " " << c.change.base << " -> " << c.change.next;
  }
}

// The metrics of diff from the two runs' stats: the whole test, then the
// command names of either run.
TEST(DiffTest, MetricsOfBothRuns) {
  const std::vector<Cmd> commands = MakeCommands(5, 30, 120);
  LoadTestStats base, next;
  Feed(commands, &base);
  std::vector<Cmd> slower = commands;
  for (Cmd& c : slower) {
    // Only the duration grows; starts stay, so the commands keep the order that Feed relies on.
    if (c.name == "recv") c.duration += 20;
  }
  // Appended as the last entry, it forms a run of its own and Feed gives this new user a log with
  // a start and an end. It is the one command by which the two runs differ in number.
  slower.push_back(Cmd{2, "u009", "msend", kT0 + 5, 1, true});
  Feed(slower, &next);
  const std::vector<logview::MetricChange> changes = logview::CompareRuns(base, next);
  std::map<std::string, const logview::MetricChange*> by;
  // The map holds addresses of elements of `changes`, so that vector has to stay alive and
  // unresized while the map is used. The key is the name and the metric, such as "recv p90".
  for (const auto& c : changes) by[c.name + " " + logview::DiffMetricName(c.metric)] = &c;
  std::vector<long> recv_base, recv_next;
  for (const Cmd& c : commands) {
    if (c.name == "recv") recv_base.push_back(c.duration);
  }
  // Adding the same 20 s to each value keeps their order, so the expected percentile moves by
  // exactly 20.
  for (long d : recv_base) recv_next.push_back(d + 20);
  EXPECT_EQ(by.at("recv p90")->base, SortedPercentile(recv_base, 90));
  EXPECT_EQ(by.at("recv p90")->next, SortedPercentile(recv_next, 90));
  EXPECT_EQ(by.at("send p90")->change(), 0);
  EXPECT_EQ(by.at("all count")->change(), 1);
  EXPECT_FALSE(by.at("msend p90")->has_change());  // only NEW holds it
  // A count of 0 is a real value for a name the base run lacks, so it can be compared, whereas a
  // percentile of no commands cannot.
  EXPECT_EQ(by.at("msend count")->base, 0);
  EXPECT_EQ(by.at("msend count")->next, 1);
  EXPECT_EQ(by.count("send throughput"), 0u);  // the whole test's only
  const long span = base.total().span_seconds();
  // The rate of the whole test divides its 120 commands by the span from first start to last end,
  // user start and end events included.
  EXPECT_DOUBLE_EQ(by.at("all throughput")->base, static_cast<double>(commands.size()) / span);
  std::vector<logview::Gate> gates;
  std::string error;
  ASSERT_TRUE(logview::ParseGates("p90>+20%", &gates, &error));
  const std::vector<logview::TrippedGate> tripped = logview::TrippedGates(changes, gates);
  // Without this check an empty result would pass the loop below unnoticed. "recv" must trip: its
  // base durations are at most 12 s, so 20 s more is far above 20 %.
  ASSERT_FALSE(tripped.empty());
  // The gate has no scope and so applies to every name and to the whole test. "send" and "erecv"
  // did not change and "msend" has no base, which leaves "recv" and, through its slower commands,
  // "all".
  for (const auto& t : tripped) EXPECT_TRUE(t.change->name == "recv" || t.change->name == "all");
}

}  // namespace
