// CLogFile: event tree navigation over the link fields of the records.
//
// Links are distances between records' first bytes (ParentOffset and
// PrevSiblingOffset negative, LastChildOffset positive, 0 none). Reading a
// link of the record at B: move by B - current + k to the field at k (2, 6
// or 10) and read the long; following it: move by L - (k + 4) from just past
// the field, which is B + L, and read the record there. Only relative moves,
// so positions may be addresses (mappings) or byte offsets (streams), and a
// logical start offset changes nothing.
//
// Damaged links are refused before anything is read through them (see
// log_file.h): a link must point the way its kind points, stay inside the
// log, and name a record that does not overlap the event's own. Each link
// followed thus moves at least one record (26 bytes) in its direction, which
// bounds every walk over links by the size of the file.
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"

namespace {

namespace rec = event_record;

// Types that always end their level: end records and the finish record.
bool EndsItsLevel(int type) {
  const EventRole role = RoleOf(type);
  return role == EventRole::kEnd || role == EventRole::kFinish;
}

}  // namespace

int CLogFile::ReadLink(CLogEvent* event, int link_at, long* link) {
  long begin = 0;
  int rc = event->GetRecordBeginLocationInArchive(&begin);
  if (rc != QEL_OK) return rc;
  long delta = 0;
  if (__builtin_sub_overflow(begin, archive_->GetCurrentPosition(), &delta) ||
      __builtin_add_overflow(delta, static_cast<long>(link_at), &delta)) {
    return QEL_ERR_OUTSIDE_FILE;
  }
  rc = archive_->ChangePositionFromCurrentPos(delta);
  if (rc != QEL_OK) return rc;
  return archive_->ReadLong(link);
}

int CLogFile::FollowLink(CLogEvent* event, int link_at, int none_code, CLogEvent* target) {
  // The event's record, taken before target (possibly the same object) is
  // read over it.
  long begin = 0;
  int rc = event->GetRecordBeginLocationInArchive(&begin);
  if (rc != QEL_OK) return rc;
  long size = 0;
  rc = event->GetEventSize(&size);
  if (rc != QEL_OK) return rc;
  // A previous sibling shares the event's parent: the event's own parent
  // link, for the check below.
  long parent_link = 0;
  if (link_at == rec::kPrevSiblingOffsetAt) {
    rc = ReadLink(event, rec::kParentOffsetAt, &parent_link);
    if (rc != QEL_OK) return rc;
  }
  long link = 0;
  rc = ReadLink(event, link_at, &link);
  if (rc != QEL_OK) return rc;
  if (link == 0) return none_code;

  const bool forward = link_at == rec::kLastChildOffsetAt;
  if (forward ? link <= 0 : link >= 0) return QEL_ERR_DAMAGED_RECORD;

  // The linked record must start inside the log: not before its logical
  // start (the previous user log of an agent log is not this log), and
  // before the end of the file.
  const long past_field = link_at + rec::kLongSize;
  const long target_offset = archive_->GetCurrentOffset() - past_field + link;
  const long log_start = archive_->GetMode() == QEL_LOG_FILE_READ_STREAM
                             ? 0
                             : archive_->GetLogicalLogFileStartOffset();
  if (target_offset < log_start || target_offset >= archive_->GetArchiveFileSize()) {
    return QEL_ERR_OUTSIDE_FILE;
  }
  rc = archive_->ChangePositionFromCurrentPos(link - past_field);
  if (rc != QEL_OK) return rc;
  rc = ReadEventHere(target);
  // A link to the terminator byte names no record; it is not the end of
  // the events.
  if (rc == QEL_ERR_NO_MORE_EVENTS) return QEL_ERR_DAMAGED_RECORD;
  if (rc != QEL_OK) return rc;

  long target_begin = 0;
  long target_size = 0;
  rc = target->GetRecordBeginLocationInArchive(&target_begin);
  if (rc != QEL_OK) return rc;
  rc = target->GetEventSize(&target_size);
  if (rc != QEL_OK) return rc;
  // A parent or previous sibling ends at or before the event's first byte;
  // a last child starts at or after the event's end.
  const bool clear = forward ? target_begin - begin >= size : begin - target_begin >= target_size;
  if (!clear) return QEL_ERR_DAMAGED_RECORD;

  // The record found must link back as the writer links a tree, which a
  // link into the middle of some record practically never does:
  //   last child:       its parent is the event;
  //   previous sibling: its parent is the event's parent;
  //   parent:           its last child, once set, is not before the event.
  long back = 0;
  switch (link_at) {
    case rec::kLastChildOffsetAt:
      rc = ReadLink(target, rec::kParentOffsetAt, &back);
      if (rc != QEL_OK) return rc;
      return target_begin + back == begin ? QEL_OK : QEL_ERR_DAMAGED_RECORD;
    case rec::kPrevSiblingOffsetAt: {
      rc = ReadLink(target, rec::kParentOffsetAt, &back);
      if (rc != QEL_OK) return rc;
      const bool same =
          parent_link == 0 ? back == 0 : back != 0 && target_begin + back == begin + parent_link;
      return same ? QEL_OK : QEL_ERR_DAMAGED_RECORD;
    }
    default:
      rc = ReadLink(target, rec::kLastChildOffsetAt, &back);
      if (rc != QEL_OK) return rc;
      return back == 0 || target_begin + back >= begin ? QEL_OK : QEL_ERR_DAMAGED_RECORD;
  }
}

int CLogFile::GetFirstRootLogEvent(CLogEvent* root) {
  if (!open_) return QEL_ERR_NOT_OPEN;
  if (root == nullptr) return QEL_ERR_NULL_ARGUMENT;
  CLogEvent scratch;
  int rc = GetFirstLogEvent(&scratch);
  if (rc != QEL_OK) return rc;
  for (;;) {
    QEL_LOG_EVENT_TYPE type;
    rc = scratch.GetEventType(&type);
    if (rc != QEL_OK) return rc;
    if (type == QEL_TYPE_SCRIPT_START || type == QEL_TYPE_TEST_START) break;
    // Each step advances by at least a fixed part, so the walk ends.
    rc = GetNextLogEvent(&scratch, &scratch);
    if (rc != QEL_OK) return rc;
  }
  return CopyLogEvent(&scratch, root);
}

int CLogFile::GetParentLogEvent(CLogEvent* event, CLogEvent* parent) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr || parent == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return FollowLink(event, rec::kParentOffsetAt, QEL_ERR_NO_PARENT, parent);
}

int CLogFile::GetLastChildLogEvent(CLogEvent* event, CLogEvent* child) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr || child == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return FollowLink(event, rec::kLastChildOffsetAt, QEL_ERR_NO_LAST_CHILD, child);
}

int CLogFile::GetPrevSiblingLogEvent(CLogEvent* event, CLogEvent* sibling) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr || sibling == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return FollowLink(event, rec::kPrevSiblingOffsetAt, QEL_ERR_NO_PREV_SIBLING, sibling);
}

int CLogFile::GetFirstChildLogEvent(CLogEvent* event, CLogEvent* child) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr || child == nullptr) return QEL_ERR_NULL_ARGUMENT;
  CLogEvent last;
  rc = GetLastChildLogEvent(event, &last);
  if (rc == QEL_ERR_NO_LAST_CHILD) return QEL_ERR_NO_FIRST_CHILD;
  if (rc != QEL_OK) return rc;
  return GetNextLogEvent(event, child);
}

int CLogFile::GetNextSiblingLogEvent(CLogEvent* event, CLogEvent* sibling) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr || sibling == nullptr) return QEL_ERR_NULL_ARGUMENT;
  QEL_LOG_EVENT_TYPE type;
  rc = event->GetEventType(&type);
  if (rc != QEL_OK) return rc;
  if (EndsItsLevel(type)) return QEL_ERR_NO_NEXT_SIBLING;
  {
    CLogEvent parent;
    rc = GetParentLogEvent(event, &parent);
    if (rc != QEL_OK) return rc;
    QEL_LOG_EVENT_TYPE parent_type;
    rc = parent.GetEventType(&parent_type);
    if (rc != QEL_OK) return rc;
    if (RoleOf(parent_type) == EventRole::kCall) return QEL_ERR_NO_NEXT_SIBLING;
  }
  CLogEvent last;
  rc = GetLastChildLogEvent(event, &last);
  if (rc == QEL_ERR_NO_LAST_CHILD) return GetNextLogEvent(event, sibling);
  if (rc != QEL_OK) return rc;
  // Down the last-child links to the subtree's last record. Each link is
  // checked to point forward past its record, so the descent ends.
  for (;;) {
    rc = GetLastChildLogEvent(&last, &last);
    if (rc == QEL_ERR_NO_LAST_CHILD) return GetNextLogEvent(&last, sibling);
    if (rc != QEL_OK) return QEL_ERR_SHORT_TRANSFER;
  }
}

int CLogFile::GetHasChildren(CLogEvent* event, bool* hasChildren) {
  if (!open_) return QEL_ERR_NOT_OPEN;
  if (event == nullptr || hasChildren == nullptr) return QEL_ERR_NULL_ARGUMENT;
  long link = 0;
  const int rc = ReadLink(event, rec::kLastChildOffsetAt, &link);
  if (rc != QEL_OK) return rc;
  *hasChildren = link != 0;
  return QEL_OK;
}

int CLogFile::GetIsRootEvent(CLogEvent* event, bool* isRoot) {
  if (!open_) return QEL_ERR_NOT_OPEN;
  if (event == nullptr || isRoot == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (mode_ == QEL_LOG_FILE_WRITE) {
    *isRoot = false;
    return QEL_OK;
  }
  long link = 0;
  const int rc = ReadLink(event, rec::kParentOffsetAt, &link);
  if (rc != QEL_OK) return rc;
  *isRoot = link == 0;
  return QEL_OK;
}
