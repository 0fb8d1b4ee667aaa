/*
 * Lets threads share how wide the slots of their series must become. NoteSlot marks a filled slot
 * on the board of its step, and once more are marked than a series may hold, it raises the shared
 * resolution, which never goes down. A step's board is made at its first use and kept until the
 * destructor.
 */
#include "logview/stats/series_hints.h"

#include "logview/stats/command_series.h"
#include "logview/stats/load_test_timeline.h"

namespace logview {

ResolutionBoard::Step::Step() : filled(0) {
  for (std::atomic<std::uint64_t>& word : words) word.store(0, std::memory_order_relaxed);
}

ResolutionBoard::~ResolutionBoard() {
  for (std::atomic<Step*>& step : steps_) delete step.load(std::memory_order_relaxed);
}

ResolutionBoard::Step* ResolutionBoard::StepOf(long resolution) {
  int index = 0;
  for (long step = 1; step != resolution; step = NextTimeStep(step)) {
    if (++index == kSteps || step > resolution) return nullptr;
  }
  std::atomic<Step*>& at = steps_[index];
  Step* step = at.load(std::memory_order_acquire);
  if (step != nullptr) return step;
  Step* made = new Step;
  // Release order publishes the zeroed words together with the pointer, matching the acquire load
  // above.
  if (at.compare_exchange_strong(step, made, std::memory_order_acq_rel)) return made;
  delete made;  // another thread's came first: `step` holds it
  return step;
}

void ResolutionBoard::NoteSlot(long resolution, long number) {
  Step* step = StepOf(resolution);
  if (step == nullptr) return;
  // The unsigned cast gives negative slot numbers a valid bit too: -1 becomes 4095.
  const std::uint64_t bit = static_cast<std::uint64_t>(number) % kBits;
  std::atomic<std::uint64_t>& word = step->words[bit / kWordBits];
  const std::uint64_t mask = std::uint64_t{1} << (bit % kWordBits);
  // Mostly another thread's series filled it first: no write then.
  if ((word.load(std::memory_order_relaxed) & mask) != 0) return;
  // Two threads may both pass the check above; the old value returned here lets just one of them
  // count the bit.
  if ((word.fetch_or(mask, std::memory_order_relaxed) & mask) != 0) return;
  if (step->filled.fetch_add(1, std::memory_order_relaxed) + 1 > CommandSeries::kMaxSlots) {
    NoteResolution(NextTimeStep(resolution));
  }
}

void ResolutionBoard::NoteResolution(long resolution) {
  long known = resolution_.load(std::memory_order_relaxed);
  while (known < resolution &&
         !resolution_.compare_exchange_weak(known, resolution, std::memory_order_relaxed)) {
  }
}

}  // namespace logview
