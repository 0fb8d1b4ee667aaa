// FailureSamples: the first few failed events of each failure reason, kept
// so that a report can show what the failures said and where they are.
// Bounded: kPerReason events per reason, whatever the size of the test.
#ifndef FIXLOG_LOGVIEW_FAILURE_SAMPLES_H_
#define FIXLOG_LOGVIEW_FAILURE_SAMPLES_H_

#include <map>
#include <string>
#include <vector>

namespace logview {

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

  // Keeps `record` (a failed event, its id set) when its reason has fewer
  // than kPerReason samples.
  void Add(const LogUnit& unit, const EventRecord& record);

  // By failure reason, in the order the events were read.
  const std::map<long, std::vector<FailureSample>>& by_reason() const { return by_reason_; }

 private:
  std::map<long, std::vector<FailureSample>> by_reason_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_FAILURE_SAMPLES_H_
