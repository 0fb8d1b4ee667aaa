#include "logview/stats/duration_summary.h"

namespace logview {

void DurationSummary::Add(long seconds) {
  ++counts_[seconds];
  ++count_;
  sum_ += seconds;
}

void DurationSummary::Merge(const DurationSummary& other) {
  for (const auto& entry : other.counts_) counts_[entry.first] += entry.second;
  count_ += other.count_;
  sum_ += other.sum_;
}

long DurationSummary::min() const { return counts_.empty() ? 0 : counts_.begin()->first; }

long DurationSummary::max() const { return counts_.empty() ? 0 : counts_.rbegin()->first; }

double DurationSummary::mean() const {
  return count_ == 0 ? 0.0 : static_cast<double>(sum_ / count_);
}

long DurationSummary::Percentile(int p) const {
  if (count_ == 0) return 0;
  // rank = ceil(p * n / 100), at least 1
  long long rank = (static_cast<long long>(p) * count_ + 99) / 100;
  if (rank < 1) rank = 1;
  long long seen = 0;
  for (const auto& entry : counts_) {
    seen += entry.second;
    if (seen >= rank) return entry.first;
  }
  return counts_.rbegin()->first;
}

}  // namespace logview
