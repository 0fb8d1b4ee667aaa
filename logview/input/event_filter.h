// EventFilter: the events that `tree`, `json` and `stats` show, from the
// filter options, matched by the library: the options fill a
// CLogEventSearchCriteria, and CLogFile::CompareCriteria of the event's log
// file decides (every group that takes part must match). Every option given
// must hold (they combine with AND); the values of one option repeated are
// alternatives (OR):
//
//   --type N         EventType group       --category N   EventCategory group
//   --result N       EventResult group     --reason N     EventFailure group
//   --vp             type 20 (EventType)
//   --since, --until the event's stored start time inside the window
//                    (time_window.h): a test of its own
//   --property NAME=VALUE   EventSpecific group (the event's own properties,
//                    then its configuration event's)
//   --command NAME   the UserDefined group: command events (types 40, 49)
//                    whose BLOB names that command, whatever the protocol
//   --protocol NAME  the protocol's group ("HTTP", "SQL", ...; letter case
//                    does not matter) holding the --command names, or every
//                    command name of the command table
//   --failed         result other than 0: a test of its own, as the numeric
//                    groups only hold values that must be equal
//   --user uNNN, --user NN/uNNN, --agent NN
//                    (applied by the walker to whole user logs)
//
// The enumerations' names (--type "User start") are turned into numbers
// before (filter_names.h).
//
// An event the library cannot compare (a property filter on an event with no
// configuration event, a BLOB of a reserved code) is not shown.
#ifndef FIXLOG_LOGVIEW_EVENT_FILTER_H_
#define FIXLOG_LOGVIEW_EVENT_FILTER_H_

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "logview/input/time_window.h"

class CLogEvent;
class CLogFile;

namespace logview {

struct FilterOptions {
  std::vector<long> types, categories, results, reasons;
  bool failed = false;
  bool vp = false;
  std::vector<std::string> commands, protocols;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<std::string> users;  // "u001" (of every agent) or "02/u001"
  std::vector<int> agents;         // host numbers
  TimeWindow window;

  // True when no option that looks into events was given.
  bool Empty() const {
    return types.empty() && categories.empty() && results.empty() && reasons.empty() && !failed &&
           !vp && commands.empty() && protocols.empty() && properties.empty() && window.Empty();
  }
};

class EventFilter {
 public:
  EventFilter();
  ~EventFilter();
  EventFilter(const EventFilter&) = delete;
  EventFilter& operator=(const EventFilter&) = delete;

  // False with a message for an option the criteria cannot hold (an
  // unknown protocol name).
  bool Build(const FilterOptions& options, std::string* error);

  // `file` is the log file the event was read from: its BLOB converter and
  // path serve the protocol groups.
  bool Matches(CLogEvent* event, CLogFile* file) const;

  // With --command: the command names of the command events looked at, so
  // that a name no input holds can be told.
  const std::set<std::string>& SeenCommands() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_EVENT_FILTER_H_
