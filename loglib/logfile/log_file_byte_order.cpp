// CLogFile: the byte order of the records of the log being read, and the
// conversion of a record to the other order.
#include <vector>

#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/archive/archive_file_read_stream.h"
#include "loglib/event/log_byte_order.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/byte_buffer.h"
#include "loglib/util/coding.h"

namespace {

CArchiveFileReadMemoryMap* AsMap(CArchiveFile* archive) {
  return dynamic_cast<CArchiveFileReadMemoryMap*>(archive);
}

CArchiveFileReadStream* AsStream(CArchiveFile* archive) {
  return dynamic_cast<CArchiveFileReadStream*>(archive);
}

}  // namespace

std::optional<coding::ByteOrder> CLogFile::FindRecordByteOrderHere() {
  constexpr coding::ByteOrder kWriterOrder = coding::ByteOrder::kBig;
  CArchiveFile* archive = archive_.get();
  if (archive == nullptr || !archive->IsFileOpen()) return kWriterOrder;
  const long position = archive->GetCurrentPosition();
  if (CArchiveFileReadMemoryMap* map = AsMap(archive)) {
    // Up to the end of the mapping. No record begins on its last byte.
    const long physical = archive->GetCurrentOffset();
    const long available = archive->GetArchiveFileSize() - physical;
    if (physical < 0 || available <= 1 || !map->IsInsideMapping(position, available)) {
      return kWriterOrder;
    }
    return log_byte_order::FindLogByteOrder(reinterpret_cast<const char*>(position), available);
  }
  if (AsStream(archive) != nullptr) {
    const long rest = archive->GetArchiveFileSize() - position;
    // Too few bytes for a record's size: reading fails there in any order.
    if (position < 0 || rest < 2) return kWriterOrder;
    const long n = rest < log_byte_order::kDecisionWindow ? rest : log_byte_order::kDecisionWindow;
    ByteBuffer bytes;
    // Without the memory to look, the records are read as the writer wrote.
    if (!bytes.Resize(static_cast<size_t>(n))) return kWriterOrder;
    const int rc = archive->Read(bytes.data(), static_cast<int>(n));
    archive->SetCurrentPos(position);
    if (rc != QEL_OK) return kWriterOrder;  // the read of the record fails as well
    const std::optional<coding::ByteOrder> order =
        log_byte_order::FindLogByteOrder(bytes.data(), n);
    // A terminator byte with nothing decodable after it: an empty log.
    if (!order && static_cast<unsigned char>(bytes.data()[0]) == kArchiveTerminatorByte) {
      return kWriterOrder;
    }
    return order;
  }
  return kWriterOrder;
}

// Off the reading path: reached only when a record does not fit the log's
// order, and kept out of line so that the walk's code stays as small as it
// was.
[[gnu::cold, gnu::noinline]] bool CLogFile::IsLogStartOfTheOtherOrderHere() {
  CArchiveFileReadMemoryMap* map = AsMap(archive_.get());
  const std::optional<coding::ByteOrder> order = ArchiveRecordByteOrder();
  if (map == nullptr || !order) return false;
  const long position = map->GetCurrentPosition();
  const long available = map->GetArchiveFileSize() - map->GetCurrentOffset();
  if (available <= 1 || !map->IsInsideMapping(position, available)) return false;
  long type = 0;
  return CLogEventStorageRead::RecordLaysOut(reinterpret_cast<const char*>(position), available,
                                             coding::OtherByteOrder(*order), nullptr, &type) &&
         type == QEL_TYPE_LOG_START;
}

void CLogFile::DecideRecordByteOrder() {
  const long position = archive_->GetCurrentPosition();
  if (archive_->ChangePositionFromBeginPos(0) != QEL_OK) {
    SetArchiveRecordByteOrder(coding::ByteOrder::kBig);
    return;
  }
  SetArchiveRecordByteOrder(FindRecordByteOrderHere());
  archive_->SetCurrentPos(position);
}

std::optional<coding::ByteOrder> CLogFile::ArchiveRecordByteOrder() const {
  if (!archive_) return coding::ByteOrder::kBig;
  return archive_->GetRecordByteOrder();
}

void CLogFile::SetArchiveRecordByteOrder(std::optional<coding::ByteOrder> order) {
  if (archive_) archive_->SetRecordByteOrder(order);
}

int CLogFile::GetRecordByteOrder(coding::ByteOrder* order) {
  if (!archive_) return QEL_ERR_NOT_OPEN;
  if (order == nullptr) return QEL_ERR_NULL_ARGUMENT;
  const std::optional<coding::ByteOrder> held = ArchiveRecordByteOrder();
  if (!held) return QEL_ERR_DAMAGED_RECORD;
  *order = *held;
  return QEL_OK;
}

// --- Record byte-order conversion ---------------------------------------------
//
// The walk follows the layout the record writer produces
// (loglib/event/log_event_record.h: fixed part, header, result with its
// description, property count and pairs, BLOB size; no gaps) and does not
// consult the section offsets. Every short and long is reversed; the texts
// and the BLOB's contents stay as they are (the caller converts the BLOB).

namespace {

namespace rec = event_record;

struct SwapStep {
  long offset;  // from the record's first byte
  int width;    // rec::kShortSize or rec::kLongSize
};

constexpr long kHeaderSectionAt = rec::kFixedPartSize;
constexpr long kResultSectionAt = rec::kFixedPartSize + rec::kHeaderSize;

// Every field before the failure description, in record order.
constexpr SwapStep kFixedSteps[] = {
    {rec::kEventSizeAt, rec::kShortSize},
    {rec::kParentOffsetAt, rec::kLongSize},
    {rec::kPrevSiblingOffsetAt, rec::kLongSize},
    {rec::kLastChildOffsetAt, rec::kLongSize},
    {rec::kConfigEventPositionAt, rec::kLongSize},
    {rec::kHeaderOffsetAt, rec::kShortSize},
    {rec::kResultOffsetAt, rec::kShortSize},
    {rec::kSpecificPropertyOffsetAt, rec::kShortSize},
    {rec::kBlobOffsetAt, rec::kShortSize},
    {kHeaderSectionAt + rec::kStartTimeAt, rec::kLongSize},
    {kHeaderSectionAt + rec::kEventCategoryAt, rec::kShortSize},
    {kHeaderSectionAt + rec::kEventTypeAt, rec::kShortSize},
    {kHeaderSectionAt + rec::kRecordIndexAt, rec::kLongSize},
    {kHeaderSectionAt + rec::kEndTimeAt, rec::kLongSize},
    {kResultSectionAt + rec::kResultAt, rec::kShortSize},
    {kResultSectionAt + rec::kFailureReasonAt, rec::kShortSize},
    {kResultSectionAt + rec::kFailureDescriptionSizeAt, rec::kShortSize},
};

using Decode16 = uint16_t (*)(const char*);

// Lays out the record at `record` (`available` bytes up to the end of the
// mapping), reading its lengths with `decode16`, and lists every short and
// long to reverse. False when EventSize, a length or a count runs past
// EventSize or the mapping: the record is damaged and nothing may change.
bool PlanSwap(const char* record, long available, Decode16 decode16, std::vector<SwapStep>* steps,
              long* blob_start) {
  if (available < rec::kMinimalRecordSize) return false;
  const long size = coding::ToShort(decode16(record + rec::kEventSizeAt));
  if (size < rec::kMinimalRecordSize || size > available) return false;
  steps->assign(std::begin(kFixedSteps), std::end(kFixedSteps));
  auto take_text = [&](long* at) {
    long text_at = 0;
    long length = 0;
    return rec::TakeText(
        record, size, [&](const char* p) { return coding::ToShort(decode16(p)); }, at, &text_at,
        &length);
  };
  long p = kResultSectionAt + rec::kFailureDescriptionSizeAt;
  if (!take_text(&p)) return false;  // failure description
  if (p + rec::kPropertyCountSize > size) return false;
  const long count = coding::ToShort(decode16(record + p));
  steps->push_back({p, rec::kShortSize});
  p += rec::kPropertyCountSize;
  for (long i = 0; i < count; ++i) {  // a count of 0 or less: no pair
    steps->push_back({p, rec::kShortSize});
    if (!take_text(&p)) return false;  // name
    steps->push_back({p, rec::kShortSize});
    if (!take_text(&p)) return false;  // value
  }
  const long blob_size_at = p;
  if (!take_text(&p)) return false;  // BLOB
  steps->push_back({blob_size_at, rec::kShortSize});
  *blob_start = blob_size_at + rec::kBlobSizeSize;
  return true;
}

}  // namespace

int CLogFile::ByteSwapEvent(bool first) {
  if (mode_ != QEL_LOG_FILE_UPDATE_MAPPED) return QEL_ERR_NOT_SUPPORTED;
  if (!open_) return QEL_ERR_NOT_OPEN;
  // Converting in place needs the private mapping (a reused archive of
  // another class has none).
  if (AsMap(archive_.get()) == nullptr || archive_->GetMode() != QEL_LOG_FILE_UPDATE_MAPPED) {
    return QEL_ERR_NOT_SUPPORTED;
  }
  int rc = QEL_OK;
  if (first) {
    rc = archive_->ChangePositionFromBeginPos(0);
    if (rc != QEL_OK) return rc;
  }
  const long begin = archive_->GetCurrentPosition();
  auto fail = [&](int code) {
    archive_->SetCurrentPos(begin);
    return code;
  };
  rc = archive_->ChangePositionFromCurrentPos(0);
  if (rc != QEL_OK) return fail(rc);
  const long physical = archive_->GetCurrentOffset();
  const long file_size = archive_->GetArchiveFileSize();
  if (physical < 0 || physical > file_size) return fail(QEL_ERR_OUTSIDE_FILE);
  const char* record = reinterpret_cast<const char*>(begin);
  // The whole record is laid out before a byte changes, so a refusal leaves
  // it as it was. Lengths are taken in the log's order (the record as read,
  // before it is converted); a record that does not lay out so is taken in
  // the other order, which is how a converted record converts back.
  const coding::ByteOrder read_order = ArchiveRecordByteOrder().value_or(coding::ByteOrder::kBig);
  const Decode16 as_read =
      read_order == coding::ByteOrder::kLittle ? coding::DecodeLittle16 : coding::DecodeBig16;
  const Decode16 as_converted =
      read_order == coding::ByteOrder::kLittle ? coding::DecodeBig16 : coding::DecodeLittle16;
  std::vector<SwapStep> steps;
  long blob_start = 0;
  if (!PlanSwap(record, file_size - physical, as_read, &steps, &blob_start) &&
      !PlanSwap(record, file_size - physical, as_converted, &steps, &blob_start)) {
    return fail(QEL_ERR_DAMAGED_RECORD);
  }
  for (const SwapStep& step : steps) {
    rc = archive_->SetCurrentPos(begin + step.offset);
    if (rc != QEL_OK) return fail(rc);
    rc = step.width == rec::kShortSize ? archive_->ByteSwapShort() : archive_->ByteSwapLong();
    if (rc != QEL_OK) return fail(rc);
  }
  return archive_->SetCurrentPos(begin + blob_start);
}
