// SeriesHints: what the threads that gather the automatic by-time series of
// one input at once (a LoadTestStats each, merged at the end) tell one
// another of the resolutions those series need.
//
// Merged, an automatic series (command_series.h) ends at the narrowest step
// of the time ladder at which its events fill at most
// CommandSeries::kMaxSlots slots, whatever resolutions its parts had, as
// long as none was wider. Such a part may take at once any step that some
// of its kind's events are known to need: a step above one at which they
// filled more than kMaxSlots slots. Alone, a thread learns that only from
// the events it read, which on many threads covers a small part of the
// test: its series stay narrow, so that its commands pass through several
// times the slots (cache lines) and its merges copy and coarsen them. So a
// series here notes the slots it fills on a board of its kind (the whole
// input, an agent, a command name), shared by every thread: together they
// fill a step's board long before one thread would, and every series of
// that kind, also those started later, takes the wider step from then on.
//
// A board counts the slots of each step by their numbers modulo kBits:
// slots it tells apart are different slots, so it never counts more than
// the events filled. Steps wider than a day are not counted (few inputs
// fill that many slots of them); merges still coarsen such series as they
// must.
#ifndef FIXLOG_LOGVIEW_STATS_SERIES_HINTS_H_
#define FIXLOG_LOGVIEW_STATS_SERIES_HINTS_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace logview {

class ResolutionBoard {
 public:
  ResolutionBoard() = default;
  ResolutionBoard(const ResolutionBoard&) = delete;
  ResolutionBoard& operator=(const ResolutionBoard&) = delete;
  ~ResolutionBoard();

  // The widest step some of this kind's events are known to need (1 at
  // first).
  long resolution() const { return resolution_.load(std::memory_order_relaxed); }
  // A series of this kind at `resolution` filled its slot `number`.
  void NoteSlot(long resolution, long number);
  // Some of this kind's events need `resolution` (a step of the ladder).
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

// The boards of one input's series.
class SeriesHints {
 public:
  ResolutionBoard* Whole() { return &whole_; }
  ResolutionBoard* Agent(int host);
  ResolutionBoard* Command(const std::string& name);

 private:
  std::mutex mutex_;  // of the maps; the boards' entries stay where they are
  ResolutionBoard whole_;
  std::map<int, ResolutionBoard> agents_;
  std::map<std::string, ResolutionBoard> commands_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_SERIES_HINTS_H_
