/*
 * Copies the fields a report needs out of a record and its unit, so samples do not depend on
 * either afterwards.
 */
#include "logview/failure_samples.h"

#include "logview/event_record.h"
#include "logview/log_walker.h"

namespace logview {

void FailureSamples::Add(const LogUnit& unit, const EventRecord& r) {
  std::vector<FailureSample>& samples = by_reason_[r.failure_reason];
  // A sixth event of a reason is dropped before anything is copied.
  if (samples.size() >= kPerReason) return;
  FailureSample s;
  s.id = r.id;
  s.host = unit.host;
  s.user = unit.user;
  s.start_time = r.start_time;
  s.type = r.type;
  s.result = r.result;
  if (const std::string* command = r.BlobSlot(kSlotCommandName)) s.command = *command;
  s.description = r.description;
  samples.push_back(std::move(s));
}

}  // namespace logview
