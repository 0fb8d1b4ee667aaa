/*
 * Routes the operations of one event to one of two helpers: a writer that holds values being
 * built, or a reader for a stored record. Setters go through Set, which refuses once a reader
 * exists and otherwise obtains the writer. Value getters go through Get, or follow its order by
 * hand: the writer first, then the reader, which must pass ReaderCheck. With neither helper the
 * event is empty, and Get answers QEL_ERR_EVENT_NOT_SET. ReadFromArchive refuses while a writer
 * exists, so changing from building to reading, or back, takes a Clear in between.
 */
#include "loglib/event/log_event_storage.h"

#include <cstring>
#include <new>

#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_storage_write.h"
#include "loglib/util/result_codes.h"

CLogEventStorage::CLogEventStorage() = default;

// Defaulted here rather than where the class is declared, because the includes above make both
// helper classes complete, which deleting them through their owning pointers requires.
CLogEventStorage::~CLogEventStorage() = default;

// Drops both helpers, so pointers obtained earlier from PresentReader or Writer dangle afterwards.
// The next setter or read then starts from the empty state.
void CLogEventStorage::Clear() {
  reader_.reset();
  writer_.reset();
  check_flag_ = 0;
}

// With the flag clear the answer is true without looking at any helper, even for an empty event.
// With it set, only a reader whose bytes are present counts, so an event being built answers
// false; Get still serves its values, since it takes the writer before it checks presence.
bool CLogEventStorage::IsEventInMemory() const {
  if (check_flag_ == 0) return true;
  return reader_ != nullptr && reader_->IsEventInMemory();
}

int CLogEventStorage::PerformCheckInMemory(bool check) {
  check_flag_ = check ? 1 : 0;
  return QEL_OK;
}

// Requires a non-null reader_; callers test that first. HasRecord is asked on its own because a
// reader stays in place after a failed read, and that question must be settled whether or not the
// check flag is set.
int CLogEventStorage::ReaderCheck() const {
  if (!reader_->HasRecord()) return QEL_ERR_NO_CURRENT_EVENT;
  if (!IsEventInMemory()) return QEL_ERR_NO_CURRENT_EVENT;
  return QEL_OK;
}

// Replaces a writer already held, together with its values. The non-throwing new turns an
// allocation failure into a null result, which Set reports as QEL_ERR_NO_MEMORY.
CLogEventStorageWrite* CLogEventStorage::MakeWriter() {
  writer_.reset(new (std::nothrow) CLogEventStorageWrite());
  return writer_.get();
}

// Bounded copy that ends in a zero byte whenever it writes at all. A length of 5 and the source
// "abcdefg" give "abcd" plus the terminator; a length of 1 gives the empty text. Truncation is not
// reported, and unlike strncpy the rest of the buffer is left as it was.
void CLogEventStorage::StringCopy(char* destination, const char* source, int length) {
  if (destination == nullptr || length <= 0) return;
  if (source == nullptr) source = "";
  // The bound keeps the scan within length - 1 bytes, so a long source is not measured to its end.
  const std::size_t n = ::strnlen(source, static_cast<std::size_t>(length - 1));
  std::memcpy(destination, source, n);
  destination[n] = '\0';
}

template <typename Store>
int CLogEventStorage::Set(Store store) {
  // Tested before Writer() so that a refused set creates nothing. It also leaves lack of memory as
  // the one meaning of a null writer below.
  if (reader_ != nullptr) return QEL_ERR_NOT_SUPPORTED;
  CLogEventStorageWrite* writer = Writer();
  if (writer == nullptr) return QEL_ERR_NO_MEMORY;
  return store(*writer);
}

// Both callables must return a result code; exactly one of them runs, or neither when the event is
// empty or ReaderCheck fails. In those cases the caller's output variables are untouched.
template <typename FromWriter, typename FromReader>
int CLogEventStorage::Get(FromWriter from_writer, FromReader from_reader) {
  if (writer_ != nullptr) return from_writer(*writer_);
  if (reader_ == nullptr) return QEL_ERR_EVENT_NOT_SET;
  const int check = ReaderCheck();
  if (check != QEL_OK) return check;
  return from_reader(*reader_);
}

// --- Setters -------------------------------------------------------------------

int CLogEventStorage::SetStartDateTime(CLogDateTime* value) {
  // The result comes from the state alone: refused, out of memory or QEL_OK. The value is handed
  // on unexamined, a null pointer included. The other setters whose lambda ends in QEL_OK work the
  // same way.
  return Set([&](CLogEventStorageWrite& w) {
    w.SetStartDateTime(value);
    return QEL_OK;
  });
}

int CLogEventStorage::SetEndDateTime(CLogDateTime* value) {
  return Set([&](CLogEventStorageWrite& w) {
    w.SetEndDateTime(value);
    return QEL_OK;
  });
}

int CLogEventStorage::SetEventCategory(QEL_LOG_EVENT_CATEGORY value) {
  return Set([&](CLogEventStorageWrite& w) {
    w.SetEventCategory(value);
    return QEL_OK;
  });
}

int CLogEventStorage::SetEventType(QEL_LOG_EVENT_TYPE value) {
  return Set([&](CLogEventStorageWrite& w) {
    w.SetEventType(value);
    return QEL_OK;
  });
}

int CLogEventStorage::SetRecordIndex(long value) {
  return Set([&](CLogEventStorageWrite& w) {
    w.SetRecordIndex(value);
    return QEL_OK;
  });
}

int CLogEventStorage::SetResult(QEL_LOG_EVENT_RESULT value) {
  return Set([&](CLogEventStorageWrite& w) {
    w.SetResult(value);
    return QEL_OK;
  });
}

int CLogEventStorage::SetFailureReason(QEL_LOG_EVENT_FAILURE_REASON value) {
  return Set([&](CLogEventStorageWrite& w) {
    w.SetFailureReason(value);
    return QEL_OK;
  });
}

int CLogEventStorage::SetFailureDescription(const char* text) {
  // Here the writer's own code is passed on, so this setter can fail for reasons beyond the state,
  // as can those for properties and BLOB data.
  return Set([&](CLogEventStorageWrite& w) { return w.SetFailureDescription(text); });
}

int CLogEventStorage::SetEventSpecificProperty(const char* name, const char* value) {
  return Set([&](CLogEventStorageWrite& w) { return w.SetEventSpecificProperty(name, value); });
}

int CLogEventStorage::SetEventSpecificProperty(const char* name, std::size_t nameLength,
                                               const char* value, std::size_t valueLength) {
  return Set([&](CLogEventStorageWrite& w) {
    return w.SetEventSpecificProperty(name, nameLength, value, valueLength);
  });
}

int CLogEventStorage::SetBLOBData(const char* bytes, short length) {
  return Set([&](CLogEventStorageWrite& w) { return w.SetBLOBData(bytes, length); });
}

int CLogEventStorage::SetBLOBSize(short size) {
  return Set([&](CLogEventStorageWrite& w) {
    w.SetBLOBSize(size);
    return QEL_OK;
  });
}

int CLogEventStorage::SetConfigEventPosition(long position) {
  return Set([&](CLogEventStorageWrite& w) {
    w.SetConfigEventPosition(position);
    return QEL_OK;
  });
}

// --- Getters -------------------------------------------------------------------

namespace {

using WriteSide = CLogEventStorageWrite;
using ReadSide = CLogEventStorageRead;

// Stores a value of the writer through a caller's pointer.
template <typename T, typename V>
int Give(T* out, V value) {
  if (out == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *out = value;
  return QEL_OK;
}

// Takes the date-time by value because Copy needs an address, and the writer's getter result may
// be a temporary.
int GiveDateTime(CLogDateTime* out, CLogDateTime held) {
  if (out == nullptr) return QEL_ERR_NULL_ARGUMENT;
  out->Copy(&held);
  return QEL_OK;
}

// Stand on the writer side of Get for values that only a stored record has. NotInWriter reports
// this as an error; NothingInWriter reports success but leaves the caller's variable as it was, so
// callers should initialise it beforehand.
int NotInWriter(WriteSide&) { return QEL_ERR_NOT_SUPPORTED; }
int NothingInWriter(WriteSide&) { return QEL_OK; }

}  // namespace

int CLogEventStorage::GetStartDateTime(CLogDateTime* value) {
  return Get([&](WriteSide& w) { return GiveDateTime(value, w.GetStartDateTime()); },
             [&](ReadSide& r) { return r.GetStartDateTime(value); });
}

int CLogEventStorage::GetEndDateTime(CLogDateTime* value) {
  return Get([&](WriteSide& w) { return GiveDateTime(value, w.GetEndDateTime()); },
             [&](ReadSide& r) { return r.GetEndDateTime(value); });
}

int CLogEventStorage::GetEventCategory(QEL_LOG_EVENT_CATEGORY* value) {
  return Get([&](WriteSide& w) { return Give(value, w.GetEventCategory()); },
             [&](ReadSide& r) { return r.GetEventCategory(value); });
}

int CLogEventStorage::GetEventType(QEL_LOG_EVENT_TYPE* value) {
  return Get([&](WriteSide& w) { return Give(value, w.GetEventType()); },
             [&](ReadSide& r) { return r.GetEventType(value); });
}

int CLogEventStorage::GetRecordIndex(long* value) {
  return Get([&](WriteSide& w) { return Give(value, w.GetRecordIndex()); },
             [&](ReadSide& r) { return r.GetRecordIndex(value); });
}

int CLogEventStorage::GetResult(QEL_LOG_EVENT_RESULT* value) {
  return Get([&](WriteSide& w) { return Give(value, w.GetResult()); },
             [&](ReadSide& r) { return r.GetResult(value); });
}

int CLogEventStorage::GetFailureReason(QEL_LOG_EVENT_FAILURE_REASON* value) {
  return Get([&](WriteSide& w) { return Give(value, w.GetFailureReason()); },
             [&](ReadSide& r) { return r.GetFailureReason(value); });
}

int CLogEventStorage::GetHeaderAndResult(CLogDateTime* start, QEL_LOG_EVENT_CATEGORY* category,
                                         QEL_LOG_EVENT_TYPE* type, CLogDateTime* end,
                                         QEL_LOG_EVENT_RESULT* result,
                                         QEL_LOG_EVENT_FAILURE_REASON* reason) {
  return Get(
      [&](WriteSide& w) {
        // Each step runs only if the one before succeeded, so the first failure decides the code.
        // With a null type, for example, start and category are already stored,
        // QEL_ERR_NULL_ARGUMENT is returned, and end, result and reason stay unset.
        int rc = GiveDateTime(start, w.GetStartDateTime());
        if (rc == QEL_OK) rc = Give(category, w.GetEventCategory());
        if (rc == QEL_OK) rc = Give(type, w.GetEventType());
        if (rc == QEL_OK) rc = GiveDateTime(end, w.GetEndDateTime());
        if (rc == QEL_OK) rc = Give(result, w.GetResult());
        if (rc == QEL_OK) rc = Give(reason, w.GetFailureReason());
        return rc;
      },
      [&](ReadSide& r) {
        return r.GetHeaderAndResult(start, category, type, end, result, reason);
      });
}

int CLogEventStorage::GetTimeValues(long* start, long* end) {
  return Get(
      [&](WriteSide& w) {
        // Both pointers are tested before anything is converted, so a null one leaves the other's
        // target unchanged.
        if (start == nullptr || end == nullptr) return QEL_ERR_NULL_ARGUMENT;
        CLogDateTime first = w.GetStartDateTime(), second = w.GetEndDateTime();
        CLogDateTime::ConvertToTimeTs(&first, start, &second, end);
        return QEL_OK;
      },
      [&](ReadSide& r) { return r.GetTimeValues(start, end); });
}

int CLogEventStorage::GetFailureDescription(char* buffer, int length) {
  return Get(
      [&](WriteSide& w) {
        // A null buffer or a length of 0 or less copies nothing and still yields QEL_OK.
        StringCopy(buffer, w.GetFailureDescription(), length);
        return QEL_OK;
      },
      [&](ReadSide& r) { return r.GetFailureDescription(buffer, length); });
}

int CLogEventStorage::GetFailureDescriptionSize(short* size) {
  return Get(NotInWriter, [&](ReadSide& r) { return r.GetFailureDescriptionSize(size); });
}

int CLogEventStorage::GetEventSpecificPropertyCount(short* count) {
  return Get([&](WriteSide& w) { return Give(count, w.GetEventSpecificPropertyCount()); },
             [&](ReadSide& r) { return r.GetEventSpecificPropertyCount(count); });
}

int CLogEventStorage::GetEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                                 int valueLength) {
  // Follows the order of Get by hand: the reader checks the index itself, while for the writer
  // that happens below.
  if (writer_ == nullptr) {
    if (reader_ == nullptr) return QEL_ERR_EVENT_NOT_SET;
    const int check = ReaderCheck();
    if (check != QEL_OK) return check;
    // The reader takes the count itself and answers as the count would: QEL_ERR_NO_CURRENT_EVENT
    // without the record's bytes, then QEL_ERR_INDEX_OUT_OF_RANGE for an index outside it.
    return reader_->GetEventSpecificPropertyAt(index, name, nameLength, value, valueLength);
  }
  const short count = writer_->GetEventSpecificPropertyCount();
  // With a count of 3 the indexes 0 to 2 pass, and -1 and 3 are refused before the writer is asked
  // for a name.
  if (index < 0 || index >= count) return QEL_ERR_INDEX_OUT_OF_RANGE;
  StringCopy(name, writer_->GetPropertyName(index), nameLength);
  StringCopy(value, writer_->GetPropertyValue(index), valueLength);
  return QEL_OK;
}

int CLogEventStorage::GetEventSpecificPropertyValue(const char* name, char* value,
                                                    int valueLength) {
  short count = 0;
  // Serves as the state check as well as the count: once it succeeds, a null writer_ means that
  // reader_ exists and has passed ReaderCheck, so the next step may use it directly.
  const int rc = GetEventSpecificPropertyCount(&count);
  if (rc != QEL_OK) return rc;
  if (writer_ == nullptr) return reader_->GetEventSpecificPropertyValue(name, value, valueLength);
  if (name == nullptr) return QEL_ERR_NO_SUCH_PROPERTY;
  for (int i = 0; i < count; ++i) {
    // Names are compared byte by byte, case included, and the first match wins.
    if (std::strcmp(writer_->GetPropertyName(i), name) == 0) {
      StringCopy(value, writer_->GetPropertyValue(i), valueLength);
      return QEL_OK;
    }
  }
  return QEL_ERR_NO_SUCH_PROPERTY;
}

int CLogEventStorage::GetBLOBEventSpecificPropertyCount(short* count) {
  return Get(NotInWriter, [&](ReadSide& r) { return r.GetBLOBEventSpecificPropertyCount(count); });
}

int CLogEventStorage::GetBLOBEventSpecificPropertyAt(int index, char* name, int nameLength,
                                                     char* value, int valueLength) {
  return Get(NotInWriter, [&](ReadSide& r) {
    return r.GetBLOBEventSpecificPropertyAt(index, name, nameLength, value, valueLength);
  });
}

int CLogEventStorage::GetBLOBSize(short* size) {
  return Get([&](WriteSide& w) { return Give(size, w.GetBLOBSize()); },
             [&](ReadSide& r) { return r.GetBLOBSize(size); });
}

int CLogEventStorage::GetBLOBData(char* buffer, short length) {
  return Get(
      [&](WriteSide& w) {
        // Comes before the null test, so asking for no bytes succeeds even without a buffer.
        if (length <= 0) return static_cast<int>(QEL_OK);
        if (buffer == nullptr) return static_cast<int>(QEL_ERR_NULL_ARGUMENT);
        // Never past the bytes held, whatever the BLOB size says.
        const short held = w.GetBLOBBytesHeld();
        const short n = length < held ? length : held;
        if (n > 0) std::memcpy(buffer, w.GetBLOBBytes(), static_cast<std::size_t>(n));
        // A request for more than is held still delivers what there is: length 10 with 4 bytes
        // held copies 4 and returns QEL_ERR_OUTSIDE_FILE, while length 3 copies 3 and returns
        // QEL_OK.
        return static_cast<int>(length > held ? QEL_ERR_OUTSIDE_FILE : QEL_OK);
      },
      [&](ReadSide& r) { return r.GetBLOBData(buffer, length); });
}

int CLogEventStorage::GetBLOBStartPointer(char** start) {
  return Get(NothingInWriter, [&](ReadSide& r) { return r.GetBLOBStartPointer(start); });
}

int CLogEventStorage::GetConfigEventPosition(long* position) {
  return Get([&](WriteSide& w) { return Give(position, w.GetConfigEventPosition()); },
             [&](ReadSide& r) { return r.GetConfigEventPosition(position); });
}

int CLogEventStorage::GetEventSize(long* size) {
  return Get(NothingInWriter, [&](ReadSide& r) { return r.GetEventSize(size); });
}

int CLogEventStorage::GetRecordBeginLocationInArchive(long* location) {
  // The reader hands over this location as a plain value, so Give supplies the null test on both
  // sides.
  return Get([&](WriteSide& w) { return Give(location, w.GetRecordBeginLocationInArchive()); },
             [&](ReadSide& r) { return Give(location, r.GetRecordBeginLocationInArchive()); });
}

// --- Reader companions ---------------------------------------------------------

int CLogEventStorage::SetLogFilePtr(CLogFile* log_file) {
  // Needs only a reader, not a present record: ReaderCheck is not consulted here or in the two
  // functions below.
  if (reader_ == nullptr) return QEL_ERR_NOT_SUPPORTED;
  reader_->SetLogFilePtr(log_file);
  return QEL_OK;
}

int CLogEventStorage::GetLogFilePtr(CLogFile*& log_file) {
  if (reader_ == nullptr) return QEL_ERR_NOT_SUPPORTED;
  reader_->GetLogFilePtr(log_file);
  return QEL_OK;
}

int CLogEventStorage::SetComputerNumber(int number) {
  if (reader_ == nullptr) return QEL_ERR_NOT_SUPPORTED;
  reader_->SetComputerNumber(number);
  return QEL_OK;
}

// --- Records -------------------------------------------------------------------

int CLogEventStorage::WriteToArchive(CArchiveFile* archive) {
  // An empty event is refused too, not just one that was read. Writing does not leave the writer
  // state; that takes Clear.
  if (writer_ == nullptr) return QEL_ERR_NOT_SUPPORTED;
  return writer_->WriteToArchive(archive);
}

int CLogEventStorage::ReadFromMapping(CArchiveFileReadMemoryMap* map, CLogFile* file, int number,
                                      const CLogEventStorageRead** read) {
  *read = nullptr;
  // Taken when no reader exists yet, normally the first read of an event, or when a writer makes
  // ReadFromArchive refuse. Later reads reuse the reader and go straight to its mapping read.
  if (writer_ != nullptr || reader_ == nullptr) {
    int rc = ReadFromArchive(map);
    if (rc == QEL_OK) rc = SetLogFilePtr(file);
    if (rc == QEL_OK) rc = SetComputerNumber(number);
    if (rc == QEL_OK) *read = PresentReader();
    return rc;
  }
  // As ReadFromArchive: the reader serves again as a new one would.
  reader_->SetLogFilePtr(nullptr);
  reader_->SetComputerNumber(0);
  const int rc = reader_->ReadFromMapping(map);
  // Leaves before the file and number are set, so after a failed read the reader keeps the null
  // file and number 0 given above, not those of the previous record.
  if (rc != QEL_OK) return rc;
  reader_->SetLogFilePtr(file);
  reader_->SetComputerNumber(number);
  // The read counts as successful even if the bytes are not present; *read then stays null and the
  // caller has to use the getters.
  if (reader_->IsEventInMemory()) *read = reader_.get();
  return QEL_OK;
}

const CLogEventStorageRead* CLogEventStorage::PresentReader() const {
  // Asks the reader directly instead of the storage's IsEventInMemory, so presence is tested even
  // while the check flag is clear.
  if (writer_ != nullptr || reader_ == nullptr || !reader_->IsEventInMemory()) return nullptr;
  return reader_.get();
}

int CLogEventStorage::ReadFromArchive(CArchiveFile* archive) {
  if (writer_ != nullptr) return QEL_ERR_NOT_SUPPORTED;
  if (reader_ == nullptr) {
    // The new reader stays even if the read below fails. The event is then in the reader state,
    // where setters are refused until Clear, though another read may be tried.
    reader_.reset(new (std::nothrow) CLogEventStorageRead());
    if (reader_ == nullptr) return QEL_ERR_NO_MEMORY;
  } else {
    // The present reader serves again, as a new one would: its read forgets
    // the previous record first, and it has no log file and computer number
    // 0 until the caller sets them.
    reader_->SetLogFilePtr(nullptr);
    reader_->SetComputerNumber(0);
  }
  return reader_->ReadFromArchive(archive);
}
