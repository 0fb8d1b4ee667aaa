#include "loglib/logfile/log_file.h"

#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/archive/archive_file_read_stream.h"
#include "loglib/archive/archive_file_write.h"
#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_types.h"
#include "loglib/util/coding.h"

namespace {

bool IsMapped(CArchiveFile* archive) {
  return dynamic_cast<CArchiveFileReadMemoryMap*>(archive) != nullptr;
}

// Whether an archive left from an earlier Open is of the class mode needs.
bool ArchiveFitsMode(CArchiveFile* archive, QEL_LOG_FILE_MODE mode) {
  switch (mode) {
    case QEL_LOG_FILE_READ_STREAM:
      return dynamic_cast<CArchiveFileReadStream*>(archive) != nullptr;
    case QEL_LOG_FILE_UPDATE_MAPPED:
    case QEL_LOG_FILE_READ_MAPPED:
      return IsMapped(archive);
    case QEL_LOG_FILE_WRITE:
      return dynamic_cast<CArchiveFileWrite*>(archive) != nullptr;
  }
  return false;
}

}  // namespace

namespace {

// What the record reader's BLOB view takes from an event's log file.
const LogFileBlobAccess kBlobAccess = {
    [](CLogFile* file) {
      CBlobConvert* converter = nullptr;
      file->GetBLOBConvert(&converter);
      return converter;
    },
    [](CLogFile* file, char* buffer, int length) { file->GetLogFilePath(buffer, length); },
};

}  // namespace

CLogFile::CLogFile() : vt_data_offset(0) {
  CLogEventStorageRead::SetLogFileBlobAccess(&kBlobAccess);
}

CLogFile::~CLogFile() {
  // A log still open for writing gets its open levels closed; destroying the
  // archive then appends the terminator byte.
  if (open_ && mode_ == QEL_LOG_FILE_WRITE && archive_) FinishForClose();
}

// --- Open and close ----------------------------------------------------------

int CLogFile::Open(const char* path, QEL_LOG_FILE_MODE mode) {
  // A second Open of an open log file must not change the mode under the
  // archive that is in use.
  if (open_) return QEL_ERR_ALREADY_OPEN;
  mode_ = mode;
  const int mode_value = static_cast<int>(mode);
  if (mode_value < QEL_LOG_FILE_READ_STREAM || mode_value > QEL_LOG_FILE_WRITE) {
    if (!archive_) return QEL_ERR_NOT_SUPPORTED;
  } else if (archive_ && !archive_->IsFileOpen() && !ArchiveFitsMode(archive_.get(), mode)) {
    // A closed archive of another class, left from a failed Open: it would
    // hand out stream offsets as mapping addresses (or the reverse).
    archive_.reset();
  }
  if (!archive_) {
    switch (mode) {
      case QEL_LOG_FILE_READ_STREAM:
        archive_ = std::make_unique<CArchiveFileReadStream>();
        break;
      case QEL_LOG_FILE_UPDATE_MAPPED:
      case QEL_LOG_FILE_READ_MAPPED: {
        auto map = std::make_unique<CArchiveFileReadMemoryMap>();
        map->SetMode(mode);
        archive_ = std::move(map);
        break;
      }
      case QEL_LOG_FILE_WRITE:
        archive_ = std::make_unique<CArchiveFileWrite>();
        break;
    }
  } else if (mode == QEL_LOG_FILE_UPDATE_MAPPED || mode == QEL_LOG_FILE_READ_MAPPED) {
    if (auto* map = dynamic_cast<CArchiveFileReadMemoryMap*>(archive_.get())) {
      if (!map->IsFileOpen()) map->SetMode(mode);
    }
  }
  if (mode == QEL_LOG_FILE_WRITE) {
    if (stacks_.Start() != QEL_OK) return QEL_ERR_NO_MEMORY;
    // A log file written again starts its own numbering and its own tree.
    call_depth_ = 0;
    record_count_ = 0;
    finished_ = 0;
  }
  int rc = archive_->Open(path);
  if (rc != QEL_OK) return rc;
  if (mode == QEL_LOG_FILE_WRITE) {
    rc = SetStartEvent();
    if (rc != QEL_OK) {
      // Closed again, so that the archive kept for the next Open can open.
      archive_->Close();
      return rc;
    }
  } else {
    DecideRecordByteOrder();
  }
  open_ = 1;
  return QEL_OK;
}

int CLogFile::Open(const char* path, QEL_LOG_FILE_MODE mode, long startOffset) {
  if (mode != QEL_LOG_FILE_READ_MAPPED) return QEL_ERR_NOT_SUPPORTED;
  int rc = Open(path, QEL_LOG_FILE_READ_MAPPED);
  if (rc != QEL_OK) return rc;
  rc = SetFileStartOffset(startOffset);
  if (rc != QEL_OK) {
    Close();
    return rc;
  }
  return QEL_OK;
}

int CLogFile::Close() {
  if (!open_) return QEL_ERR_NOT_OPEN;
  open_ = 0;
  int finish_rc = QEL_OK;
  if (mode_ == QEL_LOG_FILE_WRITE) {
    // A failure to finish the tree is reported, but the file is still
    // closed: its records up to the end of the data stay a valid log.
    finish_rc = FinishForClose();
    stacks_.Release();
    config_event_position_ = 0;
  }
  int rc = archive_->Close();
  if (rc != QEL_OK) return rc;
  archive_.reset();
  return finish_rc;
}

// --- Reading -----------------------------------------------------------------

int CLogFile::CheckReadable() const {
  if (!open_) return QEL_ERR_NOT_OPEN;
  if (mode_ != QEL_LOG_FILE_READ_STREAM && mode_ != QEL_LOG_FILE_UPDATE_MAPPED &&
      mode_ != QEL_LOG_FILE_READ_MAPPED) {
    return QEL_ERR_NOT_SUPPORTED;
  }
  return QEL_OK;
}

int CLogFile::ReadEventHere(CLogEvent* event) {
  int rc = event->ReadFromArchive(archive_.get());
  if (rc != QEL_OK) return rc;
  rc = event->SetLogFilePtr(this);
  if (rc != QEL_OK) return rc;
  return event->SetComputerNumber(computer_number_);
}

namespace {

// The archive as the mapped reader, when it is exactly one: its reads then
// need no virtual call.
CArchiveFileReadMemoryMap* ExactMapping(CArchiveFile* archive) {
  return typeid(*archive) == typeid(CArchiveFileReadMemoryMap)
             ? static_cast<CArchiveFileReadMemoryMap*>(archive)
             : nullptr;
}

}  // namespace

int CLogFile::ReadNextEvent(CLogEvent* current, CLogEvent* next, int* start_seen,
                            long* start_location) {
  long begin = 0;
  long size = 0;
  if (const CLogEventStorageRead* held = current->PresentReader()) {
    // What the two getters below give for a record whose bytes are present.
    begin = held->GetRecordBeginLocationInArchive();
    size = held->RecordSize();
  } else {
    int rc = current->GetRecordBeginLocationInArchive(&begin);
    if (rc != QEL_OK) return rc;
    rc = current->GetEventSize(&size);
    if (rc != QEL_OK) return rc;
  }
  // Every record is at least a fixed part long; a smaller size would read the
  // same record again (or go backwards) and never reach the end.
  if (size < event_record::kFixedPartSize) return QEL_ERR_DAMAGED_RECORD;
  const bool mapped = mode_ == QEL_LOG_FILE_UPDATE_MAPPED || mode_ == QEL_LOG_FILE_READ_MAPPED;
  CArchiveFileReadMemoryMap* map = mapped ? ExactMapping(archive_.get()) : nullptr;
  int rc = QEL_OK;
  const CLogEventStorageRead* read = nullptr;
  if (map != nullptr) {
    map->MoveTo(begin + size);
    rc = next->ReadFromMapping(map, this, computer_number_, &read);
  } else {
    rc = archive_->SetCurrentPos(begin + size);
    if (rc != QEL_OK) return rc;
    rc = ReadEventHere(next);
    if (rc == QEL_OK) read = next->PresentReader();
  }
  if (rc != QEL_OK) {
    // The next user log of an agent log may be of the other order: its start
    // record, which does not fit this log's order, still ends the sequence.
    if (rc == QEL_ERR_DAMAGED_RECORD && mapped && IsLogStartOfTheOtherOrderHere()) {
      return QEL_ERR_NO_MORE_EVENTS;
    }
    return rc;
  }
  if (!mapped) return QEL_OK;
  QEL_LOG_EVENT_TYPE type;
  if (read != nullptr) {
    type = read->EventTypeOfRecord();
  } else {
    rc = next->GetEventType(&type);
    if (rc != QEL_OK) return rc;
  }
  if (type == QEL_TYPE_LOG_START) {
    long location = 0;
    if (read != nullptr) {
      location = read->GetRecordBeginLocationInArchive();
    } else {
      rc = next->GetRecordBeginLocationInArchive(&location);
      if (rc != QEL_OK) return rc;
    }
    if (*start_seen && location != *start_location) return QEL_ERR_NO_MORE_EVENTS;
    *start_seen = 1;
    *start_location = location;
    return QEL_OK;
  }
  if (type == QEL_TYPE_END_OF_LOG) return QEL_ERR_NO_MORE_EVENTS;
  return QEL_OK;
}

int CLogFile::GetFirstLogEvent(CLogEvent* event) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  call_depth_ = 0;
  start_seen_ = 0;
  start_location_ = 0;
  rc = archive_->ChangePositionFromBeginPos(0);
  if (rc != QEL_OK) return rc;
  CLogEvent scratch;
  rc = ReadEventHere(&scratch);
  if (rc != QEL_OK) return rc;
  QEL_LOG_EVENT_TYPE type;
  rc = scratch.GetEventType(&type);
  if (rc != QEL_OK) return rc;
  if (type != QEL_TYPE_LOG_START) return QEL_ERR_NOT_LOG_START;
  start_seen_ = 1;
  rc = scratch.GetRecordBeginLocationInArchive(&start_location_);
  if (rc != QEL_OK) return rc;
  return GetNextLogEvent(&scratch, event);
}

int CLogFile::GetNextLogEvent(CLogEvent* current, CLogEvent* next) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (current == nullptr || next == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return ReadNextEvent(current, next, &start_seen_, &start_location_);
}

namespace {

// Parses "<name>-<offset>": the offset is the last of the pieces between '-'
// characters (empty pieces skipped), all decimal digits. False when there are
// fewer than two pieces or the offset piece is not a number.
bool ParseEventId(const char* id, long* offset) {
  const size_t length = std::strlen(id);
  // The last piece: skip trailing '-' and take the run of non-'-' before.
  size_t end = length;
  while (end > 0 && id[end - 1] == '-') --end;
  size_t begin = end;
  while (begin > 0 && id[begin - 1] != '-') --begin;
  if (begin == end) return false;  // no piece at all
  // There must be another non-empty piece before it.
  bool has_name = false;
  for (size_t i = 0; i < begin; ++i) {
    if (id[i] != '-') {
      has_name = true;
      break;
    }
  }
  if (!has_name) return false;
  long value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
    const int digit = id[i] - '0';
    if (value > (0x7FFFFFFFL - digit) / 10) return false;  // past a 32-bit offset
    value = value * 10 + digit;
  }
  *offset = value;
  return true;
}

}  // namespace

int CLogFile::GetLogEventByID(const char* id, CLogEvent* event) {
  if (id == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (std::strlen(id) > static_cast<size_t>(kLogEventIdMaxLength)) {
    return QEL_ERR_NULL_ARGUMENT;
  }
  long offset = 0;
  if (!ParseEventId(id, &offset)) return QEL_ERR_NULL_ARGUMENT;
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  // Identifiers count from the physical start of the file; moving relative to
  // the current physical offset reaches the record at any logical start.
  const long remembered = archive_->GetCurrentOffset();
  rc = archive_->ChangePositionFromCurrentPos(offset - remembered);
  if (rc != QEL_OK) return rc;
  rc = ReadEventHere(event);
  if (rc != QEL_OK) return rc;
  return archive_->ChangePositionFromCurrentPos(remembered - archive_->GetCurrentOffset());
}

int CLogFile::GetStartEvent(CLogEvent* event) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  rc = archive_->ChangePositionFromBeginPos(0);
  if (rc != QEL_OK) return rc;
  return ReadEventHere(event);
}

int CLogFile::GetConfigLogEvent(CLogEvent* event, CLogEvent* config) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (event == nullptr || config == nullptr) return QEL_ERR_NULL_ARGUMENT;
  long position = 0;
  rc = event->GetConfigEventPosition(&position);
  if (rc != QEL_OK) return rc;
  if (position == 0) return QEL_ERR_NO_CONFIG_POSITION;
  // A configuration event lies after the log's start record, never before.
  if (position < 0) return QEL_ERR_DAMAGED_RECORD;
  rc = archive_->ChangePositionFromBeginPos(position);
  if (rc != QEL_OK) return rc;
  return ReadEventHere(config);
}

int CLogFile::CopyLogEvent(CLogEvent* source, CLogEvent* copy) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (source == nullptr || copy == nullptr) return QEL_ERR_NULL_ARGUMENT;
  long begin = 0;
  rc = source->GetRecordBeginLocationInArchive(&begin);
  if (rc != QEL_OK) return rc;
  rc = archive_->ChangePositionFromCurrentPos(begin - archive_->GetCurrentPosition());
  if (rc != QEL_OK) return rc;
  return ReadEventHere(copy);
}

int CLogFile::GetVTDataOffset(long offset, long* userDataOffset) {
  int rc = CheckReadable();
  if (rc != QEL_OK) return rc;
  if (userDataOffset == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (offset < 0) return QEL_ERR_OUTSIDE_FILE;
  rc = archive_->ChangePositionFromBeginPos(offset);
  if (rc != QEL_OK) return rc;
  // The user log at offset is scanned in its own order, found from its first
  // record; the log file's order comes back afterwards.
  const std::optional<coding::ByteOrder> own_order = ArchiveRecordByteOrder();
  SetArchiveRecordByteOrder(FindRecordByteOrderHere());
  struct OrderRestore {
    CLogFile* log;
    std::optional<coding::ByteOrder> order;
    ~OrderRestore() { log->SetArchiveRecordByteOrder(order); }
  } restore{this, own_order};
  CLogEvent scratch;
  rc = ReadEventHere(&scratch);
  if (rc != QEL_OK) return rc;
  QEL_LOG_EVENT_TYPE type;
  rc = scratch.GetEventType(&type);
  if (rc != QEL_OK) return rc;
  // The scan keeps its own start state: the record at offset, when it is a
  // log start record, is the start of the user log being scanned, so the
  // scan ends at the next user's start record instead of reading that
  // user's offset. The reading sequence's own start state is left alone.
  int scan_start_seen = 0;
  long scan_start_location = 0;
  if (type == QEL_TYPE_LOG_START) {
    scan_start_seen = 1;
    rc = scratch.GetRecordBeginLocationInArchive(&scan_start_location);
    if (rc != QEL_OK) return rc;
  }
  while (type != QEL_TYPE_USER_START && type != QEL_TYPE_SCRIPT_START) {
    rc = ReadNextEvent(&scratch, &scratch, &scan_start_seen, &scan_start_location);
    if (rc != QEL_OK) return rc;
    rc = scratch.GetEventType(&type);
    if (rc != QEL_OK) return rc;
  }
  short blob_size = 0;
  rc = scratch.GetBLOBSize(&blob_size);
  if (rc != QEL_OK) return rc;
  char* blob = nullptr;
  rc = scratch.GetBLOBStartPointer(&blob);
  if (rc != QEL_OK) return rc;
  // The sized form refuses a BLOB too short for a user record.
  *userDataOffset = blob_convert_ == nullptr
                        ? 0
                        : coding::ToLong(static_cast<uint32_t>(
                              blob_convert_->GetUserDataOffset(blob, blob_size)));
  return QEL_OK;
}

// --- Writing -----------------------------------------------------------------

int CLogFile::SetStartEvent() {
  if (!archive_) return QEL_ERR_NOT_OPEN;
  CLogEvent start;
  start.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(QEL_TYPE_LOG_START));
  const int rc = start.WriteToArchive(archive_.get());
  end_of_data_offset_ = archive_->GetCurrentOffset();
  return rc;
}

// --- Accessors -----------------------------------------------------------------

int CLogFile::GetMode(QEL_LOG_FILE_MODE* mode) {
  if (mode != nullptr) *mode = mode_;
  return QEL_OK;
}

int CLogFile::GetCurrentPosition(long* position) {
  if (!archive_) return QEL_ERR_NOT_OPEN;
  if (position != nullptr) *position = archive_->GetCurrentPosition();
  return QEL_OK;
}

int CLogFile::GetCurrentOffset(long* offset) {
  if (!archive_) return QEL_ERR_NOT_OPEN;
  if (offset != nullptr) *offset = archive_->GetCurrentOffset();
  return QEL_OK;
}

int CLogFile::GetLogFileSize(long* size) {
  if (!archive_) return QEL_ERR_NOT_OPEN;
  const long value = archive_->GetArchiveFileSize();
  if (size != nullptr) *size = value;
  return value < 0 ? QEL_ERR_NEGATIVE_SIZE : QEL_OK;
}

int CLogFile::GetStartLogFilePtr(char** start) {
  if (start == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *start = nullptr;
  if (!archive_ || !archive_->IsFileOpen()) return QEL_ERR_NOT_OPEN;
  // Only a mapping has an address to hand out.
  if (!IsMapped(archive_.get())) return QEL_ERR_NOT_SUPPORTED;
  *start = archive_->GetArchiveStartPointer();
  return QEL_OK;
}

int CLogFile::GetLastCharOfFile(char* last) {
  if (!archive_) return QEL_ERR_NOT_OPEN;
  return archive_->GetLastCharOfFile(last);
}

int CLogFile::GetBLOBStartPointer(CLogEvent* event, char** blob) {
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return event->GetBLOBStartPointer(blob);
}

int CLogFile::GetBLOBSize(CLogEvent* event, short* size) {
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return event->GetBLOBSize(size);
}

int CLogFile::SetFileStartOffset(long offset) {
  if (!archive_) return QEL_ERR_NOT_OPEN;
  // A logical start outside the file would put every later position outside
  // the mapping.
  if (offset < 0 || (archive_->IsFileOpen() && IsMapped(archive_.get()) &&
                     offset > archive_->GetArchiveFileSize())) {
    return QEL_ERR_PAST_END;
  }
  archive_->SetLogicalLogFileStartOffset(offset);
  // Each user log of an agent log is read in its own order.
  if (archive_->IsFileOpen() && IsMapped(archive_.get())) DecideRecordByteOrder();
  return QEL_OK;
}

int CLogFile::GetFileStartOffset(long* offset) {
  if (!archive_) return QEL_ERR_NOT_OPEN;
  if (!IsMapped(archive_.get())) return QEL_ERR_NOT_SUPPORTED;
  if (offset != nullptr) *offset = archive_->GetLogicalLogFileStartOffset();
  return QEL_OK;
}

int CLogFile::SetLogFilePath(const char* path) {
  if (path == nullptr) {
    log_file_path_.reset();
  } else {
    log_file_path_ = std::string(path);
  }
  return QEL_OK;
}

int CLogFile::GetLogFilePath(char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return QEL_OK;
  const char* path = log_file_path_ ? log_file_path_->c_str() : "";
  std::strncpy(buffer, path, static_cast<size_t>(length));
  return QEL_OK;
}

int CLogFile::SetComputerNumber(int number) {
  computer_number_ = number;
  return QEL_OK;
}

int CLogFile::SetBLOBConvert(CBlobConvert* converter) {
  blob_convert_ = converter;
  return QEL_OK;
}

int CLogFile::GetBLOBConvert(CBlobConvert** converter) {
  if (converter != nullptr) *converter = blob_convert_;
  return QEL_OK;
}

int CLogFile::SetVTBLOBConvertOffset(long offset) {
  if (blob_convert_ != nullptr) {
    blob_convert_->SetUserDataOffset(static_cast<unsigned long>(offset));
  }
  return QEL_OK;
}
