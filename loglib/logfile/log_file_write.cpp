// CLogFile writing: records in write order, each with its record index, its
// configuration event position and its part of the event tree, built in the
// file while writing.
//
// Tree links, signed distances between record starts (0: none), written into
// a record right after the record itself:
//   ParentOffset      at 2   the begin record of the innermost open level
//   PrevSiblingOffset at 6   the previous record of the same level
//   LastChildOffset   at 10  0; patched into a begin record when its level
//                            closes, together with the closing record's
//                            Result and FailureReason at its ResultOffset
// Roles of the event types (RoleOf, loglib/event/log_event_types.h):
//   begin   opens a level (pushed on both stacks)
//   end     closes the innermost level (not pushed)
//   call    a leaf; raises the call depth
//   return  a leaf; lowers the call depth
//   finish  a leaf; closes all levels but the outermost, and no further
//           record is written
//   other   a leaf (the first configuration event is the log's
//           configuration event)
// The level stack holds the begin records of the open levels, innermost on
// top; the event stack the records of all open levels except end records,
// the last written on top. Both hold up to kLogFileStackSize entries with -1
// at index 0 as their bottom; their storage grows as they fill.
//
// Safety: a record is refused before anything is written when the push it
// would make does not fit the stacks (QEL_ERR_NOT_SUPPORTED), or their storage cannot grow to
// take it (38). Every patch of an earlier record is
// checked against that record's own EventSize and the end of the data, so it
// lands inside the record or is refused with QEL_ERR_DAMAGED_RECORD; a
// failed step moves the archive back to the end of the data before its code
// is returned.
#include <algorithm>
#include <new>
#include <vector>

#include "loglib/event/log_event.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"

namespace {

namespace er = event_record;

}  // namespace

// --- Stacks ------------------------------------------------------------------

namespace {

// Room for an entry above `top` in `stack`: 0, QEL_ERR_NOT_SUPPORTED at the capacity, 38 when
// its storage cannot grow. The storage doubles (up to the capacity), so
// pushes cost a constant on average and only the entries used are touched.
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

int CLogFile::MakeRoomInStacks(int type) {
  switch (RoleOf(type)) {
    case EventRole::kEnd:
      return QEL_OK;
    case EventRole::kBegin: {
      const int rc = RoomAbove(&event_stack_, event_stack_top_);
      return rc != QEL_OK ? rc : RoomAbove(&level_stack_, level_stack_top_);
    }
    default:
      return RoomAbove(&event_stack_, event_stack_top_);
  }
}

int CLogFile::PushEvent(long offset) {
  const int rc = RoomAbove(&event_stack_, event_stack_top_);
  if (rc != QEL_OK) return rc;
  event_stack_[static_cast<std::size_t>(++event_stack_top_)] = offset;
  return QEL_OK;
}

int CLogFile::PushLevel(long offset) {
  const int rc = RoomAbove(&level_stack_, level_stack_top_);
  if (rc != QEL_OK) return rc;
  level_stack_[static_cast<std::size_t>(++level_stack_top_)] = offset;
  return QEL_OK;
}

void CLogFile::PopEventsTo(long level) {
  while (event_stack_top_ > 0 && event_stack_[event_stack_top_] != level) --event_stack_top_;
}

// --- Checked access to earlier records ---------------------------------------------

int CLogFile::LocateResult(long record, long data_end, long* result_at) {
  if (record < 0) return QEL_ERR_DAMAGED_RECORD;
  int rc = archive_->ChangePositionFromBeginPos(record + er::kEventSizeAt);
  short size = 0;
  if (rc == QEL_OK) rc = archive_->ReadShort(&size);
  if (rc == QEL_OK) rc = archive_->ChangePositionFromBeginPos(record + er::kResultOffsetAt);
  short result_offset = 0;
  if (rc == QEL_OK) rc = archive_->ReadShort(&result_offset);
  if (rc != QEL_OK) return rc;
  // The record lies inside the data, and Result and FailureReason inside it.
  const bool inside = size >= er::kFixedPartSize && record + size <= data_end &&
                      result_offset >= er::kFixedPartSize &&
                      result_offset + 2 * er::kShortSize <= size;
  if (!inside) return QEL_ERR_DAMAGED_RECORD;
  *result_at = record + result_offset;
  return QEL_OK;
}

// --- Writing -----------------------------------------------------------------

int CLogFile::WriteLogEvent(CLogEvent* event) {
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  QEL_LOG_EVENT_TYPE type;
  int rc = event->GetEventType(&type);
  if (rc != QEL_OK) return rc;
  if (!open_) return QEL_ERR_NOT_OPEN;
  if (finished_) return QEL_OK;
  if (mode_ != QEL_LOG_FILE_WRITE && mode_ != QEL_LOG_FILE_UPDATE_MAPPED) {
    return QEL_ERR_NOT_SUPPORTED;
  }
  // Mode 1 has no stacks; its archive refuses the record's first write.
  if (mode_ == QEL_LOG_FILE_WRITE) {
    rc = MakeRoomInStacks(type);
    if (rc != QEL_OK) return rc;
  }

  rc = archive_->ChangePositionFromBeginPos(end_of_data_offset_);
  if (rc != QEL_OK) return rc;
  const long record = archive_->GetCurrentPosition();

  // The first configuration event becomes the log's, once it is written.
  const bool becomes_configuration = type == QEL_TYPE_CONFIGURATION && config_event_position_ == 0;
  if (becomes_configuration) config_event_position_ = record;
  long own_position = 0;
  rc = event->GetConfigEventPosition(&own_position);
  if (rc == QEL_OK && own_position == 0 && type != QEL_TYPE_CONFIGURATION) {
    rc = event->SetConfigEventPosition(config_event_position_);
  }
  if (rc == QEL_OK) {
    event->SetRecordIndex(record_count_);
    ++record_count_;  // also when the write then fails
    rc = event->WriteToArchive(archive_.get());
  }
  // The record just written ends where the archive now stands: its size
  // need not be read back.
  if (rc == QEL_OK) rc = LinkRecord(event, record, /*size_known=*/true);
  if (rc != QEL_OK) {
    // The record is not part of the log: the next one takes its place.
    if (becomes_configuration) config_event_position_ = 0;
    return rc;
  }
  end_of_data_offset_ = archive_->GetCurrentOffset();
  return QEL_OK;
}

int CLogFile::WriteHierarchicalInformation(CLogEvent* event, long recordOffset) {
  return LinkRecord(event, recordOffset, /*size_known=*/false);
}

int CLogFile::LinkRecord(CLogEvent* event, long recordOffset, bool size_known) {
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (!open_) return QEL_ERR_NOT_OPEN;
  if (mode_ != QEL_LOG_FILE_WRITE || event_stack_.empty() || level_stack_.empty()) {
    return QEL_ERR_NOT_SUPPORTED;
  }
  const long record = recordOffset;
  const long level = level_stack_[level_stack_top_];
  const long last = event_stack_[event_stack_top_];
  const long end = archive_->GetCurrentPosition();
  auto fail = [this, end](int code) {
    archive_->ChangePositionFromBeginPos(end);
    return code;
  };

  QEL_LOG_EVENT_TYPE type;
  QEL_LOG_EVENT_RESULT result;
  QEL_LOG_EVENT_FAILURE_REASON reason;
  int rc = event->GetEventType(&type);
  if (rc == QEL_OK) rc = event->GetResult(&result);
  if (rc == QEL_OK) rc = event->GetFailureReason(&reason);
  if (rc != QEL_OK) return fail(rc);
  const EventRole role = RoleOf(type);

  // The new record is the one that ends at `end`; its links lie inside it.
  if (record < 0) return fail(QEL_ERR_DAMAGED_RECORD);
  long size = end - record;
  if (!size_known) {
    short stored = 0;
    rc = archive_->ChangePositionFromBeginPos(record + er::kEventSizeAt);
    if (rc == QEL_OK) rc = archive_->ReadShort(&stored);
    if (rc != QEL_OK) return fail(rc);
    size = stored;
  }
  if (size < er::kFixedPartSize || record + size != end) return fail(QEL_ERR_DAMAGED_RECORD);
  // An end record patches the begin record of its level: check that first,
  // so that nothing is written when it is inconsistent.
  long begin_result_at = 0;
  if (role == EventRole::kEnd && level != -1) {
    rc = LocateResult(level, record, &begin_result_at);
    if (rc != QEL_OK) return fail(rc);
  }
  if (role != EventRole::kEnd) {
    rc = MakeRoomInStacks(type);
    if (rc != QEL_OK) return fail(rc);
  }

  const long parent = level == -1 ? 0 : level - record;
  const long prev_sibling = last == level ? 0 : last - record;
  rc = WriteLinks(record, parent, prev_sibling);
  if (rc != QEL_OK) return fail(rc);
  rc = AfterLink(role, record, level, begin_result_at, static_cast<short>(result),
                 static_cast<short>(reason), end);
  if (rc != QEL_OK) return fail(rc);
  return archive_->ChangePositionFromBeginPos(end);
}

int CLogFile::WriteLinks(long record, long parent, long prev_sibling) {
  // The three links lie side by side: one write of their bytes, each long
  // encoded as the archive's WriteLong encodes it.
  static_assert(er::kPrevSiblingOffsetAt == er::kParentOffsetAt + er::kLongSize &&
                    er::kLastChildOffsetAt == er::kPrevSiblingOffsetAt + er::kLongSize,
                "the link fields follow each other");
  char links[3 * er::kLongSize];
  coding::EncodeLong(links, parent);
  coding::EncodeLong(links + er::kLongSize, prev_sibling);
  coding::EncodeLong(links + 2 * er::kLongSize, 0);  // last child: none yet
  const int rc = archive_->ChangePositionFromBeginPos(record + er::kParentOffsetAt);
  return rc != QEL_OK ? rc : archive_->Write(links, static_cast<int>(sizeof links));
}

int CLogFile::AfterLink(EventRole role, long record, long level, long begin_result_at, short result,
                        short reason, long end) {
  switch (role) {
    case EventRole::kEnd:
      if (level != -1) {
        long distance = record - level;
        short result_value = result;
        short reason_value = reason;
        int rc = archive_->ChangePositionFromBeginPos(level + er::kLastChildOffsetAt);
        if (rc == QEL_OK) rc = archive_->WriteLong(&distance);
        if (rc == QEL_OK) rc = archive_->ChangePositionFromBeginPos(begin_result_at);
        if (rc == QEL_OK) rc = archive_->WriteShort(&result_value);
        if (rc == QEL_OK) rc = archive_->WriteShort(&reason_value);
        if (rc != QEL_OK) return rc;
        PopEventsTo(level);
        if (level_stack_top_ > 0) --level_stack_top_;
      }
      break;
    case EventRole::kBegin:
      PushLevel(record);
      PushEvent(record);
      break;
    case EventRole::kCall:
      PushEvent(record);
      ++call_depth_;
      break;
    case EventRole::kCallReturn:
      if (call_depth_ > 0) --call_depth_;
      PushEvent(record);
      break;
    case EventRole::kFinish:
      PushEvent(record);
      FinishHierarchy(true, end);  // its result is not the record's
      finished_ = 1;
      break;
    case EventRole::kOrdinary:
      PushEvent(record);
      break;
  }
  return QEL_OK;
}

int CLogFile::FinishWritingHierarchicalInformation(bool keepOutermost) {
  if (!open_) return QEL_ERR_NOT_OPEN;
  if (mode_ != QEL_LOG_FILE_WRITE || event_stack_.empty() || level_stack_.empty()) {
    return QEL_ERR_NOT_SUPPORTED;
  }
  return FinishHierarchy(keepOutermost, end_of_data_offset_);
}

int CLogFile::FinishHierarchy(bool keep_outermost, long data_end) {
  auto fail = [this, data_end](int code) {
    archive_->ChangePositionFromBeginPos(data_end);
    return code;
  };
  auto levels_to_close = [this, keep_outermost] {
    return keep_outermost ? level_stack_top_ > 1 : level_stack_[level_stack_top_] != -1;
  };
  if (levels_to_close()) {
    // The result of the last record written goes to every level closed.
    const long last = event_stack_[event_stack_top_];
    long last_result_at = 0;
    short result = 0;
    short reason = 0;
    int rc = LocateResult(last, data_end, &last_result_at);
    if (rc == QEL_OK) rc = archive_->ChangePositionFromBeginPos(last_result_at);
    if (rc == QEL_OK) rc = archive_->ReadShort(&result);
    if (rc == QEL_OK) rc = archive_->ReadShort(&reason);
    if (rc != QEL_OK) return fail(rc);
    while (levels_to_close()) {
      const long level = level_stack_[level_stack_top_];
      long distance = event_stack_[event_stack_top_] - level;
      long result_at = 0;
      rc = LocateResult(level, data_end, &result_at);
      if (rc == QEL_OK) rc = archive_->ChangePositionFromBeginPos(level + er::kLastChildOffsetAt);
      if (rc == QEL_OK) rc = archive_->WriteLong(&distance);
      if (rc == QEL_OK) rc = archive_->ChangePositionFromBeginPos(result_at);
      if (rc == QEL_OK) rc = archive_->WriteShort(&result);
      if (rc == QEL_OK) rc = archive_->WriteShort(&reason);
      if (rc != QEL_OK) return fail(rc);
      PopEventsTo(level);
      if (level_stack_top_ > 0) --level_stack_top_;
    }
  }
  archive_->ChangePositionFromBeginPos(data_end);
  return QEL_OK;
}

int CLogFile::FinishForClose() {
  int rc = QEL_OK;
  if (!finished_ && !event_stack_.empty() && !level_stack_.empty()) {
    rc = FinishHierarchy(false, end_of_data_offset_);
  }
  // The terminator byte follows the last record written whole.
  archive_->ChangePositionFromBeginPos(end_of_data_offset_);
  return rc;
}

bool CLogFile::IsInCallState() { return call_depth_ > 0; }

int CLogFile::SetDefaultConfigEventPosition(long offset) {
  if (offset >= 0) config_event_position_ = offset;
  return QEL_OK;
}
