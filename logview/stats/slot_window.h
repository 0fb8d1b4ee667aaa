// SlotWindow: where the entries of a map keyed by slot numbers lie, for the
// numbers of a window of kSize slots around the last one put: a look-up of
// a recent slot without a search through the map. It holds pointers into
// the map's entries, which stay where they are while the map keeps them;
// Clear() it whenever entries go (and a copy starts empty).
#ifndef FIXLOG_LOGVIEW_STATS_SLOT_WINDOW_H_
#define FIXLOG_LOGVIEW_STATS_SLOT_WINDOW_H_

#include <vector>

namespace logview {

template <typename Value>
class SlotWindow {
 public:
  static constexpr long kSize = 4096;

  SlotWindow() = default;
  SlotWindow(const SlotWindow&) {}
  SlotWindow& operator=(const SlotWindow&) {
    Clear();
    return *this;
  }

  // The entry put for `number`, or null.
  Value* Find(long number) const {
    const long i = number - base_;
    return i >= 0 && i < static_cast<long>(at_.size()) ? at_[static_cast<std::size_t>(i)] : nullptr;
  }
  // Remembers `value` for `number`; the window moves to hold it, with room
  // for later numbers, when the number lies outside.
  void Put(long number, Value* value) {
    if (at_.empty() || number < base_ || number - base_ >= kSize) {
      at_.assign(static_cast<std::size_t>(kSize), nullptr);
      base_ = number - kSize / 4;  // later numbers are the likelier
    }
    at_[static_cast<std::size_t>(number - base_)] = value;
  }
  void Clear() { at_.clear(); }

 private:
  std::vector<Value*> at_;
  long base_ = 0;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_SLOT_WINDOW_H_
