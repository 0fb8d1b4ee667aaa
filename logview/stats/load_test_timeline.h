// LoadTestTimeline: how a test ran over time, gathered event by event beside
// LoadTestStats (whose per-second counts give the whole input's series): events
// and failed events per time slot of each agent, and each user log's active
// span. The report draws its charts from them; the sums over an agent's
// slots are LoadTestStats' event and failure counts of that agent.
//
// An event is counted in the slot of its start time. A slot is `resolution`
// seconds wide, aligned to multiples of it since the epoch. The resolution
// starts at 1 s and grows along a ladder of steps that each divide the next
// (1, 5, 10, 30 s, 1, 5, 10, 30 min, 1, 3, 6, 12 h, 1 day, then doubling)
// whenever the slots would exceed kMaxSlots, so memory stays bounded for
// any span and any number of events, and any later bucket on the ladder at
// least as wide as the resolution sums the slots exactly.
//
// A user log is active from the start of its user start event (type 12) to
// the end of its user end event (type 13), or, without one, to the end of
// its last event. A log without a user start event (the main log of a
// multi-file test) is no user and never active.
#ifndef FIXLOG_LOGVIEW_TEST_TIMELINE_H_
#define FIXLOG_LOGVIEW_TEST_TIMELINE_H_

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace logview {

struct CountedEvent;
struct EventRecord;
struct LogUnit;

struct SlotCounts {
  long events = 0;
  long failed = 0;
};

// floor(a / b) for b > 0, also for negative a.
long FloorDiv(long a, long b);
// The next step of the ladder above `step` (a step of the ladder).
long NextTimeStep(long step);
// The narrowest step of the ladder, at least `min_step` wide, that covers
// first .. last (inclusive) in at most `max_buckets` buckets.
long ChooseBucket(long first, long last, long min_step, long max_buckets);

class TimeSeries {
 public:
  static constexpr long kMaxSlots = 1 << 14;

  void Add(long time, bool failed);
  // Adds the counts of `other`, as if its events had been added here.
  void Merge(const TimeSeries& other);

  bool empty() const { return slots_.empty(); }
  long resolution() const { return resolution_; }
  // The counts summed into buckets `bucket` seconds wide (a multiple of
  // resolution()), one per bucket from the one holding `first` to the one
  // holding `last`; slots outside that range are left out.
  std::vector<SlotCounts> Buckets(long bucket, long first, long last) const;

 private:
  void Coarsen();
  void AddCounts(long time, const SlotCounts& counts);

  long resolution_ = 1;
  long base_ = 0;  // the slot number of slots_[0]
  std::vector<SlotCounts> slots_;
};

struct UserSpan {
  int host = -1;
  bool has_start = false, has_end = false;
  long start = 0, end = 0;  // of the user start / end events
  long last = 0;            // the latest end of any event
  bool is_user() const { return has_start; }
  long active_from() const { return start; }
  long active_to() const { return std::max(has_end ? end : last, start); }
};

class LoadTestTimeline {
 public:
  // `failed` as LoadTestStats counts it.
  void Add(const LogUnit& unit, const EventRecord& record, bool failed);
  // `same_log`: the event before was added with the same unit (its log's
  // entries are then taken as they are).
  void Add(const LogUnit& unit, const CountedEvent& event, bool failed, bool same_log = false);
  // Adds what `other` gathered from other logs (or other events of the
  // same logs), as if they had been added here.
  void Merge(const LoadTestTimeline& other);

  const std::map<int, TimeSeries>& agents() const { return agents_; }
  // By (host, log name), as LoadTestStats::users(); only logs with a user start
  // event are users.
  const std::map<std::pair<int, std::string>, UserSpan>& users() const { return users_; }
  // The widest resolution of the agents' series (1 without agents).
  long resolution() const;

  // The number of user logs (of agent `host`; -1: all) active at some time
  // in each bucket, as TimeSeries::Buckets lays them out.
  std::vector<long> ActiveUsers(long bucket, long first, long last, int host = -1) const;
  // The most user logs active at one moment, and the first time it is reached.
  std::pair<long, long> PeakActiveUsers(int host = -1) const;

 private:
  std::map<int, TimeSeries> agents_;
  std::map<std::pair<int, std::string>, UserSpan> users_;
  // The entries of the last event's log: a log's events come one after another.
  std::pair<int, std::string> last_key_;
  TimeSeries* last_agent_ = nullptr;
  UserSpan* last_user_ = nullptr;

  void AddTimes(const LogUnit& unit, long type, long start, long end, bool failed, bool same_log);
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TEST_TIMELINE_H_
