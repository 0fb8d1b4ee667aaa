// EventFilter: the events that `tree`, `json` and `stats` show, from the
// filter options. Every option given must hold (they combine with AND);
// the values of one option repeated are alternatives (OR):
//
//   --type N         event type            --category N   event category
//   --result N       result                --failed       result other than 0
//   --vp             verification points (type 20)
//   --command NAME   command name of the BLOB (any protocol)
//   --protocol NAME  protocol name of the BLOB ("HTTP", "SQL", ...)
//   --property NAME=VALUE   an event-specific property with that value
//   --user uNNN      (applied by the walker to whole user logs)
#ifndef FIXLOG_LOGVIEW_EVENT_FILTER_H_
#define FIXLOG_LOGVIEW_EVENT_FILTER_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CLogEvent;

namespace logview {

struct LogUnit;

struct FilterOptions {
  std::vector<long> types, categories, results;
  bool failed = false;
  bool vp = false;
  std::vector<std::string> commands, protocols;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<std::string> users;

  // True when no option that looks into events was given.
  bool Empty() const {
    return types.empty() && categories.empty() && results.empty() && !failed && !vp &&
           commands.empty() && protocols.empty() && properties.empty();
  }
};

class EventFilter {
 public:
  explicit EventFilter(const FilterOptions& options);
  ~EventFilter();
  EventFilter(const EventFilter&) = delete;
  EventFilter& operator=(const EventFilter&) = delete;

  bool Matches(CLogEvent* event, const LogUnit& unit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_EVENT_FILTER_H_
