// FailureSamples: the first few failed events of each failure reason in
// time (the earliest start times; at equal times the one read first), kept
// so that a report can show what the failures said and where they are, the
// same whatever order the logs are read in. Bounded: kPerReason events per
// reason, whatever the size of the test.
#ifndef FIXLOG_LOGVIEW_FAILURE_SAMPLES_H_
#define FIXLOG_LOGVIEW_FAILURE_SAMPLES_H_

#include <map>
#include <string>
#include <vector>

namespace logview {

struct CountedEvent;
struct EventRecord;
struct LogUnit;

struct FailureSample {
  std::string id;  // the event's unique identifier
  int host = -1;
  std::string user;
  long start_time = 0;
  long type = 0;
  long result = 0;
  std::string command;  // the BLOB's command name ("" none)
  std::string description;
};

class FailureSamples {
 public:
  static constexpr std::size_t kPerReason = 5;

  // Keeps `record` (a failed event, its id set) when it is among the first
  // kPerReason of its reason so far.
  void Add(const LogUnit& unit, const EventRecord& record);
  // The same for an event as counting takes it (its id and description set).
  void Add(const LogUnit& unit, const CountedEvent& event);
  // Keeps the first of both sets of samples; at equal times this set's
  // come first, as if its events had been read first.
  void Merge(const FailureSamples& other);

  // By failure reason, each in start-time order.
  const std::map<long, std::vector<FailureSample>>& by_reason() const { return by_reason_; }

 private:
  std::map<long, std::vector<FailureSample>> by_reason_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_FAILURE_SAMPLES_H_
