// CommandSeries: the command events of a test over time, gathered event by
// event: per slot of time, the commands started, the failed ones and the
// count of each whole-second duration, so that per-bucket percentiles are
// exact (nearest-rank, as DurationSummary).
//
// A command is counted in the slot of its start time; slots are aligned to
// multiples of their width since the epoch. A series made with a fixed width
// keeps slots of exactly that width. An automatic series starts at 1 s and
// grows along the ladder of time steps (load_test_timeline.h) whenever it
// would hold more than kMaxSlots slots, so memory stays bounded; any bucket
// on the ladder at least as wide as resolution() sums its slots exactly.
//
// Two series of the same kind merge (Merge) into the series of both sets of
// events, whatever order they were read in.
#ifndef FIXLOG_LOGVIEW_COMMAND_SERIES_H_
#define FIXLOG_LOGVIEW_COMMAND_SERIES_H_

#include <map>
#include <vector>

#include "logview/stats/duration_summary.h"
#include "logview/stats/slot_window.h"

namespace logview {

struct SeriesSlot {
  long commands = 0;
  long failed = 0;
  DurationSummary durations;

  void Add(bool fail, long duration);
  void Merge(const SeriesSlot& other);
};

class CommandSeries {
 public:
  static constexpr long kMaxSlots = 1 << 10;

  // width > 0: slots of that many seconds; 0: automatic.
  explicit CommandSeries(long width = 0);
  CommandSeries(const CommandSeries& other);
  CommandSeries& operator=(const CommandSeries& other);

  void Add(long start, bool failed, long duration);
  void Merge(const CommandSeries& other);

  bool empty() const { return slots_.empty(); }
  long resolution() const { return resolution_; }
  // The slots summed into buckets `width` seconds wide (a multiple of
  // resolution()), one per bucket from the one holding `first` to the one
  // holding `last`; slots outside that range are left out.
  std::vector<SeriesSlot> Buckets(long width, long first, long last) const;

 private:
  void CoarsenTo(long resolution);

  bool fixed_;
  long resolution_;
  std::map<long, SeriesSlot> slots_;  // slot number (start / resolution) -> slot
  // The slot added to last (events come in time order): null when unknown.
  long last_number_ = 0;
  SeriesSlot* last_slot_ = nullptr;
  SlotWindow<SeriesSlot> window_;  // the slots added to lately
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_COMMAND_SERIES_H_
