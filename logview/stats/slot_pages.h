// SlotPages: values of type Slot by slot number (any long), stored densely
// in pages of kPageSlots consecutive numbers, a page made at the first use
// of one of its numbers. Numbers that come in runs (the times of a log)
// find their page without a search; far-apart numbers cost a page each.
//
// A Slot is value-initialized in a new page; Empty(slot) says whether a
// slot was never written to, so that ForEach can skip it.
#ifndef FIXLOG_LOGVIEW_STATS_SLOT_PAGES_H_
#define FIXLOG_LOGVIEW_STATS_SLOT_PAGES_H_

#include <array>
#include <map>

namespace logview {

template <typename Slot, int kPageBits>
class SlotPages {
 public:
  static constexpr long kPageSlots = 1L << kPageBits;

  SlotPages() = default;
  SlotPages(const SlotPages& other) : pages_(other.pages_) {}
  SlotPages& operator=(const SlotPages& other) {
    pages_ = other.pages_;
    last_ = nullptr;
    return *this;
  }
  SlotPages(SlotPages&& other) noexcept : pages_(std::move(other.pages_)) { other.last_ = nullptr; }
  SlotPages& operator=(SlotPages&& other) noexcept {
    pages_ = std::move(other.pages_);
    last_ = nullptr;
    other.last_ = nullptr;
    return *this;
  }

  bool empty() const { return pages_.empty(); }
  void Clear() {
    pages_.clear();
    last_ = nullptr;
  }
  void Swap(SlotPages* other) {
    pages_.swap(other->pages_);
    last_ = nullptr;
    other->last_ = nullptr;
  }

  // The slot of `number`, made (value-initialized) if its page is new. It
  // stays where it is until Clear, Swap or assignment.
  Slot& At(long number) {
    const long page = PageOf(number);
    if (last_ == nullptr || page != last_page_) {
      last_ = &pages_[page];
      last_page_ = page;
    }
    return (*last_)[static_cast<std::size_t>(number - page * kPageSlots)];
  }

  // Calls visit(number, slot) for every slot that is not Empty, in
  // ascending order of number.
  template <typename Empty, typename Visit>
  void ForEach(const Empty& empty, const Visit& visit) const {
    for (const auto& page : pages_) {
      const long base = page.first * kPageSlots;
      for (long i = 0; i < kPageSlots; ++i) {
        const Slot& slot = page.second[static_cast<std::size_t>(i)];
        if (!empty(slot)) visit(base + i, slot);
      }
    }
  }

 private:
  using Page = std::array<Slot, static_cast<std::size_t>(kPageSlots)>;

  // floor(number / kPageSlots), also for negative numbers.
  static long PageOf(long number) {
    return number >= 0 ? number / kPageSlots : -((-(number + 1)) / kPageSlots) - 1;
  }

  std::map<long, Page> pages_;  // page number -> its slots
  Page* last_ = nullptr;        // the page of the last At
  long last_page_ = 0;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_SLOT_PAGES_H_
