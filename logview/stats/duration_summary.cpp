/*
 * Counts how often each duration occurs, in an array, a growing vector or an ordered map,
 * depending on the value. All three are ordered by value, so min and Percentile read them through
 * Ascending without sorting, while max searches from the top. The count and sum are kept
 * alongside, so mean needs no walk.
 */
#include "logview/stats/duration_summary.h"

namespace logview {

// The map holds negative values as well as those from kDirect up, so its walk is split: the
// negative ones, then both arrays, then the same iterator goes on with the large ones.
template <typename Visit>
bool DurationSummary::Ascending(const Visit& visit) const {
  auto it = counts_.begin();
  for (; it != counts_.end() && it->first < 0; ++it) {
    if (visit(it->first, it->second)) return true;
  }
  for (long v = 0; v < kInline; ++v) {
    if (inline_[v] != 0 && visit(v, inline_[v])) return true;
  }
  for (std::size_t i = 0; i < direct_.size(); ++i) {
    if (direct_[i] != 0 && visit(static_cast<long>(i) + kInline, direct_[i])) return true;
  }
  for (; it != counts_.end(); ++it) {
    if (visit(it->first, it->second)) return true;
  }
  return false;
}

void DurationSummary::Add(long seconds) {
  if (seconds >= 0 && seconds < kInline) {
    ++inline_[seconds];
  } else if (seconds >= 0 && seconds < kDirect) {
    const std::size_t at = static_cast<std::size_t>(seconds - kInline);
    if (at >= direct_.size()) direct_.resize(at + 1, 0);
    ++direct_[at];
  } else {
    ++counts_[seconds];
  }
  ++count_;
  sum_ += seconds;
}

void DurationSummary::Add(long seconds, long occurrences) {
  if (occurrences == 0) return;
  if (seconds >= 0 && seconds < kInline) {
    inline_[seconds] += occurrences;
  } else if (seconds >= 0 && seconds < kDirect) {
    const std::size_t at = static_cast<std::size_t>(seconds - kInline);
    if (at >= direct_.size()) direct_.resize(at + 1, 0);
    direct_[at] += occurrences;
  } else {
    counts_[seconds] += occurrences;
  }
  count_ += occurrences;
  // Widened before the multiplication, as the product could overflow a long.
  sum_ += static_cast<__int128>(seconds) * occurrences;
}

void DurationSummary::Merge(const DurationSummary& other) {
  if (direct_.size() < other.direct_.size()) direct_.resize(other.direct_.size(), 0);
  for (std::size_t v = 0; v < other.direct_.size(); ++v) direct_[v] += other.direct_[v];
  for (long v = 0; v < kInline; ++v) inline_[v] += other.inline_[v];
  for (const auto& entry : other.counts_) counts_[entry.first] += entry.second;
  count_ += other.count_;
  sum_ += other.sum_;
}

long DurationSummary::min() const {
  long found = 0;
  Ascending([&found](long value, long) {
    found = value;
    return true;
  });
  return found;
}

long DurationSummary::max() const {
  // A map key of 0 or more is at least kDirect and so beats both arrays. A negative one is the
  // maximum only once the arrays prove empty.
  if (!counts_.empty() && counts_.rbegin()->first >= 0) return counts_.rbegin()->first;
  for (std::size_t i = direct_.size(); i-- > 0;) {
    if (direct_[i] != 0) return static_cast<long>(i) + kInline;
  }
  for (long v = kInline; v-- > 0;) {
    if (inline_[v] != 0) return v;
  }
  return counts_.empty() ? 0 : counts_.rbegin()->first;
}

double DurationSummary::mean() const {
  return count_ == 0 ? 0.0 : static_cast<double>(static_cast<long double>(sum_) / count_);
}

// For the values 1, 2, 2, 9 and p = 50 the rank is (200 + 99) / 100 = 2; the running count is 1
// after value 1 and 3 after value 2, so the result is 2. For p = 95 the rank is 4 and the result
// 9.
long DurationSummary::Percentile(int p) const {
  if (count_ == 0) return 0;
  // rank = ceil(p * n / 100), at least 1
  long long rank = (static_cast<long long>(p) * count_ + 99) / 100;
  if (rank < 1) rank = 1;
  long long seen = 0;
  long found = 0;
  if (Ascending([&](long value, long occurrences) {
        seen += occurrences;
        found = value;
        return seen >= rank;
      })) {
    return found;
  }
  return max();
}

}  // namespace logview
