// SlotPages: values of type Slot by slot number (any long), stored densely
// in pages of kPageSlots consecutive numbers, a page made at the first use
// of one of its numbers. Numbers that come in runs (the times of a log)
// find their page without a search; far-apart numbers cost a page each.
//
// Pages are carved from blocks of growing size (up to about 64 KiB), so
// that threads gathering at once seldom need their heaps grown: each
// growth takes a lock of the whole process's address space.
//
// A Slot is value-initialized in a new page; ForEach skips the slots for
// which `empty(slot)` holds.
#ifndef FIXLOG_LOGVIEW_STATS_SLOT_PAGES_H_
#define FIXLOG_LOGVIEW_STATS_SLOT_PAGES_H_

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

namespace logview {

template <typename Slot, int kPageBits>
class SlotPages {
 public:
  static constexpr long kPageSlots = 1L << kPageBits;

  SlotPages() = default;
  SlotPages(const SlotPages& other) { CopyFrom(other); }
  SlotPages& operator=(const SlotPages& other) {
    if (this != &other) {
      Clear();
      CopyFrom(other);
    }
    return *this;
  }
  SlotPages(SlotPages&& other) noexcept { Swap(&other); }
  SlotPages& operator=(SlotPages&& other) noexcept {
    Clear();
    Swap(&other);
    return *this;
  }

  bool empty() const { return pages_.empty(); }
  void Clear() {
    pages_.clear();
    blocks_.clear();
    free_ = 0;
    last_ = nullptr;
  }
  void Swap(SlotPages* other) {
    pages_.swap(other->pages_);
    blocks_.swap(other->blocks_);
    std::swap(free_, other->free_);
    last_ = nullptr;
    other->last_ = nullptr;
  }

  // The slot of `number`, made (value-initialized) if its page is new. It
  // stays where it is until Clear, Swap or assignment.
  Slot& At(long number) {
    const long page = PageOf(number);
    if (last_ == nullptr || page != last_page_) {
      Page*& at = pages_[page];
      if (at == nullptr) at = NewPage();
      last_ = at;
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
        const Slot& slot = (*page.second)[static_cast<std::size_t>(i)];
        if (!empty(slot)) visit(base + i, slot);
      }
    }
  }

 private:
  using Page = std::array<Slot, static_cast<std::size_t>(kPageSlots)>;
  static constexpr std::size_t kMaxBlockPages = std::max<std::size_t>(1, (64 << 10) / sizeof(Page));

  // floor(number / kPageSlots), also for negative numbers.
  static long PageOf(long number) {
    return number >= 0 ? number / kPageSlots : -((-(number + 1)) / kPageSlots) - 1;
  }

  Page* NewPage() {
    if (free_ == 0) {
      const std::size_t pages =
          blocks_.empty() ? 1 : std::min(2 * blocks_.back().size, kMaxBlockPages);
      blocks_.push_back(Block{std::unique_ptr<Page[]>(new Page[pages]()), pages});
      free_ = pages;
    }
    const Block& block = blocks_.back();
    return &block.pages[block.size - free_--];
  }

  void CopyFrom(const SlotPages& other) {
    for (const auto& page : other.pages_) {
      Page* copy = NewPage();
      *copy = *page.second;
      pages_.emplace_hint(pages_.end(), page.first, copy);
    }
  }

  struct Block {
    std::unique_ptr<Page[]> pages;
    std::size_t size;
  };
  std::map<long, Page*> pages_;  // page number -> its slots
  std::vector<Block> blocks_;    // where the pages lie
  std::size_t free_ = 0;         // pages not yet used at the end of the last block
  Page* last_ = nullptr;         // the page of the last At
  long last_page_ = 0;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_SLOT_PAGES_H_
