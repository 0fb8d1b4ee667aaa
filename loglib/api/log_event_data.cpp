#include "loglib/api/log_event_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "loglib/api/api_allocation.h"
#include "loglib/api/log_event_data_buffers.h"
#include "loglib/util/result_codes.h"

namespace {

void ReleasePair(SpecificPropertyPair* pair) {
  if (pair == nullptr) return;
  std::free(pair->name);
  std::free(pair->value);
  std::free(pair);
}

// Pairs that a refill took out of a record, kept for the next refill that
// needs more: walking a log, the number of properties goes up and down from
// event to event, and each pair is three blocks of the C allocator. A pair
// kept here is complete (both buffers), owned by nobody else, and handed to a
// record as a pair of its own, released by it as any other.
class SparePairs {
 public:
  // Keeps `pair`, or releases it when kMaxKept are kept.
  void Keep(SpecificPropertyPair* pair) {
    if (pair == nullptr) return;
    if (pair->name == nullptr || pair->value == nullptr || kept_ == kMaxKept) {
      ReleasePair(pair);
      return;
    }
    pairs_[kept_++] = pair;
  }
  // A kept pair, or null.
  SpecificPropertyPair* Take() { return kept_ > 0 ? pairs_[--kept_] : nullptr; }
  void ReleaseAll() {
    while (kept_ > 0) ReleasePair(pairs_[--kept_]);
  }

 private:
  static constexpr int kMaxKept = 16;
  SpecificPropertyPair* pairs_[kMaxKept] = {};
  int kept_ = 0;
};

// Never destroyed: records may be refilled while the process exits.
SparePairs& Spares() {
  static SparePairs* const spares = new SparePairs;
  return *spares;
}

// The pairs the record holds: the slots below property_count up to the first
// empty one. Arrays made here carry an empty slot after their last pair, so a
// count raised by hand stops there instead of running past the array; an
// array made by a caller is read no further than property_count.
int HeldPairs(const LogEventData* record) {
  if (record->properties == nullptr) return 0;
  int held = 0;
  while (held < record->property_count && record->properties[held] != nullptr) ++held;
  return held;
}

// Gives `pair` both buffers, each holding the empty text: a new buffer is
// zero-filled, a reused one zero-filled when `clear_whole`, else only its
// first byte cleared (enough for a buffer about to receive a terminated text,
// and it spares clearing 512 bytes per pair and event). False when an
// allocation fails (the pair keeps what it had).
bool PreparePair(SpecificPropertyPair* pair, bool clear_whole) {
  char** buffers[] = {&pair->name, &pair->value};
  for (char** buffer : buffers) {
    if (*buffer != nullptr) {
      if (clear_whole) {
        std::memset(*buffer, 0, kSpecificPropertyTextSize);
      } else {
        (*buffer)[0] = '\0';
      }
      continue;
    }
    *buffer = static_cast<char*>(logapi::AllocateZeroed(kSpecificPropertyTextSize, 1));
    if (*buffer == nullptr) return false;
  }
  return true;
}

// The local date-time of `value` into `out`; all zeros and false when the
// platform cannot break it down. localtime is the platform's: its buffer is
// shared, which is fine for this single-threaded library.
bool BreakDownLocal(long value, LogDateTimeData* out) {
  const std::time_t t = static_cast<std::time_t>(value);
  const std::tm* local = std::localtime(&t);
  if (local == nullptr) {
    *out = LogDateTimeData{0, 0, 0, 0, 0, 0};
    return false;
  }
  out->month = static_cast<short>(local->tm_mon + 1);
  out->day = static_cast<short>(local->tm_mday);
  out->year = static_cast<short>(local->tm_year + 1900);
  out->hour = static_cast<short>(local->tm_hour);
  out->minute = static_cast<short>(local->tm_min);
  out->second = static_cast<short>(local->tm_sec);
  return true;
}

}  // namespace

namespace logapi {

char* PrepareFailureDescription(LogEventData* record, int length) {
  const std::size_t needed = static_cast<std::size_t>(std::max(length, 0)) + 1;
  char* old = record->failure_description;
  // The common case of an empty text after an empty text: the buffer
  // already holds what clearing it would leave.
  if (old != nullptr && old[0] == '\0' && length <= 0) return old;
  if (old != nullptr) {
    // The only size known for sure is that of the text it holds.
    const std::size_t known = std::strlen(old) + 1;
    if (needed <= known) {
      std::memset(old, 0, known);
      return old;
    }
    std::free(old);
    record->failure_description = nullptr;
  }
  record->failure_description = static_cast<char*>(AllocateZeroed(needed, 1));
  return record->failure_description;
}

int ResizeSpecificProperties(LogEventData* record, int count, bool clear_whole) {
  // The walk's common case: the record holds `count` complete pairs, each
  // reused as it is. What this does is what the steps below would do first,
  // so they take over unharmed at a pair it cannot handle.
  if (!clear_whole && count > 0 && count == record->property_count &&
      record->properties != nullptr) {
    int i = 0;
    for (; i < count; ++i) {
      SpecificPropertyPair* pair = record->properties[i];
      if (pair == nullptr || pair->name == nullptr || pair->value == nullptr) break;
      pair->name[0] = '\0';
      pair->value[0] = '\0';
    }
    if (i == count) return QEL_OK;
  }
  const int held = HeldPairs(record);
  if (count <= 0) {
    for (int i = 0; i < held; ++i) Spares().Keep(record->properties[i]);
    std::free(record->properties);
    record->properties = nullptr;
    record->property_count = 0;
    return QEL_OK;
  }
  for (int i = count; i < held; ++i) {
    Spares().Keep(record->properties[i]);
    record->properties[i] = nullptr;  // slot `count` becomes the end mark
  }
  if (record->properties == nullptr || count > held) {
    // count pairs and the end mark.
    void* grown = Reallocate(record->properties, sizeof(SpecificPropertyPair*) * (count + 1));
    if (grown == nullptr) {
      ReleaseSpecificProperties(record);
      return QEL_ERR_NO_MEMORY;
    }
    record->properties = static_cast<SpecificPropertyPair**>(grown);
    std::fill(record->properties + held, record->properties + count + 1, nullptr);
  }
  record->property_count = static_cast<short>(count);
  for (int i = 0; i < count; ++i) {
    SpecificPropertyPair*& pair = record->properties[i];
    if (pair == nullptr) pair = Spares().Take();
    if (pair == nullptr) {
      pair = static_cast<SpecificPropertyPair*>(AllocateZeroed(1, sizeof(SpecificPropertyPair)));
    }
    if (pair == nullptr || !PreparePair(pair, clear_whole)) {
      // Keep the complete pairs before i; release the rest.
      for (int j = i; j < count; ++j) {
        ReleasePair(record->properties[j]);
        record->properties[j] = nullptr;
      }
      record->property_count = static_cast<short>(i);
      if (i == 0) ReleaseSpecificProperties(record);
      return QEL_ERR_NO_MEMORY;
    }
  }
  return QEL_OK;
}

void ReleaseSparePairs() { Spares().ReleaseAll(); }

void ReleaseSpecificProperties(LogEventData* record) {
  const int held = HeldPairs(record);
  for (int i = 0; i < held; ++i) ReleasePair(record->properties[i]);
  std::free(record->properties);
  record->properties = nullptr;
  record->property_count = 0;
}

}  // namespace logapi

int EventInit(LogEventData** record) {
  if (record == nullptr) return QEL_ERR_NULL_ARGUMENT;
  auto* made = static_cast<LogEventData*>(logapi::AllocateZeroed(1, sizeof(LogEventData)));
  *record = made;
  if (made == nullptr) return QEL_ERR_NO_MEMORY;
  made->start = nullptr;
  made->end = nullptr;
  made->category = QEL_CATEGORY_DEFAULT;
  made->type = static_cast<QEL_LOG_EVENT_TYPE>(0);
  made->result = QEL_RESULT_PASS;
  made->failure_reason = QEL_FAILURE_UNKNOWN;
  made->failure_description = nullptr;
  made->property_count = 0;
  made->properties = nullptr;
  made->blob_size = 0;
  made->blob = nullptr;
  made->reserved = 0;
  made->record_location = 0;
  made->start = static_cast<LogDateTimeData*>(logapi::AllocateZeroed(1, sizeof(LogDateTimeData)));
  if (made->start == nullptr) return QEL_ERR_NO_MEMORY;
  made->end = static_cast<LogDateTimeData*>(logapi::AllocateZeroed(1, sizeof(LogDateTimeData)));
  if (made->end == nullptr) return QEL_ERR_NO_MEMORY;
  return QEL_OK;
}

int EventClear(LogEventData** record) {
  if (record == nullptr) return QEL_ERR_NULL_ARGUMENT;
  LogEventData* target = *record;
  if (target == nullptr) return QEL_OK;
  logapi::ReleaseSpecificProperties(target);
  std::free(target->end);
  std::free(target->start);
  std::free(target->failure_description);
  std::free(target);
  return QEL_OK;
}

int EventFillTimes(LogEventData** record, long start_time, long end_time) {
  if (record == nullptr || *record == nullptr) return QEL_ERR_NULL_ARGUMENT;
  LogEventData* target = *record;
  if (target->start == nullptr || target->end == nullptr) return QEL_ERR_NULL_ARGUMENT;
  const bool start_ok = BreakDownLocal(start_time, target->start);
  const bool end_ok = BreakDownLocal(end_time, target->end);
  return start_ok && end_ok ? QEL_OK : QEL_ERR_NOT_SUPPORTED;
}
