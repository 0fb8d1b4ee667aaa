// DurationSummary: count, min, mean, percentiles and max of a series of
// whole-second durations, exact for any number of values: it keeps how
// often each value occurred.
//
// Percentiles are nearest-rank: the p-th percentile of n values is the
// smallest value v such that at least ceil(p / 100 * n) values are <= v.
#ifndef FIXLOG_LOGVIEW_DURATION_SUMMARY_H_
#define FIXLOG_LOGVIEW_DURATION_SUMMARY_H_

#include <map>
#include <vector>

namespace logview {

class DurationSummary {
 public:
  void Add(long seconds);
  // As many Add(seconds) calls as `occurrences` (>= 0) says.
  void Add(long seconds, long occurrences);
  void Merge(const DurationSummary& other);

  long count() const { return count_; }
  // The following are 0 for an empty series.
  long min() const;
  long max() const;
  double mean() const;
  long Percentile(int p) const;  // p in 1..100

 private:
  // Values 0 .. kInline - 1 are counted in inline_, kInline .. kDirect - 1
  // in direct_ (at value - kInline, grown as far as the largest such value
  // seen), others in counts_.
  static constexpr long kInline = 8;
  static constexpr long kDirect = 128;
  // Calls visit(value, occurrences) in ascending order of value until it
  // returns true; false when it never did.
  template <typename Visit>
  bool Ascending(const Visit& visit) const;

  long inline_[kInline] = {};    // value -> occurrences
  std::vector<long> direct_;     // value - kInline -> occurrences
  std::map<long, long> counts_;  // value -> occurrences
  long count_ = 0;
  // Exact: a whole number of seconds far wider than any count of values
  // times any duration.
  __int128 sum_ = 0;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_DURATION_SUMMARY_H_
