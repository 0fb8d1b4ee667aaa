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
//
// An automatic series that gathers part of an input on one of several
// threads may share its resolution (ShareResolution, series_hints.h): it
// then takes any wider step the board knows the input's commands to need,
// and tells the board the slots it fills. Merged, the parts of the whole
// input's series make the same series as ever; those of fewer commands
// (an agent's, a command name's) may end wider, never wider than it, and
// sum the same in its buckets.
#ifndef FIXLOG_LOGVIEW_COMMAND_SERIES_H_
#define FIXLOG_LOGVIEW_COMMAND_SERIES_H_

#include <cstdint>
#include <vector>

#include "logview/stats/duration_summary.h"
#include "logview/stats/slot_pages.h"

namespace logview {

class ResolutionBoard;

// The figures of a slot or bucket of a series.
struct SeriesSlot {
  long commands = 0;
  long failed = 0;
  DurationSummary durations;

  void Add(bool fail, long duration);
  void Merge(const SeriesSlot& other);
};

// A slot as a series keeps it: half a cache line, for the many slots one
// log's events pass through. Its figures are its own counts plus, when
// `wide` is not 0, those of the series' wide slot number wide - 1, which
// takes what the counts here cannot: durations outside 0 .. kShort - 1,
// and every command once `commands` is full.
struct alignas(32) DenseSlot {
  static constexpr long kShort = 5;
  static constexpr std::uint32_t kFull = UINT32_MAX;

  std::uint32_t commands = 0;  // failed, short[d] <= commands
  std::uint32_t failed = 0;
  std::uint32_t short_[kShort] = {};  // duration -> occurrences
  std::uint32_t wide = 0;

  bool empty() const { return commands == 0 && wide == 0; }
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
  // From now on (automatic series only) the resolution goes with `board`'s
  // (null: its own alone). A copy shares with none.
  void ShareResolution(ResolutionBoard* board);

  bool empty() const { return count_ == 0; }
  // Whether Merge of an empty series leaves this one as it is (it may
  // coarsen a series that holds one slot too many).
  bool Settled() const { return fixed_ || count_ <= kMaxSlots; }
  long resolution() const { return resolution_; }
  // The slots summed into buckets `width` seconds wide (a multiple of
  // resolution()), one per bucket from the one holding `first` to the one
  // holding `last`; slots outside that range are left out.
  std::vector<SeriesSlot> Buckets(long width, long first, long last) const;

 private:
  using Pages = SlotPages<DenseSlot, 6>;

  // The slot of slot number `number`, counted in count_ from here on.
  DenseSlot& Take(long number);
  void AddWide(DenseSlot* slot, bool failed, long duration);
  SeriesSlot& WideOf(DenseSlot* slot);
  // Adds `from` (with `from_wide`, its wide slot or null) to slot `number`.
  void MergeSlot(long number, const DenseSlot& from, const SeriesSlot* from_wide);
  void CoarsenTo(long resolution);
  // After slot `number` was filled, with board_: the wider step the board
  // or this series' count calls for.
  void ShareNewSlot(long number);
  void MergeSameResolution(const CommandSeries& other);
  const SeriesSlot* WideOf(const DenseSlot& slot) const {
    return slot.wide == 0 ? nullptr : &wide_[slot.wide - 1];
  }

  bool fixed_;
  long resolution_;
  long count_ = 0;  // the slots not empty
  Pages slots_;     // slot number (start / resolution) -> slot
  std::vector<SeriesSlot> wide_;
  ResolutionBoard* board_ = nullptr;
  // The slot added to last (events come in time order): it holds the
  // starts last_first_ .. last_first_ + resolution_ - 1 (slot number
  // last_number_); null when unknown.
  long last_number_ = 0;
  long last_first_ = 0;
  DenseSlot* last_slot_ = nullptr;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_COMMAND_SERIES_H_
