// LogTreeStacks: the two stacks a log file builds its event tree with while
// it writes (CLogFile in mode 3).
//
// The level stack holds the begin records of the open levels, innermost on
// top; the event stack the records of all open levels except end records,
// the last written on top. Entries are the records' offsets. Both hold up to
// kLogFileStackSize entries with -1 at index 0 as their bottom; their
// storage grows as entries are pushed (so opening a log costs nothing in
// proportion to the capacity) and is released when writing ends.
#ifndef FIXLOG_LOGLIB_LOGFILE_LOG_TREE_STACKS_H_
#define FIXLOG_LOGLIB_LOGFILE_LOG_TREE_STACKS_H_

#include <cstddef>
#include <vector>

#include "loglib/event/log_event_types.h"
#include "loglib/util/result_codes.h"

// Capacity of each write-mode stack, its bottom entry (-1) included.
constexpr int kLogFileStackSize = 100000;

class LogTreeStacks {
 public:
  // Both stacks hold their bottom entry only: 0, or QEL_ERR_NO_MEMORY with
  // no stacks.
  int Start();
  // No stacks (not writing); their storage is released.
  void Release();
  // Whether there are stacks (a log being written).
  bool active() const { return !events_.empty() && !levels_.empty(); }

  // The innermost open level's begin record, -1 at the bottom.
  long innermost_level() const { return levels_[level_top_]; }
  // The last record on the event stack, -1 at the bottom.
  long last_event() const { return events_[event_top_]; }
  // The number of levels open (the bottom not counted).
  int open_levels() const { return level_top_; }

  // Makes room for the pushes a record of `role` makes: 0,
  // QEL_ERR_NOT_SUPPORTED when a stack is full, QEL_ERR_NO_MEMORY when its
  // storage cannot grow. After 0 those pushes allocate nothing.
  int MakeRoomFor(EventRole role) {
    const bool room = HasRoomAbove(events_, event_top_) &&
                      (role != EventRole::kBegin || HasRoomAbove(levels_, level_top_));
    return room || role == EventRole::kEnd ? QEL_OK : GrowFor(role);
  }
  // QEL_ERR_NOT_SUPPORTED when the stack is full, QEL_ERR_NO_MEMORY when its
  // storage cannot grow; nothing is written beyond it.
  int PushEvent(long offset) {
    if (!HasRoomAbove(events_, event_top_)) return GrowAndPush(&events_, &event_top_, offset);
    events_[static_cast<std::size_t>(++event_top_)] = offset;
    return QEL_OK;
  }
  int PushLevel(long offset) {
    if (!HasRoomAbove(levels_, level_top_)) return GrowAndPush(&levels_, &level_top_, offset);
    levels_[static_cast<std::size_t>(++level_top_)] = offset;
    return QEL_OK;
  }
  // Closes the level whose begin record is `level`, the innermost: pops the
  // event stack until `level` is on top and the level stack once (neither
  // below its bottom).
  void CloseLevel(long level);

 private:
  // The storage above `top` holds an entry already (the common case: the
  // storage grows by doubling, and only then is room made).
  static bool HasRoomAbove(const std::vector<long>& stack, int top) {
    return static_cast<std::size_t>(top) + 2 <= stack.size();
  }
  // MakeRoomFor and the pushes when the storage must grow first.
  int GrowFor(EventRole role);
  static int GrowAndPush(std::vector<long>* stack, int* top, long offset);

  std::vector<long> events_;
  int event_top_ = 0;
  std::vector<long> levels_;
  int level_top_ = 0;
};

#endif  // FIXLOG_LOGLIB_LOGFILE_LOG_TREE_STACKS_H_
