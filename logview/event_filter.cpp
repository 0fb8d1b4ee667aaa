/*
 * Tests an event against a copy of the options taken at construction; the first failed test
 * rejects it.
 */
#include "logview/event_filter.h"

#include <algorithm>

#include "loglib/event/log_event.h"

namespace logview {

struct EventFilter::Impl {
  FilterOptions options;
};

EventFilter::EventFilter(const FilterOptions& options) : impl_(new Impl{options}) {}
// Impl must be complete here for unique_ptr to delete it.
EventFilter::~EventFilter() = default;

bool EventFilter::Matches(CLogEvent* event, const LogUnit& /*unit*/) const {
  const FilterOptions& o = impl_->options;
  QEL_LOG_EVENT_TYPE type{};
  QEL_LOG_EVENT_CATEGORY category{};
  QEL_LOG_EVENT_RESULT result{};
  // A field that cannot be read rejects the event, even with no option set.
  if (event->GetEventType(&type) != 0 || event->GetEventCategory(&category) != 0 ||
      event->GetResult(&result) != 0) {
    return false;
  }
  // An empty list passes every value; {12, 20} passes 20, not 13.
  auto in = [](const std::vector<long>& list, long v) {
    return list.empty() || std::find(list.begin(), list.end(), v) != list.end();
  };
  if (!in(o.types, type) || !in(o.categories, category) || !in(o.results, result)) return false;
  // Together with results {0}, nothing passes.
  if (o.failed && result == 0) return false;
  if (o.vp && type != 20) return false;
  return true;
}

}  // namespace logview
