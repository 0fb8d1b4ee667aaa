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
// The stacks are LogTreeStacks (log_tree_stacks.h).
//
// Safety: a record is refused before anything is written when the push it
// would make does not fit the stacks (QEL_ERR_NOT_SUPPORTED), or their storage cannot grow to
// take it (QEL_ERR_NO_MEMORY). Every patch of an earlier record is
// checked against that record's own EventSize and the end of the data, so it
// lands inside the record or is refused with QEL_ERR_DAMAGED_RECORD; a
// failed step moves the archive back to the end of the data before its code
// is returned.
#include <algorithm>
#include <new>
#include <vector>

#include "loglib/event/log_event.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_storage_write.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"

namespace {

namespace er = event_record;

}  // namespace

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
  if (mode_ == QEL_LOG_FILE_WRITE && stacks_.active()) {
    CLogEventStorageWrite* writer = event->Writer();  // the type was read: no writer is made
    if (writer != nullptr) return WriteLinkedRecord(writer, type);
  }
  // Mode 1 has no stacks; its archive refuses the record's first write.
  if (mode_ == QEL_LOG_FILE_WRITE) {
    rc = stacks_.MakeRoomFor(RoleOf(type));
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

int CLogFile::WriteLinkedRecord(CLogEventStorageWrite* writer, QEL_LOG_EVENT_TYPE type) {
  const EventRole role = RoleOf(type);
  int rc = stacks_.MakeRoomFor(role);
  if (rc != QEL_OK) return rc;
  rc = archive_->ChangePositionFromBeginPos(end_of_data_offset_);
  if (rc != QEL_OK) return rc;
  const long record = archive_->GetCurrentPosition();

  // As WriteLogEvent: the configuration event position and the record index.
  const bool becomes_configuration = type == QEL_TYPE_CONFIGURATION && config_event_position_ == 0;
  if (becomes_configuration) config_event_position_ = record;
  if (writer->GetConfigEventPosition() == 0 && type != QEL_TYPE_CONFIGURATION) {
    writer->SetConfigEventPosition(config_event_position_);
  }
  writer->SetRecordIndex(record_count_);
  ++record_count_;  // also when the write then fails

  // As LinkRecord, its check of the begin record made before the write (it
  // reads only bytes before this record): when it fails, the record is
  // written without links, as LinkRecord leaves it, and is not part of the log.
  const long level = stacks_.innermost_level();
  const long last = stacks_.last_event();
  long begin_result_at = 0;
  int link_rc = QEL_OK;
  if (role == EventRole::kEnd && level != -1) {
    link_rc = LocateResult(level, record, &begin_result_at);
    rc = archive_->ChangePositionFromBeginPos(record);  // LocateResult moved it
  }
  if (rc == QEL_OK) {
    // Links are set only for the write that takes them (a skipped write
    // must not leave them to the next one).
    if (link_rc == QEL_OK) {
      writer->SetNextLinks(level == -1 ? 0 : level - record, last == level ? 0 : last - record);
    }
    rc = writer->WriteToArchive(archive_.get());
  }
  if (rc == QEL_OK) {
    const long end = archive_->GetCurrentPosition();
    rc = link_rc;
    if (rc == QEL_OK) {
      rc = AfterLink(role, record, level, begin_result_at, static_cast<short>(writer->GetResult()),
                     static_cast<short>(writer->GetFailureReason()), end);
    }
    // Only an end or finish record's patches move the archive away from the
    // end of the record; the others leave it there.
    const bool moved_away = role == EventRole::kEnd || role == EventRole::kFinish;
    if (moved_away || rc != QEL_OK) {
      const int moved = archive_->ChangePositionFromBeginPos(end);
      if (rc == QEL_OK) rc = moved;
    } else {
      end_of_data_offset_ = end;
      return QEL_OK;
    }
  }
  if (rc != QEL_OK) {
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
  if (mode_ != QEL_LOG_FILE_WRITE || !stacks_.active()) {
    return QEL_ERR_NOT_SUPPORTED;
  }
  const long record = recordOffset;
  const long level = stacks_.innermost_level();
  const long last = stacks_.last_event();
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
    rc = stacks_.MakeRoomFor(RoleOf(type));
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
        stacks_.CloseLevel(level);
      }
      break;
    case EventRole::kBegin:
      stacks_.PushLevel(record);
      stacks_.PushEvent(record);
      break;
    case EventRole::kCall:
      stacks_.PushEvent(record);
      ++call_depth_;
      break;
    case EventRole::kCallReturn:
      if (call_depth_ > 0) --call_depth_;
      stacks_.PushEvent(record);
      break;
    case EventRole::kFinish:
      stacks_.PushEvent(record);
      FinishHierarchy(true, end);  // its result is not the record's
      finished_ = 1;
      break;
    case EventRole::kOrdinary:
      stacks_.PushEvent(record);
      break;
  }
  return QEL_OK;
}

int CLogFile::FinishWritingHierarchicalInformation(bool keepOutermost) {
  if (!open_) return QEL_ERR_NOT_OPEN;
  if (mode_ != QEL_LOG_FILE_WRITE || !stacks_.active()) {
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
    return keep_outermost ? stacks_.open_levels() > 1 : stacks_.innermost_level() != -1;
  };
  if (levels_to_close()) {
    // The result of the last record written goes to every level closed.
    const long last = stacks_.last_event();
    long last_result_at = 0;
    short result = 0;
    short reason = 0;
    int rc = LocateResult(last, data_end, &last_result_at);
    if (rc == QEL_OK) rc = archive_->ChangePositionFromBeginPos(last_result_at);
    if (rc == QEL_OK) rc = archive_->ReadShort(&result);
    if (rc == QEL_OK) rc = archive_->ReadShort(&reason);
    if (rc != QEL_OK) return fail(rc);
    while (levels_to_close()) {
      const long level = stacks_.innermost_level();
      long distance = stacks_.last_event() - level;
      long result_at = 0;
      rc = LocateResult(level, data_end, &result_at);
      if (rc == QEL_OK) rc = archive_->ChangePositionFromBeginPos(level + er::kLastChildOffsetAt);
      if (rc == QEL_OK) rc = archive_->WriteLong(&distance);
      if (rc == QEL_OK) rc = archive_->ChangePositionFromBeginPos(result_at);
      if (rc == QEL_OK) rc = archive_->WriteShort(&result);
      if (rc == QEL_OK) rc = archive_->WriteShort(&reason);
      if (rc != QEL_OK) return fail(rc);
      stacks_.CloseLevel(level);
    }
  }
  archive_->ChangePositionFromBeginPos(data_end);
  return QEL_OK;
}

int CLogFile::FinishForClose() {
  int rc = QEL_OK;
  if (!finished_ && stacks_.active()) {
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
