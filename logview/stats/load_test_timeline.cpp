/*
 * Counts events per agent in time slots that widen as their range grows, and keeps for each user
 * log the span in which it ran. Events come in through AddTimes, which remembers the map entries
 * of the last event's log, while Merge joins the figures of two objects. Buckets, ActiveUsers and
 * PeakActiveUsers then turn slots and spans into figures for a chosen time range. The slot
 * arithmetic rests on FloorDiv and on ladder steps that each divide the next.
 */
#include "logview/stats/load_test_timeline.h"

#include <algorithm>

#include "loglib/event/log_event_types.h"
#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/stats/load_test_stats.h"

namespace logview {
namespace {

constexpr long kDay = 86400;
// Coarsen takes the quotient of two neighbouring steps as a whole number, so a new entry must be a
// multiple of the one before it and a divisor of the one after.
const long kLadder[] = {1, 5, 10, 30, 60, 300, 600, 1800, 3600, 10800, 21600, 43200, kDay};

}  // namespace

// Integer division truncates toward zero: -7 / 5 gives -1, which is corrected to -2. Without that,
// the slot around zero would be twice as wide as the others.
long FloorDiv(long a, long b) {
  const long q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

long NextTimeStep(long step) {
  for (long s : kLadder) {
    if (s > step) return s;
  }
  // Past a day the steps double, which keeps each a divisor of the next.
  return step * 2;
}

// Buckets are counted by their aligned numbers, not by the length of the range. For 0 .. 100 and
// at most 4 buckets, a step of 10 needs 11, while 30 needs exactly 4 and is taken.
long ChooseBucket(long first, long last, long min_step, long max_buckets) {
  long step = 1;
  while (step < min_step) step = NextTimeStep(step);
  while (FloorDiv(last, step) - FloorDiv(first, step) + 1 > max_buckets) step = NextTimeStep(step);
  return step;
}

void TimeSeries::Add(long time, bool failed) {
  SlotCounts one;
  one.events = 1;
  one.failed = failed ? 1 : 0;
  AddCounts(time, one);
}

void TimeSeries::Merge(const TimeSeries& other) {
  // Coarsening to the other's resolution comes first, so that each of its slots falls whole into
  // one slot here. In finer slots, all its counts would land on its first second.
  if (other.slots_.empty()) return;
  while (resolution_ < other.resolution_) Coarsen();
  for (std::size_t i = 0; i < other.slots_.size(); ++i) {
    const SlotCounts& c = other.slots_[i];
    if (c.events == 0 && c.failed == 0) continue;
    AddCounts((other.base_ + static_cast<long>(i)) * other.resolution_, c);
  }
}

void TimeSeries::AddCounts(long time, const SlotCounts& add) {
  // At one second the time is its own slot number, which saves the division.
  long slot = resolution_ == 1 ? time : FloorDiv(time, resolution_);
  if (slots_.empty()) {
    base_ = slot;
    slots_.resize(1);
  } else if (slot < base_ || slot >= base_ + static_cast<long>(slots_.size())) {
    // Widen to hold the slot, coarsening first while the range would be too wide.
    while (std::max(slot, base_ + static_cast<long>(slots_.size()) - 1) - std::min(slot, base_) +
               1 >
           kMaxSlots) {
      // Coarsening renumbers the slots, so the number is computed again. With slots 0 .. 16383
      // filled, time 16384 would need 16385 slots; at 5 s it becomes slot 3276, which is already
      // the last one, so neither branch below needs to widen.
      Coarsen();
      slot = FloorDiv(time, resolution_);
    }
    if (slot < base_) {
      slots_.insert(slots_.begin(), static_cast<std::size_t>(base_ - slot), SlotCounts());
      base_ = slot;
    } else if (slot >= base_ + static_cast<long>(slots_.size())) {
      slots_.resize(static_cast<std::size_t>(slot - base_ + 1));
    }
  }
  SlotCounts& counts = slots_[static_cast<std::size_t>(slot - base_)];
  counts.events += add.events;
  counts.failed += add.failed;
}

void TimeSeries::Coarsen() {
  const long next = NextTimeStep(resolution_);
  const long factor = next / resolution_;
  // Slot n moves to floor(n / factor). Going from 10 s to 30 s, slots 4 .. 8 become 1 .. 2: 4 and
  // 5 go to 1, and 6 to 8 go to 2.
  const long new_base = FloorDiv(base_, factor);
  const long new_last = FloorDiv(base_ + static_cast<long>(slots_.size()) - 1, factor);
  std::vector<SlotCounts> coarse(static_cast<std::size_t>(new_last - new_base + 1));
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    SlotCounts& c =
        coarse[static_cast<std::size_t>(FloorDiv(base_ + static_cast<long>(i), factor) - new_base)];
    c.events += slots_[i].events;
    c.failed += slots_[i].failed;
  }
  slots_.swap(coarse);
  // The loop above still reads the old base, so base and resolution change only after it.
  base_ = new_base;
  resolution_ = next;
}

std::vector<SlotCounts> TimeSeries::Buckets(long bucket, long first, long last) const {
  const long first_bucket = FloorDiv(first, bucket);
  const long count = FloorDiv(last, bucket) - first_bucket + 1;
  std::vector<SlotCounts> out(static_cast<std::size_t>(std::max(count, 0L)));
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // A slot is placed by its first second, which is exact because a bucket is a multiple of the
    // resolution.
    const long b = FloorDiv((base_ + static_cast<long>(i)) * resolution_, bucket) - first_bucket;
    if (b < 0 || b >= count) continue;
    out[static_cast<std::size_t>(b)].events += slots_[i].events;
    out[static_cast<std::size_t>(b)].failed += slots_[i].failed;
  }
  return out;
}

void LoadTestTimeline::Add(const LogUnit& unit, const EventRecord& r, bool failed) {
  AddTimes(unit, r.type, r.start_time, r.end_time, failed, false);
}

void LoadTestTimeline::Add(const LogUnit& unit, const CountedEvent& e, bool failed, bool same_log) {
  AddTimes(unit, e.type, e.start_time, e.end_time, failed, same_log);
}

void LoadTestTimeline::AddTimes(const LogUnit& unit, long type, long start_time, long end_time,
                                bool failed, bool same_log) {
  // With no remembered entry the log is looked up even if same_log is set, as on the first event
  // or after Merge. The pointers stay good while other logs are added, since inserting into a
  // std::map does not move its entries.
  if (last_user_ == nullptr ||
      (!same_log && (last_key_.first != unit.host || last_key_.second != unit.user))) {
    last_key_ = std::make_pair(unit.host, unit.user);
    auto inserted = users_.emplace(last_key_, UserSpan());
    last_user_ = &inserted.first->second;
    if (inserted.second) {
      last_user_->host = unit.host;
      // Starting from this event's end rather than from 0 keeps the maximum right for times before
      // the epoch.
      last_user_->last = end_time;
    }
    last_agent_ = unit.host >= 0 ? &agents_[unit.host] : nullptr;
  }
  if (last_agent_ != nullptr) last_agent_->Add(start_time, failed);
  UserSpan& span = *last_user_;
  span.last = std::max(span.last, end_time);
  // Should a log hold several start or end events, the earliest start and the latest end win, in
  // whatever order they come.
  if (type == QEL_TYPE_USER_START && (!span.has_start || start_time < span.start)) {
    span.start = start_time;
    span.has_start = true;
  }
  if (type == QEL_TYPE_USER_END && (!span.has_end || end_time > span.end)) {
    span.end = end_time;
    span.has_end = true;
  }
}

void LoadTestTimeline::Merge(const LoadTestTimeline& other) {
  for (const auto& a : other.agents_) agents_[a.first].Merge(a.second);
  for (const auto& u : other.users_) {
    auto inserted = users_.emplace(u.first, u.second);
    if (inserted.second) continue;
    UserSpan& mine = inserted.first->second;
    const UserSpan& theirs = u.second;
    mine.last = std::max(mine.last, theirs.last);
    if (theirs.has_start && (!mine.has_start || theirs.start < mine.start)) {
      mine.start = theirs.start;
      mine.has_start = true;
    }
    if (theirs.has_end && (!mine.has_end || theirs.end > mine.end)) {
      mine.end = theirs.end;
      mine.has_end = true;
    }
  }
  last_user_ = nullptr;
  last_agent_ = nullptr;
}

long LoadTestTimeline::resolution() const {
  // Since the steps divide one another, a bucket that is a multiple of the widest resolution suits
  // every agent's series.
  long r = 1;
  for (const auto& a : agents_) r = std::max(r, a.second.resolution());
  return r;
}

std::vector<long> LoadTestTimeline::ActiveUsers(long bucket, long first, long last,
                                                int host) const {
  const long first_bucket = FloorDiv(first, bucket);
  const long count = std::max(FloorDiv(last, bucket) - first_bucket + 1, 0L);
  // Each user adds 1 at its first bucket and takes 1 off after its last; the running sum gives the
  // active users. Users in buckets 0 .. 2 and 1 .. 1 of four give 1, 1, -1, -1 and so 1, 2, 1, 0.
  // The extra element takes the decrement of users active through the last bucket.
  std::vector<long> delta(static_cast<std::size_t>(count) + 1, 0);
  for (const auto& u : users_) {
    const UserSpan& s = u.second;
    if (!s.is_user() || (host >= 0 && s.host != host)) continue;
    long from = FloorDiv(s.active_from(), bucket) - first_bucket;
    long to = FloorDiv(s.active_to(), bucket) - first_bucket;
    from = std::max(from, 0L);
    to = std::min(to, count - 1);
    // After clipping, this holds for spans wholly outside the range, and for every span when there
    // are no buckets.
    if (from > to) continue;
    ++delta[static_cast<std::size_t>(from)];
    --delta[static_cast<std::size_t>(to) + 1];
  }
  std::vector<long> active(static_cast<std::size_t>(count));
  long running = 0;
  for (long i = 0; i < count; ++i) {
    running += delta[static_cast<std::size_t>(i)];
    active[static_cast<std::size_t>(i)] = running;
  }
  return active;
}

std::pair<long, long> LoadTestTimeline::PeakActiveUsers(int host) const {
  // Each user counts from its first second to its last, both included:
  // at equal times the starts come before the ends.
  std::vector<std::pair<long, int>> changes;
  for (const auto& u : users_) {
    const UserSpan& s = u.second;
    if (!s.is_user() || (host >= 0 && s.host != host)) continue;
    // A start carries -1 so that it sorts before an end at the same second, hence the subtraction
    // below. Users active 10 .. 20 and 20 .. 30 give a peak of 2 at 20.
    changes.emplace_back(s.active_from(), -1);
    changes.emplace_back(s.active_to(), +1);
  }
  std::sort(changes.begin(), changes.end());
  long running = 0, peak = 0, when = 0;
  for (const auto& c : changes) {
    running -= c.second;
    if (running > peak) {
      peak = running;
      when = c.first;
    }
  }
  return std::make_pair(peak, when);
}

}  // namespace logview
