// CLog: Open, Close, the agent log file table, its totals and look-ups.
#include "loglib/multilog/log.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/agent_log_file_information.h"
#include "loglib/multilog/decimal_property.h"
#include "loglib/util/result_codes.h"

namespace {

// The table's next capacity when it is full: 10, 20, ... 100, 200, ...
// 1,000, 2,000, ...
int NextCapacity(int capacity) {
  if (capacity < 100) return capacity + 10;
  if (capacity < 1000) return capacity + 100;
  return capacity + 1000;
}

// The text after the last "/" or "\" of a name.
const char* BaseName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

bool HasSeparator(const char* name) { return std::strpbrk(name, "/\\") != nullptr; }

// Reads a property into a buffer of kAgentNameBufferSize bytes; absent gives
// the empty text. 0, the code of a record that cannot be read, or -1 when the
// value does not fit whole.
int ReadNameProperty(CLogEvent* event, const char* name, char (&value)[kAgentNameBufferSize + 1]) {
  const int rc = event->GetEventSpecificPropertyValue(name, value, sizeof value);
  if (rc == QEL_ERR_NO_SUCH_PROPERTY) {
    value[0] = '\0';
    return QEL_OK;
  }
  if (rc != QEL_OK) return rc;
  return std::strlen(value) < static_cast<std::size_t>(kAgentNameBufferSize) ? QEL_OK : -1;
}

}  // namespace

CLog::CLog() = default;

CLog::~CLog() {
  ReleaseTable();
  if (main_log_file_) main_log_file_->Close();
}

// --- Open and close ------------------------------------------------------------

long CLog::Open(const char* path, QEL_LOG_MODE mode) {
  if (open_) return QEL_ERR_LOG_ALREADY_OPEN;
  if (path == nullptr) return QEL_ERR_NULL_ARGUMENT;
  // A CLog opened again reports the totals of this log only.
  total_users_ = 0;
  total_computers_ = 0;
  total_log_size_ = 0;
  number_of_test_cases_ = 0;
  multi_file_mode_ = false;
  entered_through_.clear();
  entry_at_.clear();
  entry_at_ascending_ = true;
  entry_at_next_ = 0;

  const char* last_slash = std::strrchr(path, '/');
  directory_prefix_.assign(path, last_slash == nullptr ? 0 : last_slash - path + 1);

  if (main_log_file_) main_log_file_->Close();
  main_log_file_.reset(new (std::nothrow) CLogFile());
  if (!main_log_file_) return QEL_ERR_NO_MEMORY;
  struct stat st;
  if (::stat(path, &st) == 0) total_log_size_ += static_cast<long>(st.st_size);
  long rc = main_log_file_->Open(
      path, mode != QEL_LOG_READ_STREAM ? QEL_LOG_FILE_READ_MAPPED : QEL_LOG_FILE_READ_STREAM);
  if (rc != QEL_OK) {
    directory_prefix_.clear();
    return rc;
  }
  if (!blob_convert_) blob_convert_.reset(new (std::nothrow) CBlobConvert());
  main_log_file_->SetLogFilePath(directory_prefix_.c_str());
  main_log_file_->SetBLOBConvert(blob_convert_.get());

  rc = ResizeAgentLogFileArray(10);
  std::unique_ptr<CLogEvent> event(new (std::nothrow) CLogEvent());
  if (rc == QEL_OK && !event) rc = QEL_ERR_NO_MEMORY;
  if (rc == QEL_OK) rc = main_log_file_->GetFirstLogEvent(event.get());
  while (rc == QEL_OK) {
    QEL_LOG_EVENT_TYPE type;
    rc = event->GetEventType(&type);
    if (rc != QEL_OK) break;
    CLogEvent* previous = event.get();  // stays valid: an entry may take it
    if (type == QEL_TYPE_INSERT_LOG) {
      rc = HandleInsertEvent(event.get());
      if (rc != QEL_OK) break;
      event.release();  // the new entry owns it
      event.reset(new (std::nothrow) CLogEvent());
      if (!event) {
        rc = QEL_ERR_NO_MEMORY;
        break;
      }
    } else if (type == QEL_TYPE_TEST_START) {
      multi_file_mode_ = true;
    } else if (type == QEL_TYPE_END_OF_LOG) {
      rc = QEL_ERR_NULL_ARGUMENT;
      break;
    }
    rc = main_log_file_->GetNextLogEvent(previous, event.get());
  }
  if (rc != QEL_ERR_NO_MORE_EVENTS) {
    ReleaseTable();
    directory_prefix_.clear();
    multi_file_mode_ = false;
    main_log_file_->Close();
    return rc;
  }
  SortEntryLocations();

  // Every record of every file, once per entry that may enter it: a bound
  // that no honest walk reaches.
  long size = 0;
  step_budget_ = 2 + static_cast<unsigned long long>(count_);
  if (main_log_file_->GetLogFileSize(&size) == QEL_OK && size > 0) step_budget_ += size;
  for (int i = 0; i < count_; ++i) {
    if (table_[i]->GetLogFile()->GetLogFileSize(&size) == QEL_OK && size > 0) step_budget_ += size;
  }
  open_ = true;
  return QEL_OK;
}

long CLog::HandleInsertEvent(CLogEvent* insert) {
  char name[kAgentNameBufferSize + 1];
  char offset_text[kAgentNameBufferSize + 1];
  // A name the entry cannot hand back whole would be compared cut, and so
  // could be taken for another file's name.
  int read = ReadNameProperty(insert, "_QEL4", name);
  if (read > 0) return read;
  if (read < 0 || std::strlen(name) >= static_cast<std::size_t>(kAgentPropertyBufferSize)) {
    return QEL_ERR_OPEN_FAILED;
  }
  read = ReadNameProperty(insert, "_QEL5", offset_text);
  if (read > 0) return read;
  if (read < 0) return QEL_ERR_PAST_END;
  const long start = multilog::DecimalValue(offset_text);

  std::string path = directory_prefix_;
  if (!HasSeparator(name)) path += kAgentLogFilesFolder;
  path += name;
  if (path.size() >= static_cast<std::size_t>(kAgentLogFilePathSize)) return QEL_ERR_OPEN_FAILED;

  if (count_ == capacity_) {
    const long rc = ResizeAgentLogFileArray(NextCapacity(capacity_));
    if (rc != QEL_OK) return rc;
  }
  // Kept first: a failure below fails the Open, which empties the table.
  long location = 0;
  if (insert->GetRecordBeginLocationInArchive(&location) == QEL_OK) {
    const long rc = KeepEntryLocation(location, count_);
    if (rc != QEL_OK) return rc;
  }

  CLogFile* file = nullptr;
  const bool shared = FindOpenedFile(name, file);
  if (!shared) {
    file = new (std::nothrow) CLogFile();
    if (file == nullptr) return QEL_ERR_NO_MEMORY;
    const int rc = file->Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED, 0);
    if (rc != QEL_OK) {
      delete file;
      return rc;
    }
    file->SetLogFilePath(directory_prefix_.c_str());
    file->SetBLOBConvert(blob_convert_.get());
  }
  long rc = CheckStartOffset(file, start);
  if (rc == QEL_OK && file->SetFileStartOffset(0) != QEL_OK) rc = QEL_ERR_PAST_END;
  if (rc != QEL_OK) {
    if (!shared) {
      file->Close();
      delete file;
    }
    return rc;
  }

  auto* entry = new (std::nothrow) CAgentLogFileInformation(file, insert);
  if (entry == nullptr) {
    if (!shared) {
      file->Close();
      delete file;
    }
    return QEL_ERR_NO_MEMORY;
  }
  entry->SetLogFileStartOffset(start);
  entry->SetLogFileOpen(!shared);
  long vt_data_offset = 0;
  if (file->GetVTDataOffset(start, &vt_data_offset) == QEL_OK) {
    entry->SetVTDataOffset(vt_data_offset);
  }

  total_users_ += entry->GetTotalUsers();
  const long computer = entry->GetComputerNumber();
  if (computer > total_computers_) total_computers_ = computer;
  file->SetComputerNumber(static_cast<int>(computer));
  total_log_size_ += entry->GetFileSize();
  number_of_test_cases_ = entry->GetNumberOfTestCases();

  KeepOpenedFile(name, count_);
  table_[count_++].reset(entry);
  return QEL_OK;
}

long CLog::KeepEntryLocation(long location, int index) {
  try {
    entry_at_.push_back({location, index});
  } catch (const std::bad_alloc&) {
    return QEL_ERR_NO_MEMORY;
  }
  const std::size_t n = entry_at_.size();
  if (n > 1 && entry_at_[n - 2].location >= location) entry_at_ascending_ = false;
  return QEL_OK;
}

void CLog::SortEntryLocations() {
  if (entry_at_ascending_) return;
  // Stable: among entries at one location the first stays first.
  std::stable_sort(
      entry_at_.begin(), entry_at_.end(),
      [](const EntryLocation& a, const EntryLocation& b) { return a.location < b.location; });
}

int CLog::EntryAtLocation(long location) {
  const std::size_t n = entry_at_.size();
  std::size_t at = entry_at_next_;
  // Where no location repeats, the place after the last one found is the
  // walk's next entry; else the first place holding the location.
  if (!entry_at_ascending_ || at >= n || entry_at_[at].location != location) {
    at = static_cast<std::size_t>(
        std::lower_bound(entry_at_.begin(), entry_at_.end(), location,
                         [](const EntryLocation& e, long l) { return e.location < l; }) -
        entry_at_.begin());
    if (at >= n || entry_at_[at].location != location) return -1;
  }
  entry_at_next_ = at + 1;
  return entry_at_[at].index;
}

std::string CLog::FoldedName(const char* name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

bool CLog::FindOpenedFile(const char* name, CLogFile*& file) {
  if (!by_name_failed_) {
    try {
      const auto found = entry_by_name_.find(FoldedName(name));
      if (found == entry_by_name_.end()) return false;
      file = table_[found->second]->GetLogFile();
      file->vt_data_offset = table_[found->second]->GetVTDataOffset();
      return true;
    } catch (const std::bad_alloc&) {
      entry_by_name_.clear();
      by_name_failed_ = true;
    }
  }
  return GetAgentLogFile(name, file) == QEL_OK;
}

void CLog::KeepOpenedFile(const char* name, int index) {
  try {
    entry_by_name_.emplace(FoldedName(name), index);  // the first entry of a name stays
  } catch (const std::bad_alloc&) {
    // Not kept: the name's file would be opened again, so the look-ups of
    // this Open go back to the table.
    entry_by_name_.clear();
    by_name_failed_ = true;
  }
}

long CLog::CheckStartOffset(CLogFile* file, long start) {
  if (file->SetFileStartOffset(start) != QEL_OK) return QEL_ERR_PAST_END;
  CLogEvent start_record;
  QEL_LOG_EVENT_TYPE type;
  if (file->GetStartEvent(&start_record) != QEL_OK || start_record.GetEventType(&type) != QEL_OK ||
      type != QEL_TYPE_LOG_START) {
    return QEL_ERR_NOT_LOG_START;
  }
  return QEL_OK;
}

long CLog::Close() {
  if (!open_) return QEL_ERR_NO_LOG_OPEN;
  open_ = false;
  directory_prefix_.clear();
  // The entries' insert events may point into the main log's mapping: they
  // go first.
  ReleaseTable();
  main_log_file_->Close();
  main_log_file_.reset();
  multi_file_mode_ = false;
  return QEL_OK;
}

void CLog::ReleaseTable() {
  // In table order: an entry that opened a file goes before those sharing it.
  for (int i = 0; i < count_; ++i) table_[i].reset();
  table_.reset();
  count_ = 0;
  capacity_ = 0;
  entered_through_.clear();
  entry_at_.clear();
  entry_at_ascending_ = true;
  entry_at_next_ = 0;
  entry_by_name_.clear();
  by_name_failed_ = false;
}

long CLog::ResizeAgentLogFileArray(int capacity) {
  if (capacity < count_) return QEL_ERR_NOT_SUPPORTED;
  std::unique_ptr<std::unique_ptr<CAgentLogFileInformation>[]> table(
      new (std::nothrow) std::unique_ptr<CAgentLogFileInformation>[capacity > 0 ? capacity : 1]);
  if (table == nullptr) return QEL_ERR_NO_MEMORY;
  for (int i = 0; i < count_; ++i) table[i] = std::move(table_[i]);
  table_ = std::move(table);
  capacity_ = capacity;
  return QEL_OK;
}

// --- Totals ------------------------------------------------------------------------

long CLog::GetTotalLogSize(long* size) {
  if (size != nullptr) *size = total_log_size_;
  return QEL_OK;
}

long CLog::GetTotalUsers(long* users) {
  if (users != nullptr) *users = total_users_;
  return QEL_OK;
}

long CLog::GetTotalComputers(long* computers) {
  if (computers != nullptr) *computers = total_computers_;
  return QEL_OK;
}

long CLog::GetNumberOfTestCases(long* testCases) {
  if (testCases != nullptr) *testCases = number_of_test_cases_;
  return QEL_OK;
}

// --- Look-ups ------------------------------------------------------------------------

CAgentLogFileInformation* CLog::GetAgentLogFileInformation(int index) {
  return index >= 0 && index < count_ ? table_[index].get() : nullptr;
}

long CLog::GetAgentLogFile(const char* name, CLogFile*& logFile) {
  if (name == nullptr) return QEL_ERR_NO_AGENT_ENTRY;
  char entry_name[kAgentPropertyBufferSize];
  for (int i = 0; i < count_; ++i) {
    table_[i]->GetFileName(entry_name);
    if (strcasecmp(entry_name, name) == 0) {
      logFile = table_[i]->GetLogFile();
      logFile->vt_data_offset = table_[i]->GetVTDataOffset();
      return QEL_OK;
    }
  }
  return QEL_ERR_NO_AGENT_ENTRY;
}

int CLog::FindEntryById(const char* id) {
  if (id == nullptr || std::strlen(id) >= static_cast<std::size_t>(kAgentNameBufferSize)) return -1;
  char entry_id[kAgentNameBufferSize];
  for (int i = 0; i < count_; ++i) {
    CLogEvent* insert = table_[i]->GetLogEvent();
    if (insert == nullptr) continue;
    insert->GetUniqueID(entry_id, sizeof entry_id);
    if (strcasecmp(entry_id, id) == 0) return i;
  }
  return -1;
}

long CLog::GetAgentLogFile(const char* id, CLogFile*& logFile, long* startOffset) {
  const int i = FindEntryById(id);
  if (i < 0) return QEL_ERR_NO_AGENT_ENTRY;
  logFile = table_[i]->GetLogFile();
  if (startOffset != nullptr) *startOffset = table_[i]->GetLogFileStartOffset();
  logFile->vt_data_offset = table_[i]->GetVTDataOffset();
  return QEL_OK;
}

long CLog::GetAgentLogFileFromEvent(const char* id, CLogFile*& logFile) {
  if (id == nullptr || std::strlen(id) > static_cast<std::size_t>(kAgentNameBufferSize)) {
    return QEL_ERR_NULL_ARGUMENT;
  }
  while (*id == '-') ++id;
  const std::size_t name_length = std::strcspn(id, "-");
  logFile = main_log_file_.get();
  if (name_length == 0) return QEL_OK;
  char entry_name[kAgentPropertyBufferSize];
  for (int i = 0; i < count_; ++i) {
    table_[i]->GetFileName(entry_name);
    const char* base = BaseName(entry_name);
    if (std::strlen(base) == name_length && strncasecmp(base, id, name_length) == 0) {
      logFile = table_[i]->GetLogFile();
      logFile->vt_data_offset = table_[i]->GetVTDataOffset();
      return QEL_OK;
    }
  }
  return QEL_OK;
}

long CLog::GetInsertAgentLogFileEvent(CLogFile* logFile, CLogEvent*& insertEvent) {
  long start = 0;
  if (logFile == nullptr || logFile->GetFileStartOffset(&start) != QEL_OK) {
    return QEL_ERR_NO_INSERT_EVENT;
  }
  const auto entered = entered_through_.find(logFile);
  if (entered != entered_through_.end()) {
    CAgentLogFileInformation* entry = GetAgentLogFileInformation(entered->second);
    if (entry != nullptr && entry->GetLogFile() == logFile &&
        entry->GetLogFileStartOffset() == start) {
      insertEvent = entry->GetLogEvent();
      return QEL_OK;
    }
  }
  for (int i = 0; i < count_; ++i) {
    if (table_[i]->GetLogFile() == logFile && table_[i]->GetLogFileStartOffset() == start) {
      insertEvent = table_[i]->GetLogEvent();
      return QEL_OK;
    }
  }
  return QEL_ERR_NO_INSERT_EVENT;
}

long CLog::GetVTDataOffset(long offset, CLogFile* logFile, long* vtDataOffset) {
  CAgentLogFileInformation* kept = nullptr;
  for (int i = 0; i < count_; ++i) {
    if (table_[i]->GetLogFile() != logFile) continue;
    if (table_[i]->GetLogFileStartOffset() > offset) break;
    kept = table_[i].get();
  }
  if (kept == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (vtDataOffset != nullptr) *vtDataOffset = kept->GetVTDataOffset();
  return QEL_OK;
}

namespace {

// Whether the insert event of `entry` has the unique identifier `id`.
bool InsertEventHasId(CAgentLogFileInformation* entry, const char* id) {
  CLogEvent* insert = entry->GetLogEvent();
  if (insert == nullptr) return false;
  char entry_id[kAgentNameBufferSize];
  insert->GetUniqueID(entry_id, sizeof entry_id);
  return strcasecmp(entry_id, id) == 0;
}

}  // namespace

long CLog::UpdateIfInsertAgentLogFileEvent(CLogEvent* event) {
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  QEL_LOG_EVENT_TYPE type;
  long rc = event->GetEventType(&type);
  if (rc != QEL_OK) return rc;
  if (type != QEL_TYPE_INSERT_LOG) return QEL_OK;
  CLogFile* file = nullptr;
  rc = event->GetLogFilePtr(file);
  if (rc != QEL_OK) return rc;
  // The entry is the one whose insert event has this event's unique
  // identifier. Entries hold insert events of the main log: an event of
  // another file has none, even when that file is the main log opened again
  // as an agent log, whose events carry the main log's identifiers (taking
  // it would lead the walk back into the file it is in, for ever). An event
  // of the main log is found by its place first, taken when the identifiers
  // agree.
  if (file != main_log_file_.get()) return QEL_ERR_NO_AGENT_ENTRY;
  char id[kAgentNameBufferSize];
  event->GetUniqueID(id, sizeof id);
  int i = -1;
  long location = 0;
  if (event->GetRecordBeginLocationInArchive(&location) == QEL_OK) {
    const int at = EntryAtLocation(location);
    if (at >= 0 && InsertEventHasId(table_[at].get(), id)) i = at;
  }
  if (i < 0) i = FindEntryById(id);
  if (i < 0) return QEL_ERR_NO_AGENT_ENTRY;
  CAgentLogFileInformation* entry = table_[i].get();
  CLogFile* agent = entry->GetLogFile();
  agent->vt_data_offset = entry->GetVTDataOffset();
  event->ClearStorage();
  rc = agent->SetFileStartOffset(entry->GetLogFileStartOffset());
  if (rc != QEL_OK) return rc;
  entered_through_[agent] = i;
  return agent->GetFirstLogEvent(event);
}
