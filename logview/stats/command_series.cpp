#include "logview/stats/command_series.h"

#include <algorithm>

#include "logview/stats/load_test_timeline.h"

namespace logview {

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

CommandSeries::CommandSeries(const CommandSeries& other)
    : fixed_(other.fixed_), resolution_(other.resolution_), slots_(other.slots_) {}

CommandSeries& CommandSeries::operator=(const CommandSeries& other) {
  fixed_ = other.fixed_;
  resolution_ = other.resolution_;
  slots_ = other.slots_;
  last_slot_ = nullptr;
  window_.Clear();
  return *this;
}

void CommandSeries::Add(long start, bool failed, long duration) {
  const long number = FloorDiv(start, resolution_);
  if (last_slot_ == nullptr || number != last_number_) {
    SeriesSlot* slot = window_.Find(number);
    if (slot == nullptr) {
      slot = &slots_[number];
      window_.Put(number, slot);
    }
    last_number_ = number;
    last_slot_ = slot;
  }
  last_slot_->Add(failed, duration);
  if (!fixed_ && static_cast<long>(slots_.size()) > kMaxSlots) {
    CoarsenTo(NextTimeStep(resolution_));
  }
}

void CommandSeries::CoarsenTo(long resolution) {
  if (resolution == resolution_) return;
  const long factor = resolution / resolution_;
  std::map<long, SeriesSlot> coarse;
  auto last = coarse.end();
  for (auto& slot : slots_) {
    // Slots in order go to coarse slots in order: each new one at the end.
    const long number = FloorDiv(slot.first, factor);
    if (last != coarse.end() && last->first == number) {
      last->second.Merge(slot.second);
    } else {
      last = coarse.emplace_hint(coarse.end(), number, std::move(slot.second));
    }
  }
  slots_.swap(coarse);
  resolution_ = resolution;
  last_slot_ = nullptr;
  window_.Clear();
}

void CommandSeries::Merge(const CommandSeries& other) {
  CommandSeries copy = other;
  const long resolution = std::max(resolution_, copy.resolution_);
  CoarsenTo(resolution);
  copy.CoarsenTo(resolution);
  for (const auto& slot : copy.slots_) slots_[slot.first].Merge(slot.second);
  last_slot_ = nullptr;
  window_.Clear();
  while (!fixed_ && static_cast<long>(slots_.size()) > kMaxSlots) {
    CoarsenTo(NextTimeStep(resolution_));
  }
}

std::vector<SeriesSlot> CommandSeries::Buckets(long width, long first, long last) const {
  const long first_bucket = FloorDiv(first, width);
  const long count = std::max(FloorDiv(last, width) - first_bucket + 1, 0L);
  std::vector<SeriesSlot> out(static_cast<std::size_t>(count));
  for (const auto& slot : slots_) {
    const long b = FloorDiv(slot.first * resolution_, width) - first_bucket;
    if (b < 0 || b >= count) continue;
    out[static_cast<std::size_t>(b)].Merge(slot.second);
  }
  return out;
}

}  // namespace logview
