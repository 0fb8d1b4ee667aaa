// CLogFile: the byte order of the records of the log being read.
#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/archive/archive_file_read_stream.h"
#include "loglib/event/log_byte_order.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/byte_buffer.h"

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
