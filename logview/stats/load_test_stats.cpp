#include "logview/stats/load_test_stats.h"

#include <cstdlib>

#include "loglib/event/log_event_types.h"
#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"

namespace logview {
bool IsFailedEvent(const EventRecord& r) {
  return r.result != 0 && RoleOf(r.type) != EventRole::kBegin;
}

void StatsGroup::Add(const EventRecord& r, bool is_command, long duration) {
  ++events;
  const bool fail = IsFailedEvent(r);
  if (fail) {
    ++failed;
    ++failures_by_reason[r.failure_reason];
  }
  if (r.type == QEL_TYPE_VERIFICATION_POINT) {
    if (r.result == 0) {
      ++vp_passed;
    } else {
      ++vp_failed;
    }
  }
  if (is_command) {
    ++commands;
    if (fail) ++failed_commands;
    durations.Add(duration);
  }
  if (!has_span || r.start_time < first_start) first_start = r.start_time;
  if (!has_span || r.end_time > last_end) last_end = r.end_time;
  has_span = true;
}

void LoadTestStats::Add(const LogUnit& unit, const EventRecord& r) {
  const std::string* command = r.BlobSlot(kSlotCommandName);
  const bool is_command = command != nullptr;
  const long duration = r.end_time - r.start_time;
  total_.Add(r, is_command, duration);
  if (unit.host >= 0) agents_[unit.host].Add(r, is_command, duration);
  users_[UserKey(unit.host, unit.user)].Add(r, is_command, duration);
  if (is_command) commands_[*command].Add(r, is_command, duration);
  if (r.type == QEL_TYPE_VERIFICATION_POINT) vp_types_[VPTypeOf(r)].Add(r, false, 0);
  const bool failed = IsFailedEvent(r);
  SecondCounts& second = per_second_[r.start_time];
  ++second.events;
  if (failed) {
    ++second.failed;
    failure_samples_.Add(unit, r);
  }
  timeline_.Add(unit, r, failed);
}

}  // namespace logview
