// The by-time series' slots against a plain recount: per bucket the
// commands, the failed ones and the nearest-rank percentiles of a sorted
// list of every duration, for durations at and around the edges of the
// slots' short counts, large and negative ones, many distinct values, far
// apart and negative start times; gathered at once and merged from parts.
#include "logview/stats/command_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "logview/stats/load_test_timeline.h"

namespace {

struct Command {
  long start;
  bool failed;
  long duration;
};

// What a bucket holds, counted from the commands themselves.
struct Recount {
  long commands = 0, failed = 0;
  std::vector<long> durations;

  long Percentile(int p) const {
    if (durations.empty()) return 0;
    std::vector<long> sorted = durations;
    std::sort(sorted.begin(), sorted.end());
    long long rank = (static_cast<long long>(p) * static_cast<long long>(sorted.size()) + 99) / 100;
    rank = std::max(rank, 1LL);
    return sorted[static_cast<std::size_t>(rank - 1)];
  }
};

std::vector<Recount> RecountBuckets(const std::vector<Command>& commands, long width, long first,
                                    long last) {
  const long first_bucket = logview::FloorDiv(first, width);
  std::vector<Recount> out(
      static_cast<std::size_t>(logview::FloorDiv(last, width) - first_bucket + 1));
  for (const Command& c : commands) {
    const long b = logview::FloorDiv(c.start, width) - first_bucket;
    if (b < 0 || b >= static_cast<long>(out.size())) continue;
    Recount& r = out[static_cast<std::size_t>(b)];
    ++r.commands;
    if (c.failed) ++r.failed;
    r.durations.push_back(c.duration);
  }
  return out;
}

void ExpectBuckets(const logview::CommandSeries& series, const std::vector<Command>& commands,
                   long width, long first, long last, const char* what) {
  const std::vector<logview::SeriesSlot> got = series.Buckets(width, first, last);
  const std::vector<Recount> want = RecountBuckets(commands, width, first, last);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const logview::DurationSummary& d = got[i].durations;
    const Recount& r = want[i];
    ASSERT_EQ(got[i].commands, r.commands) << what << " bucket " << i;
    EXPECT_EQ(got[i].failed, r.failed) << what << " bucket " << i;
    EXPECT_EQ(d.count(), r.commands) << what << " bucket " << i;
    for (int p : {1, 50, 90, 99, 100}) {
      EXPECT_EQ(d.Percentile(p), r.Percentile(p)) << what << " bucket " << i << " p" << p;
    }
    if (r.durations.empty()) continue;
    EXPECT_EQ(d.min(), *std::min_element(r.durations.begin(), r.durations.end())) << what << i;
    EXPECT_EQ(d.max(), *std::max_element(r.durations.begin(), r.durations.end())) << what << i;
    long double sum = 0;
    for (long v : r.durations) sum += v;
    EXPECT_DOUBLE_EQ(d.mean(), static_cast<double>(sum / r.commands)) << what << " bucket " << i;
  }
}

unsigned Next(unsigned* x) {
  *x = *x * 1103515245u + 12345u;
  return *x >> 8;
}

TEST(CommandSeriesSlotsTest, AgreeWithSortedDurations) {
  constexpr long kT0 = 1000000000;
  constexpr long kBig = 1L << 32;
  const std::vector<long> edges = {0,   4,   5,          -1,           7,        8,    127,
                                   128, 129, 2147483647, -2147483648L, kBig + 3, -kBig};
  const struct {
    const char* name;
    long width;     // 0: automatic
    long span;      // the starts lie in kT0 + [0, span) ...
    long far_away;  // ... and every 7th this far away (0: none)
    int distinct;   // durations: 0 the edge values, else 0 .. distinct - 1
  } cases[] = {
      {"short durations, 1 s slots", 1, 600, 0, 5},
      {"edge durations, 7 s slots", 7, 3000, 0, 0},
      {"many distinct, automatic", 0, 20000, 0, 3000},
      {"edge durations, automatic, coarsening", 0, 90000, 0, 0},
      {"far-apart and negative starts, 1 s slots", 1, 300, -3 * kT0, 0},
      {"far-apart starts, automatic", 0, 500, 2 * kT0, 9},
  };
  for (const auto& c : cases) {
    std::vector<Command> commands;
    unsigned x = 17;
    for (int i = 0; i < 20000; ++i) {
      Command cmd;
      cmd.start = kT0 + static_cast<long>(Next(&x) % static_cast<unsigned>(c.span));
      if (c.far_away != 0 && i % 7 == 0) cmd.start += c.far_away;
      cmd.failed = Next(&x) % 4 == 0;
      cmd.duration = c.distinct == 0
                         ? edges[Next(&x) % edges.size()]
                         : static_cast<long>(Next(&x) % static_cast<unsigned>(c.distinct));
      commands.push_back(cmd);
    }
    // Whole, and as two interleaved parts merged either way round.
    logview::CommandSeries whole(c.width), odd(c.width), even(c.width);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const Command& cmd = commands[i];
      whole.Add(cmd.start, cmd.failed, cmd.duration);
      (i % 2 == 0 ? even : odd).Add(cmd.start, cmd.failed, cmd.duration);
    }
    logview::CommandSeries odd_even = odd, even_odd = even;
    odd_even.Merge(even);
    even_odd.Merge(odd);
    EXPECT_EQ(odd_even.resolution(), whole.resolution()) << c.name;
    EXPECT_EQ(even_odd.resolution(), whole.resolution()) << c.name;
    long first = commands[0].start, last = commands[0].start;
    for (const Command& cmd : commands) {
      first = std::min(first, cmd.start);
      last = std::max(last, cmd.start);
    }
    // Buckets of the resolution and a few times wider; a far-apart test
    // only near its clusters (the range between holds nothing).
    for (long factor : {1L, 6L}) {
      const long width = whole.resolution() * factor;
      const long to = c.far_away != 0 ? std::min(last, kT0 + c.span) : last;
      const long from = c.far_away != 0 ? std::max(first, kT0) : first;
      ExpectBuckets(whole, commands, width, from, to, c.name);
      ExpectBuckets(odd_even, commands, width, from, to, c.name);
      ExpectBuckets(even_odd, commands, width, from, to, c.name);
      if (c.far_away != 0) {
        const long away = kT0 + c.far_away;
        ExpectBuckets(whole, commands, width, away, away + c.span, c.name);
        ExpectBuckets(even_odd, commands, width, away, away + c.span, c.name);
      }
    }
  }
}

// A slot's 32-bit counts fill up: past 2^32 - 1 commands of one slot (by
// merging a series into itself) the figures stay exact.
TEST(CommandSeriesSlotsTest, CountsPastThirtyTwoBits) {
  constexpr long kT0 = 1000000000;
  // power: 2^k commands in one slot, sum: 2^0 + .. + 2^k = 2^(k+1) - 1.
  logview::CommandSeries power(10), sum(10);
  power.Add(kT0, true, 2);
  sum.Add(kT0, true, 2);
  for (int k = 1; k < 32; ++k) {
    power.Merge(power);  // a series merged into itself: twice as much
    sum.Merge(power);
  }
  // sum holds 2^32 - 1 failed commands of 2 s: the counts are full.
  sum.Add(kT0 + 1, false, 0);  // then one that goes elsewhere
  sum.Add(kT0 + 2, false, 9);
  sum.Merge(power);  // and 2^31 more
  const std::vector<logview::SeriesSlot> got = sum.Buckets(10, kT0, kT0);
  ASSERT_EQ(got.size(), 1u);
  const long full = (1L << 32) - 1;
  const long total = full + 2 + (1L << 31);
  EXPECT_EQ(got[0].commands, total);
  EXPECT_EQ(got[0].failed, full + (1L << 31));
  EXPECT_EQ(got[0].durations.count(), total);
  EXPECT_EQ(got[0].durations.min(), 0);
  EXPECT_EQ(got[0].durations.max(), 9);
  EXPECT_EQ(got[0].durations.Percentile(1), 2);
  EXPECT_EQ(got[0].durations.Percentile(100), 9);
  EXPECT_DOUBLE_EQ(got[0].durations.mean(),
                   static_cast<double>(static_cast<long double>(2 * (total - 2) + 9) / total));
}

}  // namespace
