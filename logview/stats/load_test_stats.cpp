#include "logview/stats/load_test_stats.h"

#include <algorithm>
#include <cstdlib>

#include "loglib/event/log_event_types.h"
#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"

namespace logview {
namespace {

template <typename Key>
CommandSeries& SeriesOf(std::map<Key, CommandSeries>* series, const Key& key, long width) {
  auto at = series->find(key);
  if (at == series->end()) at = series->emplace(key, CommandSeries(width)).first;
  return at->second;
}

template <typename Key, typename Value>
void MergeMap(std::map<Key, Value>* into, const std::map<Key, Value>& from) {
  for (const auto& entry : from) (*into)[entry.first].Merge(entry.second);
}

template <typename Key>
void MergeSeries(std::map<Key, CommandSeries>* into, const std::map<Key, CommandSeries>& from,
                 long width) {
  for (const auto& entry : from) SeriesOf(into, entry.first, width).Merge(entry.second);
}

}  // namespace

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

void StatsGroup::AddVerification(const EventRecord& r) {
  if (r.result == 0) {
    ++vp_passed;
  } else {
    ++vp_failed;
  }
}

void StatsGroup::Merge(const StatsGroup& o) {
  events += o.events;
  failed += o.failed;
  vp_passed += o.vp_passed;
  vp_failed += o.vp_failed;
  commands += o.commands;
  failed_commands += o.failed_commands;
  for (const auto& r : o.failures_by_reason) failures_by_reason[r.first] += r.second;
  durations.Merge(o.durations);
  if (o.has_span) {
    first_start = has_span ? std::min(first_start, o.first_start) : o.first_start;
    last_end = has_span ? std::max(last_end, o.last_end) : o.last_end;
    has_span = true;
  }
}

void LoadTestStats::Merge(const LoadTestStats& o) {
  total_.Merge(o.total_);
  MergeMap(&agents_, o.agents_);
  MergeMap(&users_, o.users_);
  MergeMap(&commands_, o.commands_);
  MergeMap(&vp_types_, o.vp_types_);
  for (const auto& s : o.per_second_) {
    per_second_[s.first].events += s.second.events;
    per_second_[s.first].failed += s.second.failed;
  }
  failure_samples_.Merge(o.failure_samples_);
  timeline_.Merge(o.timeline_);
  series_.Merge(o.series_);
  MergeSeries(&agent_series_, o.agent_series_, series_width_);
  MergeSeries(&command_series_, o.command_series_, series_width_);
}

void LoadTestStats::TrackCommand(const LogUnit& unit, const EventRecord& r,
                                 const std::string* command) {
  if (checked_log_.first != unit.host || checked_log_.second != unit.user) {
    checked_log_ = UserKey(unit.host, unit.user);
    checked_command_.clear();
  }
  if (command != nullptr) {
    checked_command_ = *command;
  } else if (r.type == QEL_TYPE_VERIFICATION_POINT) {
    if (!checked_command_.empty()) commands_[checked_command_].AddVerification(r);
  } else if (RoleOf(r.type) == EventRole::kBegin || RoleOf(r.type) == EventRole::kEnd) {
    checked_command_.clear();
  }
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
  TrackCommand(unit, r, command);
  const bool failed = IsFailedEvent(r);
  if (is_command) {
    series_.Add(r.start_time, failed, duration);
    if (unit.host >= 0) {
      SeriesOf(&agent_series_, unit.host, series_width_).Add(r.start_time, failed, duration);
    }
    SeriesOf(&command_series_, *command, series_width_).Add(r.start_time, failed, duration);
  }
  SecondCounts& second = per_second_[r.start_time];
  ++second.events;
  if (failed) {
    ++second.failed;
    failure_samples_.Add(unit, r);
  }
  timeline_.Add(unit, r, failed);
}

}  // namespace logview
