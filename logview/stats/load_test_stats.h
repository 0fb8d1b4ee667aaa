// LoadTestStats: the figures of a test, gathered event by event: per agent, per
// user log and per command name, and for the whole input. `logview stats`
// prints them; a report reads the same object, so the two always agree.
//
// What is counted (the library gives results no meaning; loggen and the
// agents write 0 for a pass):
//   events      every event read (the log start records not included)
//   failed      events whose result is not 0, except begin events (3, 5, 7,
//               12, 14, 50), which carry the result of the event that closed
//               their level rather than one of their own
//   by reason   those failed events by failure reason
//   vp          verification points (type 20): passed (result 0) and failed.
//               A verification point checks the command before it: in the
//               table of a command name it counts under the last command
//               event read before it in its log at the same level (none when
//               a level opened or closed in between); there it adds to the
//               vp columns only, not to events or failures
//   commands    events whose BLOB is a command record (it has a command
//               name); their duration is end - start in seconds
//   span        the earliest start and the latest end of any event
//   per second  events and failed events by the second of their start, on
//               request (StatsParts)
//   by time     the commands over time, for the whole input, per agent and
//               per command name (command_series.h, test_time_series.h)
//   samples     per failure reason, the first kSamplesPerReason failed events
//               in time (identifier, description, where and when; see
//               failure_samples.h)
// Beside the figures, for the report: the timeline of each agent and each
// user's active span (load_test_timeline.h), fed by the same Add with the same
// notion of a failure.
#ifndef FIXLOG_LOGVIEW_TEST_STATS_H_
#define FIXLOG_LOGVIEW_TEST_STATS_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logview/stats/command_series.h"
#include "logview/stats/duration_summary.h"
#include "logview/stats/failure_samples.h"
#include "logview/stats/load_test_timeline.h"
#include "logview/stats/slot_pages.h"

namespace logview {

struct EventRecord;
struct LogUnit;
class ResolutionBoard;

// Whether an event counts as failed (see above).
bool IsFailedEvent(const EventRecord& record);
bool IsFailedEvent(long type, long result);

// One event as counting takes it: the values of its EventRecord that count.
struct CountedEvent {
  long type = 0, result = 0, failure_reason = 0;
  long start_time = 0, end_time = 0;
  // The BLOB's command name; null: the event is no command.
  const std::string* command = nullptr;
  // 0..255 when every command of this code has the name *command (the
  // table's name by code); -1 when not known.
  int command_code = -1;
  long vp_type = -1;  // a verification point's VP type (-1 without one)
  // Needed for failed events only (the samples): the identifier and the
  // description.
  const std::string* id = nullptr;
  const std::string* description = nullptr;
};

// The counted values of a fully decoded event (pointing into `record`).
CountedEvent CountedEventOf(const EventRecord& record);

struct StatsGroup {
  long events = 0;
  long failed = 0;
  long vp_passed = 0;
  long vp_failed = 0;
  long commands = 0;
  long failed_commands = 0;
  std::map<long, long> failures_by_reason;  // failure reason -> failed events
  DurationSummary durations;                // of the commands
  bool has_span = false;
  long first_start = 0;  // seconds since the epoch
  long last_end = 0;

  void Add(const CountedEvent& event, bool failed, bool is_command, long duration);
  // A verification point that checked a command of this group: the vp
  // counts alone.
  void AddVerification(const CountedEvent& event);
  // The figures of both sets of events.
  void Merge(const StatsGroup& other);
  long span_seconds() const { return has_span ? last_end - first_start : 0; }
};

// A user log of an agent: (host, user name); host -1 when there is none.
using UserKey = std::pair<int, std::string>;

struct SecondCounts {
  long events = 0;
  long failed = 0;
};

// What a LoadTestStats gathers beside the tables of counts (totals, agents,
// user logs, command names, reasons, VP types), which it always does.
struct StatsParts {
  bool over_time = true;    // the series and the timeline
  bool samples = true;      // the failure samples
  bool per_second = false;  // the per-second counts (no output shows them)
};

class LoadTestStats {
 public:
  static constexpr std::size_t kSamplesPerReason = FailureSamples::kPerReason;

  // series_width > 0: the slots of the by-time series are that many seconds
  // wide; 0: automatic (command_series.h).
  explicit LoadTestStats(long series_width = 0, StatsParts parts = StatsParts())
      : parts_(parts), series_width_(series_width), series_(series_width) {}

  // A part not gathered stays empty.
  const StatsParts& parts() const { return parts_; }
  // The automatic series made from now on share their resolution on
  // `board` (series_hints.h), which outlives them: for one of the
  // LoadTestStats that gather an input on several threads at once.
  void ShareSeriesResolutions(ResolutionBoard* board);

  // record.id names the event in the samples.
  void Add(const LogUnit& unit, const EventRecord& record);
  void Add(const LogUnit& unit, const CountedEvent& event);
  // The events Add is given with this `unit` object until EndLog are those
  // of one logical log: their counts gather in a group of the log's own and
  // go to its user log's, its agent's and the total's at EndLog, which then
  // hold what adding them one by one gives. The accessors and Merge see the
  // figures once EndLog was called.
  void BeginLog(const LogUnit& unit);
  void EndLog();
  // Adds what `other` (of the same series width) gathered from other logs,
  // as if they had been read here after this one's: the figures of both
  // sets of logs. A log's events all go to one LoadTestStats.
  void Merge(const LoadTestStats& other);

  // Start second (seconds since the epoch) -> counts; parts().per_second.
  std::map<long, SecondCounts> per_second() const;
  // Failure reason -> the first failed events of that reason, in time order.
  const std::map<long, std::vector<FailureSample>>& failure_samples() const {
    return failure_samples_.by_reason();
  }

  const StatsGroup& total() const { return total_; }
  const std::map<int, StatsGroup>& agents() const { return agents_; }
  const std::map<UserKey, StatsGroup>& users() const { return users_; }
  const std::map<std::string, StatsGroup>& commands() const { return commands_; }
  // Verification points by VP type (property "_QEL37"; -1 without it).
  const std::map<long, StatsGroup>& vp_types() const { return vp_types_; }
  const LoadTestTimeline& timeline() const { return timeline_; }

  // The commands over time: the whole input, per agent, per command name.
  long series_width() const { return series_width_; }
  const CommandSeries& series() const { return series_; }
  std::map<int, CommandSeries> agent_series() const;
  const std::map<std::string, CommandSeries>& command_series() const { return command_series_; }

 private:
  // The groups of one log, and of one command name, found once and kept
  // while the events come from them (the maps' entries stay where they
  // are); a copy finds them again.
  struct LogGroups {
    bool known = false;
    UserKey key;
    StatsGroup* user = nullptr;
    StatsGroup* agent = nullptr;
    CommandSeries* agent_series = nullptr;
  };
  struct CommandGroups {
    StatsGroup* group = nullptr;
    CommandSeries* series = nullptr;
  };
  struct GroupCache {
    GroupCache() = default;
    GroupCache(const GroupCache&) {}
    GroupCache& operator=(const GroupCache&) {
      *this = GroupCache();
      return *this;
    }
    GroupCache& operator=(GroupCache&&) = default;
    LogGroups log;
    CommandGroups by_code[256];
  };

  LogGroups& GroupsOf(const LogUnit& unit);
  // The series of agent `host`, made if new.
  CommandSeries& AgentSeries(int host);
  // Gives `series` the board (when there is one).
  void ShareSeries(CommandSeries* series);
  // Before a command of agent `host` goes into series_: ends the sharing of
  // series_ when the command is from another agent or from none.
  void NoteCommandHost(int host);
  // Gives the agent of a shared series_ a series of its own.
  void SplitAgentSeries();
  void MergeSeriesOf(const LoadTestStats& other);
  CommandGroups CommandGroupsOf(const CountedEvent& event);
  // The command a verification point of this log would check.
  // `known_log`: the log is the one of the event before.
  void TrackCommand(const LogUnit& unit, bool known_log, const CountedEvent& event,
                    StatsGroup* command);

  StatsParts parts_;
  long series_width_;
  ResolutionBoard* board_ = nullptr;
  CommandSeries series_;
  // While every command came from one agent (series_host_ >= 0), that
  // agent's series is series_ itself (the same commands in the same order)
  // and agent_series_ is empty.
  static constexpr int kNoCommands = -2;
  static constexpr int kMixedHosts = -3;
  int series_host_ = kNoCommands;
  std::map<int, CommandSeries> agent_series_;
  std::map<std::string, CommandSeries> command_series_;
  UserKey checked_log_;
  StatsGroup* checked_command_ = nullptr;  // the group of the command checked; null none
  const LogUnit* begun_ = nullptr;         // BeginLog's unit until EndLog
  StatsGroup pending_;                     // its events' counts
  bool has_pending_ = false;
  StatsGroup total_;
  std::map<int, StatsGroup> agents_;
  std::map<UserKey, StatsGroup> users_;
  std::map<std::string, StatsGroup> commands_;
  std::map<long, StatsGroup> vp_types_;
  SlotPages<SecondCounts, 8> per_second_;  // start second -> counts
  FailureSamples failure_samples_;
  LoadTestTimeline timeline_;
  GroupCache cache_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TEST_STATS_H_
