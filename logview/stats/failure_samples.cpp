/*
 * Keeps a short list per failure reason, sorted by start time, and cuts it at the end whenever it
 * outgrows kPerReason. Add inserts one event and Merge joins two sorted lists; both put the
 * newcomer after held samples of equal time.
 */
#include "logview/stats/failure_samples.h"

#include <algorithm>
#include <iterator>

#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/stats/load_test_stats.h"

namespace logview {

void FailureSamples::Add(const LogUnit& unit, const EventRecord& r) {
  Add(unit, CountedEventOf(r));
}

void FailureSamples::Add(const LogUnit& unit, const CountedEvent& e) {
  // A full list turns away an event that starts no earlier than its last sample before any string
  // is copied. With starts 1, 3, 5, 7, 9 held, another 9 is refused, while 4 goes in after 3 and
  // pushes 9 out.
  std::vector<FailureSample>& samples = by_reason_[e.failure_reason];
  // Kept sorted by start time; a later event of the same time goes after.
  if (samples.size() >= kPerReason && e.start_time >= samples.back().start_time) return;
  FailureSample s;
  if (e.id != nullptr) s.id = *e.id;
  s.host = unit.host;
  s.user = unit.user;
  s.start_time = e.start_time;
  s.type = e.type;
  s.result = e.result;
  if (e.command != nullptr) s.command = *e.command;
  if (e.description != nullptr) s.description = *e.description;
  auto at = std::upper_bound(
      samples.begin(), samples.end(), s.start_time,
      [](long time, const FailureSample& sample) { return time < sample.start_time; });
  samples.insert(at, std::move(s));
  if (samples.size() > kPerReason) samples.pop_back();
}

void FailureSamples::Merge(const FailureSamples& other) {
  for (const auto& reason : other.by_reason_) {
    std::vector<FailureSample>& mine = by_reason_[reason.first];
    std::vector<FailureSample> both;
    // On equal times std::merge takes from the first range, so `mine` has to come first.
    std::merge(mine.begin(), mine.end(), reason.second.begin(), reason.second.end(),
               std::back_inserter(both), [](const FailureSample& a, const FailureSample& b) {
                 return a.start_time < b.start_time;
               });
    if (both.size() > kPerReason) both.resize(kPerReason);
    mine.swap(both);
  }
}

}  // namespace logview
