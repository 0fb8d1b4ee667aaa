/*
 * Gathers events into numbered slots (start time over resolution) and keeps the number of slots in
 * check by joining them into wider ones. Add goes through a cached pointer to the last slot, and a
 * newly filled slot may lead to CoarsenTo, directly or by way of the shared board. Coarsening and
 * merging both pass through MergeSlot, which adds one slot's figures to another. A slot's figures
 * are split between its small counters and an optional entry of wide_, so readers have to sum
 * both.
 */
#include "logview/stats/command_series.h"

#include <algorithm>

#include "logview/stats/load_test_timeline.h"
#include "logview/stats/series_hints.h"

namespace logview {
namespace {

bool IsEmpty(const DenseSlot& slot) { return slot.empty(); }

}  // namespace

void SeriesSlot::Add(bool fail, long duration) {
  ++commands;
  if (fail) ++failed;
  durations.Add(duration);
}

void SeriesSlot::Merge(const SeriesSlot& other) {
  commands += other.commands;
  failed += other.failed;
  durations.Merge(other.durations);
}

CommandSeries::CommandSeries(long width) : fixed_(width > 0), resolution_(width > 0 ? width : 1) {}

// board_ and last_slot_ are left at null: last_slot_ points into the other series' pages, and a
// copy must not report its slots to a board.
CommandSeries::CommandSeries(const CommandSeries& other)
    : fixed_(other.fixed_),
      resolution_(other.resolution_),
      count_(other.count_),
      slots_(other.slots_),
      wide_(other.wide_) {}

CommandSeries& CommandSeries::operator=(const CommandSeries& other) {
  fixed_ = other.fixed_;
  resolution_ = other.resolution_;
  count_ = other.count_;
  slots_ = other.slots_;
  wide_ = other.wide_;
  board_ = nullptr;
  last_slot_ = nullptr;
  return *this;
}

// Counts an empty slot as used before anything is in it, so the caller must fill it at once or the
// next Take counts it again.
DenseSlot& CommandSeries::Take(long number) {
  DenseSlot& slot = slots_.At(number);
  if (slot.empty()) ++count_;
  return slot;
}

// The index is stored one too high so that 0 can mean none. The reference lasts until the next new
// wide slot, which may move the whole vector.
SeriesSlot& CommandSeries::WideOf(DenseSlot* slot) {
  if (slot->wide == 0) {
    wide_.emplace_back();
    slot->wide = static_cast<std::uint32_t>(wide_.size());
  }
  return wide_[slot->wide - 1];
}

// A full slot sends the whole command to its wide slot. Otherwise the command and its failure stay
// in the slot's counters and just the duration goes wide, so nothing is counted twice.
void CommandSeries::AddWide(DenseSlot* slot, bool failed, long duration) {
  if (slot->commands == DenseSlot::kFull) {
    WideOf(slot).Add(failed, duration);
    return;
  }
  ++slot->commands;
  if (failed) ++slot->failed;
  WideOf(slot).durations.Add(duration);
}

void CommandSeries::Add(long start, bool failed, long duration) {
  DenseSlot* slot = last_slot_;
  bool new_slot = false;
  const long offset = start - last_first_;
  // With a resolution of 10 and last_first_ at 100, start 107 stays in the cached slot, 115
  // (offset 15) takes the next number without a division, and 95 or 125 is divided.
  if (slot == nullptr || offset < 0 || offset >= resolution_) {
    // Mostly the next slot: no division then.
    const long number = slot != nullptr && offset >= 0 && offset < 2 * resolution_
                            ? last_number_ + 1
                            : FloorDiv(start, resolution_);
    slot = &slots_.At(number);
    new_slot = slot->empty();
    count_ += new_slot ? 1 : 0;
    last_number_ = number;
    last_first_ = number * resolution_;
    last_slot_ = slot;
    // The events of a log move on through the slots: ask for the next
    // cache line early (a prefetch past the page's end does no harm).
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(slot) + 64),
                       1);
  }
  if (duration >= 0 && duration < DenseSlot::kShort && slot->commands != DenseSlot::kFull) {
    ++slot->commands;
    slot->failed += failed ? 1 : 0;
    ++slot->short_[duration];
  } else {
    AddWide(slot, failed, duration);
  }
  // The slot count grows with a new slot alone. Coarsening waits until the event is counted,
  // because it moves the slots to new pages and would leave `slot` pointing at the old ones.
  if (!new_slot) return;
  if (board_ != nullptr) {
    ShareNewSlot(last_number_);
  } else if (!fixed_ && count_ > kMaxSlots) {
    CoarsenTo(NextTimeStep(resolution_));
  }
}

void CommandSeries::ShareResolution(ResolutionBoard* board) {
  board_ = fixed_ ? nullptr : board;
  if (board_ != nullptr && board_->resolution() > resolution_) CoarsenTo(board_->resolution());
}

void CommandSeries::ShareNewSlot(long number) {
  board_->NoteSlot(resolution_, number);
  long wanted = board_->resolution();
  if (count_ > kMaxSlots) wanted = std::max(wanted, NextTimeStep(resolution_));
  if (wanted > resolution_) CoarsenTo(wanted);
}

void CommandSeries::MergeSlot(long number, const DenseSlot& from, const SeriesSlot* from_wide) {
  DenseSlot& into = Take(number);
  // Added in 64 bits so that the sum cannot wrap. The commands bound the failures and the short
  // counts, so this one test covers them all; if it fails, all of `from` goes to the wide slot.
  if (static_cast<std::uint64_t>(into.commands) + from.commands <= DenseSlot::kFull) {
    into.commands += from.commands;
    into.failed += from.failed;
    for (long d = 0; d < DenseSlot::kShort; ++d) into.short_[d] += from.short_[d];
  } else {
    SeriesSlot& wide = WideOf(&into);
    wide.commands += from.commands;
    wide.failed += from.failed;
    for (long d = 0; d < DenseSlot::kShort; ++d) wide.durations.Add(d, from.short_[d]);
  }
  if (from_wide != nullptr) WideOf(&into).Merge(*from_wide);
}

void CommandSeries::CoarsenTo(long resolution) {
  if (resolution == resolution_) return;
  // The new resolution must be a multiple of the old: from 10 s to 30 s the factor is 3, and slots
  // 3, 4 and 5 become slot 1. Old slots and wide slots are swapped out first, since MergeSlot
  // fills the members afresh with new wide indices.
  const long factor = resolution / resolution_;
  Pages fine;
  fine.Swap(&slots_);
  std::vector<SeriesSlot> fine_wide;
  fine_wide.swap(wide_);
  count_ = 0;
  last_slot_ = nullptr;
  fine.ForEach(IsEmpty, [&](long number, const DenseSlot& slot) {
    MergeSlot(FloorDiv(number, factor), slot, slot.wide == 0 ? nullptr : &fine_wide[slot.wide - 1]);
  });
  resolution_ = resolution;
  if (board_ != nullptr) {
    // The slots at the new step count on its board; and the step is needed.
    board_->NoteResolution(resolution_);
    slots_.ForEach(
        IsEmpty, [this](long number, const DenseSlot&) { board_->NoteSlot(resolution_, number); });
  }
}

void CommandSeries::MergeSameResolution(const CommandSeries& other) {
  other.slots_.ForEach(IsEmpty, [&](long number, const DenseSlot& slot) {
    MergeSlot(number, slot, other.WideOf(slot));
  });
}

void CommandSeries::Merge(const CommandSeries& other) {
  // Merging a series into itself would change the slots during the walk over them, and a new wide
  // slot could move the one being read.
  if (&other == this) {
    const CommandSeries copy = other;
    Merge(copy);
    return;
  }
  const long resolution = std::max(resolution_, other.resolution_);
  CoarsenTo(resolution);
  last_slot_ = nullptr;
  if (other.resolution_ == resolution) {
    MergeSameResolution(other);
  } else {
    // The other series is const, so a finer one is coarsened in a copy, which has no board to
    // report to.
    CommandSeries copy = other;
    copy.CoarsenTo(resolution);
    MergeSameResolution(copy);
  }
  while (!fixed_ && count_ > kMaxSlots) CoarsenTo(NextTimeStep(resolution_));
}

std::vector<SeriesSlot> CommandSeries::Buckets(long width, long first, long last) const {
  const long first_bucket = FloorDiv(first, width);
  const long count = std::max(FloorDiv(last, width) - first_bucket + 1, 0L);
  std::vector<SeriesSlot> out(static_cast<std::size_t>(count));
  slots_.ForEach(IsEmpty, [&](long number, const DenseSlot& slot) {
    // For width 60, first 125 and last 250 there are 3 buckets, from number 2 on; a slot starting
    // at 180 goes to index 1. A slot's start can decide because width is a multiple of the
    // resolution.
    const long b = FloorDiv(number * resolution_, width) - first_bucket;
    if (b < 0 || b >= count) return;
    SeriesSlot& into = out[static_cast<std::size_t>(b)];
    into.commands += slot.commands;
    into.failed += slot.failed;
    for (long d = 0; d < DenseSlot::kShort; ++d) into.durations.Add(d, slot.short_[d]);
    const SeriesSlot* wide = WideOf(slot);
    if (wide != nullptr) into.Merge(*wide);
  });
  return out;
}

}  // namespace logview
