#include "loglib/logfile/log_tree_stacks.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "loglib/util/result_codes.h"

namespace {

// Room for an entry above `top` in `stack`: 0, QEL_ERR_NOT_SUPPORTED at the
// capacity, QEL_ERR_NO_MEMORY when its storage cannot grow. The storage
// doubles (up to the capacity), so pushes cost a constant on average and
// only the entries used are touched.
int RoomAbove(std::vector<long>* stack, int top) {
  if (top + 1 >= kLogFileStackSize) return QEL_ERR_NOT_SUPPORTED;
  const auto need = static_cast<std::size_t>(top) + 2;
  if (stack->size() >= need) return QEL_OK;
  const std::size_t grown = std::max(need, std::max<std::size_t>(64, 2 * stack->size()));
  try {
    stack->resize(std::min(grown, static_cast<std::size_t>(kLogFileStackSize)));
  } catch (const std::bad_alloc&) {
    return QEL_ERR_NO_MEMORY;
  }
  return QEL_OK;
}

}  // namespace

int LogTreeStacks::Start() {
  try {
    events_.assign(1, -1);
    levels_.assign(1, -1);
  } catch (const std::bad_alloc&) {
    events_.clear();
    levels_.clear();
    return QEL_ERR_NO_MEMORY;
  }
  event_top_ = 0;
  level_top_ = 0;
  return QEL_OK;
}

void LogTreeStacks::Release() {
  std::vector<long>().swap(events_);
  std::vector<long>().swap(levels_);
}

int LogTreeStacks::GrowFor(EventRole role) {
  switch (role) {
    case EventRole::kEnd:
      return QEL_OK;
    case EventRole::kBegin: {
      const int rc = RoomAbove(&events_, event_top_);
      return rc != QEL_OK ? rc : RoomAbove(&levels_, level_top_);
    }
    default:
      return RoomAbove(&events_, event_top_);
  }
}

int LogTreeStacks::GrowAndPush(std::vector<long>* stack, int* top, long offset) {
  const int rc = RoomAbove(stack, *top);
  if (rc != QEL_OK) return rc;
  (*stack)[static_cast<std::size_t>(++*top)] = offset;
  return QEL_OK;
}

void LogTreeStacks::CloseLevel(long level) {
  while (event_top_ > 0 && events_[event_top_] != level) --event_top_;
  if (level_top_ > 0) --level_top_;
}
