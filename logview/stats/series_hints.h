// ResolutionBoard: what the threads that gather the automatic by-time series
// of one input at once (a LoadTestStats each, merged at the end) tell one
// another of the resolution those series need.
//
// Merged, the automatic series of the whole input (command_series.h) ends
// at the narrowest step of the time ladder at which its commands fill at
// most CommandSeries::kMaxSlots slots, whatever resolutions its parts had,
// as long as none was wider; and a series of some of the commands (an
// agent's, a command name's) needs no wider step than that. Only the
// buckets of the whole input's step or wider are ever read from them. So a
// part may take at once any step that some of the input's commands are
// known to need: a step above one at which they filled more than kMaxSlots
// slots. Alone, a thread learns that only from the commands it read, which
// on many threads cover a small part of the test: its series stay narrow,
// the sparse ones (of a command name) over many slots, so that its commands
// pass through several times the cache lines and its merges copy and
// coarsen them. So every series here notes the slots it fills on one board
// shared by every thread: together they fill a step's board long before one
// thread would, and every series, also those started later, takes the
// wider step from then on.
//
// The board counts the slots of each step by their numbers modulo kBits:
// slots it tells apart are different slots, so it never counts more than
// the commands filled. Steps wider than a day are not counted (few inputs
// fill that many slots of them); merges still coarsen such series as they
// must.
#ifndef FIXLOG_LOGVIEW_STATS_SERIES_HINTS_H_
#define FIXLOG_LOGVIEW_STATS_SERIES_HINTS_H_

#include <atomic>
#include <cstdint>

namespace logview {

class ResolutionBoard {
 public:
  ResolutionBoard() = default;
  ResolutionBoard(const ResolutionBoard&) = delete;
  ResolutionBoard& operator=(const ResolutionBoard&) = delete;
  ~ResolutionBoard();

  // The widest step some of the input's commands are known to need (1 at
  // first).
  long resolution() const { return resolution_.load(std::memory_order_relaxed); }
  // A series at `resolution` filled its slot `number`.
  void NoteSlot(long resolution, long number);
  // Some of the input's commands need `resolution` (a step of the ladder).
  void NoteResolution(long resolution);

 private:
  static constexpr long kBits = 1 << 12;
  static constexpr int kWordBits = 64;
  static constexpr int kSteps = 13;  // the ladder from 1 s to a day
  struct Step {
    Step();
    std::atomic<std::uint64_t> words[kBits / kWordBits];
    std::atomic<long> filled;  // the bits set
  };

  Step* StepOf(long resolution);

  std::atomic<long> resolution_{1};
  std::atomic<Step*> steps_[kSteps] = {};
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_SERIES_HINTS_H_
