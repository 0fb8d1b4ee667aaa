/*
 * Counts each event into the groups it belongs to (whole test, user, agent, command name,
 * verification point type) and, if asked for, into series over time, per-second counts and failure
 * samples. Between BeginLog and EndLog the figures for the total, user and agent collect in
 * pending_ and are merged once at the end. Cached pointers into the maps spare lookups per event;
 * they hold because std::map does not move its elements. While all commands come from one agent,
 * series_ doubles as that agent's series, and it is copied out when a second source appears.
 */
#include "logview/stats/load_test_stats.h"

#include <algorithm>
#include <cstdlib>

#include "loglib/event/log_event_types.h"
#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/stats/series_hints.h"

namespace logview {
namespace {

// The width matters only when the key is new. A series made here shares no board, unlike those
// made by AgentSeries and CommandGroupsOf.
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

// Every event counts in its second: a second without events was never used.
bool NoEvents(const SecondCounts& counts) { return counts.events == 0; }

}  // namespace

// A begin event with a non-zero result does not count as failed.
bool IsFailedEvent(long type, long result) {
  return result != 0 && RoleOf(type) != EventRole::kBegin;
}

bool IsFailedEvent(const EventRecord& r) { return IsFailedEvent(r.type, r.result); }

void StatsGroup::Add(const CountedEvent& e, bool fail, bool is_command, long duration) {
  ++events;
  if (fail) {
    ++failed;
    ++failures_by_reason[e.failure_reason];
  }
  if (e.type == QEL_TYPE_VERIFICATION_POINT) {
    if (e.result == 0) {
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
  // has_span tells a span not yet set from one that really starts at 0, which min and max over the
  // initial values could not.
  if (!has_span || e.start_time < first_start) first_start = e.start_time;
  if (!has_span || e.end_time > last_end) last_end = e.end_time;
  has_span = true;
}

// Credits a check to the command it followed, leaving that group's events, failures and span
// alone, since the check is not an event of the command.
void StatsGroup::AddVerification(const CountedEvent& e) {
  if (e.result == 0) {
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
  // Puts this side's pending figures into their groups first. Those of `o` are not read, so its
  // last log must have been ended before the merge.
  EndLog();
  total_.Merge(o.total_);
  MergeMap(&agents_, o.agents_);
  MergeMap(&users_, o.users_);
  MergeMap(&commands_, o.commands_);
  MergeMap(&vp_types_, o.vp_types_);
  o.per_second_.ForEach(NoEvents, [this](long second, const SecondCounts& counts) {
    SecondCounts& into = per_second_.At(second);
    into.events += counts.events;
    into.failed += counts.failed;
  });
  failure_samples_.Merge(o.failure_samples_);
  timeline_.Merge(o.timeline_);
  MergeSeriesOf(o);
  MergeSeries(&command_series_, o.command_series_, series_width_);
}

// With a single agent agent_series_ has no entry for it, so the answer is built from series_.
std::map<int, CommandSeries> LoadTestStats::agent_series() const {
  if (series_host_ < 0) return agent_series_;
  std::map<int, CommandSeries> out;
  out.emplace(series_host_, series_);
  return out;
}

// A fixed width never changes, so it takes no board. Series made before this call are not linked
// to it afterwards.
void LoadTestStats::ShareSeriesResolutions(ResolutionBoard* board) {
  board_ = series_width_ == 0 ? board : nullptr;
}

void LoadTestStats::ShareSeries(CommandSeries* series) {
  if (board_ != nullptr) series->ShareResolution(board_);
}

CommandSeries& LoadTestStats::AgentSeries(int host) {
  auto at = agent_series_.find(host);
  if (at == agent_series_.end()) {
    at = agent_series_.emplace(host, CommandSeries(series_width_)).first;
    ShareSeries(&at->second);
  }
  return at->second;
}

// For commands from agents 3, 3, 5 the first sets series_host_ to 3, the second does not get here,
// and the third splits. A first command without an agent goes straight to kMixedHosts, as series_
// then belongs to no agent.
void LoadTestStats::NoteCommandHost(int host) {
  if (series_host_ == kNoCommands) {
    series_host_ = host >= 0 ? host : kMixedHosts;
    ShareSeries(&series_);
  } else {
    SplitAgentSeries();
  }
}

// Must run before a command of another source reaches series_, while that still holds one agent's
// commands alone. The copy has no board, so it is given one again.
void LoadTestStats::SplitAgentSeries() {
  if (series_host_ < 0) return;
  ShareSeries(&agent_series_.emplace(series_host_, series_).first->second);
  series_host_ = kMixedHosts;
}

void LoadTestStats::MergeSeriesOf(const LoadTestStats& o) {
  // Adopted or kept shared when both sides' commands are of one agent; and
  // a side without commands changes a settled series in nothing.
  if ((series_host_ == kNoCommands || series_host_ == o.series_host_) && o.series_host_ >= 0) {
    series_.Merge(o.series_);
    series_host_ = o.series_host_;
    return;
  }
  if (o.series_host_ == kNoCommands && series_host_ >= 0 && series_.Settled()) return;
  // The agent's own series has to be copied out before the other side's commands are added to
  // series_.
  SplitAgentSeries();
  series_.Merge(o.series_);
  if (o.series_host_ >= 0) {
    SeriesOf(&agent_series_, o.series_host_, series_width_).Merge(o.series_);
  } else {
    MergeSeries(&agent_series_, o.agent_series_, series_width_);
  }
  // When neither side has commands the state stays kNoCommands, so that a later first command can
  // still make series_ its agent's.
  if (o.series_host_ != kNoCommands) series_host_ = kMixedHosts;
}

// Ties verification points to the command before them in the same log: after a command, each such
// point counts for it until another command, a begin or end event, or another log comes. Other
// events leave the tie in place. known_log skips the key comparison because the log's first event
// has already made it.
void LoadTestStats::TrackCommand(const LogUnit& unit, bool known_log, const CountedEvent& e,
                                 StatsGroup* command) {
  const bool name_empty = e.command != nullptr && e.command->empty();
  if (!known_log && (checked_log_.first != unit.host || checked_log_.second != unit.user)) {
    checked_log_ = UserKey(unit.host, unit.user);
    checked_command_ = nullptr;
  }
  if (command != nullptr) {
    // A command without a name checks nothing (as none at all).
    checked_command_ = name_empty ? nullptr : command;
  } else if (e.type == QEL_TYPE_VERIFICATION_POINT) {
    if (checked_command_ != nullptr) checked_command_->AddVerification(e);
  } else if (RoleOf(e.type) == EventRole::kBegin || RoleOf(e.type) == EventRole::kEnd) {
    checked_command_ = nullptr;
  }
}

// Add recognises the begun log by the address of `unit`, so the same object must be passed and
// stay alive until EndLog. Clearing `known` makes the first event look up its groups again.
void LoadTestStats::BeginLog(const LogUnit& unit) {
  EndLog();
  begun_ = &unit;
  cache_.log.known = false;
}

// Merges into the groups cached for the begun log, so no other unit's events may be added before
// this call: they would redirect cache_.log. Calling it with nothing pending is harmless.
void LoadTestStats::EndLog() {
  if (has_pending_) {
    const LogGroups& log = cache_.log;
    log.user->Merge(pending_);
    if (log.agent != nullptr) log.agent->Merge(pending_);
    total_.Merge(pending_);
    pending_ = StatsGroup();
    has_pending_ = false;
  }
  begun_ = nullptr;
}

LoadTestStats::LogGroups& LoadTestStats::GroupsOf(const LogUnit& unit) {
  LogGroups& g = cache_.log;
  if (g.known && g.key.first == unit.host && g.key.second == unit.user) return g;
  g.known = true;
  g.key = UserKey(unit.host, unit.user);
  g.user = &users_[g.key];
  g.agent = unit.host >= 0 ? &agents_[unit.host] : nullptr;
  g.agent_series = nullptr;  // made with the log's first command
  return g;
}

// A code from 0 to 255 stands for one fixed name, so its group and series are looked up by name
// once and then taken from the cache. Any other code, such as -1, is looked up by name each time.
LoadTestStats::CommandGroups LoadTestStats::CommandGroupsOf(const CountedEvent& e) {
  const bool by_code = e.command_code >= 0 && e.command_code < 256;
  if (by_code && cache_.by_code[e.command_code].group != nullptr) {
    return cache_.by_code[e.command_code];
  }
  CommandGroups g;
  g.group = &commands_[*e.command];
  auto named = command_series_.find(*e.command);
  if (named == command_series_.end()) {
    named = command_series_.emplace(*e.command, CommandSeries(series_width_)).first;
    ShareSeries(&named->second);
  }
  g.series = &named->second;
  if (by_code) cache_.by_code[e.command_code] = g;
  return g;
}

std::map<long, SecondCounts> LoadTestStats::per_second() const {
  std::map<long, SecondCounts> out;
  per_second_.ForEach(NoEvents, [&out](long second, const SecondCounts& counts) {
    // The end hint saves a search when seconds arrive in ascending order; in another order the map
    // would still come out right.
    out.emplace_hint(out.end(), second, counts);
  });
  return out;
}

// The result points at the id and description inside `r`, so it must not outlive the record.
CountedEvent CountedEventOf(const EventRecord& r) {
  CountedEvent e;
  e.type = r.type;
  e.result = r.result;
  e.failure_reason = r.failure_reason;
  e.start_time = r.start_time;
  e.end_time = r.end_time;
  e.command = r.BlobSlot(kSlotCommandName);
  e.vp_type = r.type == QEL_TYPE_VERIFICATION_POINT ? VPTypeOf(r) : -1;
  e.id = &r.id;
  e.description = &r.description;
  return e;
}

void LoadTestStats::Add(const LogUnit& unit, const EventRecord& r) { Add(unit, CountedEventOf(r)); }

void LoadTestStats::Add(const LogUnit& unit, const CountedEvent& e) {
  const std::string* command = e.command;
  const bool is_command = command != nullptr;
  const long duration = e.end_time - e.start_time;
  const bool failed = IsFailedEvent(e.type, e.result);
  // Within a begun log, after its first event, the log's groups are known.
  const bool begun = begun_ == &unit;
  const bool known_log = begun && cache_.log.known;
  LogGroups& log = known_log ? cache_.log : GroupsOf(unit);
  // Within a begun log one group is updated per event instead of three; EndLog passes the sums on.
  if (begun) {
    pending_.Add(e, failed, is_command, duration);
    has_pending_ = true;
  } else {
    total_.Add(e, failed, is_command, duration);
    if (log.agent != nullptr) log.agent->Add(e, failed, is_command, duration);
    log.user->Add(e, failed, is_command, duration);
  }
  CommandGroups named;
  if (is_command) {
    named = CommandGroupsOf(e);
    named.group->Add(e, failed, is_command, duration);
  }
  // Passed as no command, so a verification point adds no duration to its type's group.
  if (e.type == QEL_TYPE_VERIFICATION_POINT) vp_types_[e.vp_type].Add(e, failed, false, 0);
  TrackCommand(unit, known_log, e, named.group);
  if (!parts_.over_time) {
    if (failed && parts_.samples) failure_samples_.Add(unit, e);
    return;
  }
  if (is_command) {
    // The host is checked before series_ takes the command; the other way round, a second agent's
    // command would be copied into the first one's series.
    if (unit.host != series_host_ && series_host_ != kMixedHosts) NoteCommandHost(unit.host);
    series_.Add(e.start_time, failed, duration);
    // Commands without an agent count in series_ and under their name, but in no agent's series.
    if (series_host_ == kMixedHosts && unit.host >= 0) {
      if (log.agent_series == nullptr) {
        log.agent_series = &AgentSeries(unit.host);
      }
      log.agent_series->Add(e.start_time, failed, duration);
    }
    named.series->Add(e.start_time, failed, duration);
  }
  if (parts_.per_second) {
    SecondCounts& second = per_second_.At(e.start_time);
    ++second.events;
    second.failed += failed ? 1 : 0;
  }
  if (failed && parts_.samples) failure_samples_.Add(unit, e);
  timeline_.Add(unit, e, failed, known_log);
}

}  // namespace logview
