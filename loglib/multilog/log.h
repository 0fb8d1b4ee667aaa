// CLog: a multi-file log, one main log file together with the agent log files
// that its insert events (type 38) name, read and navigated as one event tree.
//
// Open scans the main log once. Every insert event becomes an entry of the
// agent log file table (CAgentLogFileInformation), in main-log order; the
// entries that name the same file (names compared without regard to letter
// case) share one CLogFile, opened in mode 2 (QEL_LOG_FILE_READ_MAPPED) and
// owned by the first of them. An agent log file holds several logical log
// files back to back (the merge tool's output); an entry's start offset
// ("_QEL5") names the one it inserts, and the shared CLogFile is moved from
// one to the other with its logical start offset. The agent log file of a
// bare name lives at <main log directory>"agentlogfiles\"<name> (one literal
// backslash, as stored main logs expect); a name holding "/" or "\" is a
// path relative to the main log's directory.
//
// A main log holding an event of type 5 puts the CLog in multi-file mode: the
// navigation (log_navigation.cpp) then crosses the junctions, entering a
// logical log file where a step reaches its insert event, and returning to
// the insert event where a step runs off the logical log file's edge.
// Without type 5 the main log is read as a single log file.
//
// Safety rules of this implementation, beyond the bare junction:
//  - an insert event is entered only when it was read from the main log file;
//    one read from an agent log file (a file inserting itself, an insert
//    event inside an agent log) is an ordinary event, so no walk re-enters a
//    logical log file from within itself;
//  - each junction returns through the entry it entered through, also when
//    several entries name the same file at the same start offset;
//  - skipping filtered events is a loop, bounded by the number of records
//    the log's files can hold: a filter hiding a million events costs no
//    stack, and damaged links that lead round in a circle end with QEL_ERR_DAMAGED_RECORD;
//  - an entry whose start offset lies outside its agent log file (QEL_ERR_PAST_END) or not
//    at a log start record (QEL_ERR_NOT_LOG_START), a name that the entry cannot hold whole
//    (more than 255 characters) or an agent log file path longer than
//    kAgentLogFilePathSize - 1 characters (QEL_ERR_OPEN_FAILED) makes Open fail.
//
// Every operation returns a result code (loglib/util/result_codes.h), 0 for
// success; values go back through pointer arguments.
#ifndef FIXLOG_LOGLIB_MULTILOG_LOG_H_
#define FIXLOG_LOGLIB_MULTILOG_LOG_H_

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CAgentLogFileInformation;
class CBlobConvert;
class CLogEvent;
class CLogEventSearchCriteria;
class CLogFile;

// How the main log file is opened: 0 through a stream, any other value
// memory-mapped (QEL_LOG_FILE_READ_MAPPED).
enum QEL_LOG_MODE : int {
  QEL_LOG_READ_STREAM = 0,
  QEL_LOG_READ_MAPPED = 1,
};

// The buffer an agent log file path is composed in, and the one "_QEL4" and
// "_QEL5" are read into and identifiers are compared through.
constexpr int kAgentLogFilePathSize = 1032;
constexpr int kAgentNameBufferSize = 1024;

// The relative folder of agent log files named by a bare name.
constexpr const char* kAgentLogFilesFolder = "agentlogfiles\\";

class CLog {
 public:
  // All members zero or null; totals 0.
  CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;
  // Releases the main log file, every entry and the table, the BLOB
  // converter.
  ~CLog();

  // --- Open and close (log.cpp) -----------------------------------------------

  // Opens the multi-file log from its main log's path. QEL_ERR_LOG_ALREADY_OPEN when open; 1 for
  // a null path or a main log holding an event of type 0; the main log's
  // open code; the code of a read other than QEL_ERR_NO_MORE_EVENTS; the code of an entry
  // (an agent log file that does not open, see the safety rules above).
  // The totals start from 0 at every Open. On failure the CLog stays
  // closed with an empty table.
  long Open(const char* path, QEL_LOG_MODE mode);
  // QEL_ERR_NO_LOG_OPEN when not open; else closes and releases the files and the table, 0.
  // The totals, the filter and the BLOB converter remain.
  long Close();
  bool IsOpen() const { return open_; }
  bool IsMultiFileMode() const { return multi_file_mode_; }

  // --- Totals: always 0, also when not open --------------------------------------

  long GetTotalLogSize(long* size);
  long GetTotalUsers(long* users);
  long GetTotalComputers(long* computers);
  long GetNumberOfTestCases(long* testCases);

  // --- The table -------------------------------------------------------------------

  int GetAgentLogFileCount() const { return count_; }
  int GetAgentLogFileCapacity() const { return capacity_; }
  // Entry i in main-log order (0 <= i < count), or null.
  CAgentLogFileInformation* GetAgentLogFileInformation(int index);
  CLogFile* GetMainLogFile() { return main_log_file_.get(); }

  // The first entry whose "_QEL4" equals name without regard to letter case:
  // its log file, whose VT data offset field gets the entry's. QEL_ERR_NO_AGENT_ENTRY without.
  long GetAgentLogFile(const char* name, CLogFile*& logFile);
  // The first entry whose insert event's unique identifier equals id without
  // regard to letter case: its log file and start offset, and the file's VT
  // data offset field as above. QEL_ERR_NO_AGENT_ENTRY without (also for an id of
  // kAgentNameBufferSize characters or more, which no identifier reaches).
  long GetAgentLogFile(const char* id, CLogFile*& logFile, long* startOffset);
  // The log file of the event with that unique identifier: the first entry
  // whose "_QEL4" base name (after its last "/" or "\") equals the
  // identifier's name part (its first run of characters other than "-")
  // without regard to letter case; the main log file when none matches. 1
  // for a null identifier or one longer than kAgentNameBufferSize.
  long GetAgentLogFileFromEvent(const char* id, CLogFile*& logFile);
  // The insert event of the logical log file the given log file is set to:
  // the entry entered last through that file when its start offset is the
  // file's current one, else the first entry of the file at that offset.
  // QEL_ERR_NO_INSERT_EVENT without.
  long GetInsertAgentLogFileEvent(CLogFile* logFile, CLogEvent*& insertEvent);
  // The VT data offset valid at an offset of a log file: the last entry of
  // that file (in table order, before the first one starting beyond offset)
  // whose start offset is <= offset. 1 without.
  long GetVTDataOffset(long offset, CLogFile* logFile, long* vtDataOffset);
  // An insert event read from the main log file is replaced by the first
  // event of its logical log file (the agent log file is set to the entry's
  // start offset); any other event is left unchanged with 0. QEL_ERR_NO_AGENT_ENTRY for an
  // insert event without entry; the codes of the steps.
  long UpdateIfInsertAgentLogFileEvent(CLogEvent* event);
  // Grows the table to the given number of slots (never below the count).
  // QEL_ERR_NO_MEMORY when the array cannot be allocated.
  long ResizeAgentLogFileArray(int capacity);

  // --- Navigation (log_navigation.cpp) -----------------------------------------

  // All operations: QEL_ERR_NO_LOG_OPEN when not open; the output event may be the current
  // event itself. In single-file mode each asks the main log file; in
  // multi-file mode the current event's own log file, crossing junctions.
  long GetFirstLogEvent(CLogEvent* event);
  long GetFirstRootLogEvent(CLogEvent* event);
  // QEL_ERR_PAST_LOG_END after the last event of the whole log (QEL_ERR_NO_MORE_EVENTS when the
  // main log ends with an insert event).
  long GetNextLogEvent(CLogEvent* current, CLogEvent* next);
  long GetPrevSiblingLogEvent(CLogEvent* current, CLogEvent* sibling);
  long GetNextSiblingLogEvent(CLogEvent* current, CLogEvent* sibling);
  long GetFirstChildLogEvent(CLogEvent* current, CLogEvent* child);
  long GetLastChildLogEvent(CLogEvent* current, CLogEvent* child);
  long GetParentLogEvent(CLogEvent* current, CLogEvent* parent);
  // True also for an insert event (multi-file mode); 0 whatever the log
  // file reports in single-file mode.
  long GetHasChildren(CLogEvent* current, bool* hasChildren);
  long GetConfigLogEvent(CLogEvent* current, CLogEvent* config);
  long GetLogEventByID(const char* id, CLogEvent* event);
  // The main log file's position and offset; QEL_ERR_NO_LOG_OPEN without a main log file.
  long GetCurrentPosition(long* position);
  long GetCurrentOffset(long* offset);
  // The event's own BLOB start and size, whatever the state of the CLog.
  long GetBLOBPtr(CLogEvent* event, char** blob);
  long GetBLOBSize(CLogEvent* event, short* size);

  // --- Filter and search (log_search.cpp) --------------------------------------

  // The filter (borrowed; null: none) hides from the stepping operations
  // every event matching at least one of its non-empty groups. 0 always.
  long SetFilter(CLogEventSearchCriteria* filter);
  CLogEventSearchCriteria* GetFilter() const { return filter_; }
  // Whether navigation passes over event: compared in a never-opened
  // CLogFile (no BLOB view, no configuration event); an event that cannot
  // be compared counts as filtered.
  bool IsEventFiltered(CLogEvent* event);
  // The next event after current matching criteria (no group set, or every
  // set group matched), configuration events passed over. Single-file mode:
  // the main log file's search, its QEL_ERR_NO_MORE_EVENTS as QEL_ERR_PAST_LOG_END. Multi-file
  // mode: walks with GetNextLogEvent (junctions crossed, filtered events passed over).
  // QEL_ERR_NO_LOG_OPEN when not open.
  long FindNextEvent(CLogEvent* current, CLogEvent* found, CLogEventSearchCriteria* criteria);

 private:
  enum class Step { kNext, kPrevSibling, kNextSibling, kFirstChild, kLastChild, kParent, kConfig };

  // Open's part for one insert event (the entry takes the event on success;
  // on failure the caller still owns it).
  long HandleInsertEvent(CLogEvent* insert);
  // Checks that the entry's start offset is inside its file at a log start
  // record, leaving the file's logical start at 0.
  long CheckStartOffset(CLogFile* file, long start);
  void ReleaseTable();
  // The entry owning the insert event with that identifier, or -1.
  int FindEntryById(const char* id);
  // Open's record of the insert event of entry `index` at `location`, and
  // the look-up of the first entry recorded at a location (-1 without).
  // QEL_ERR_NO_MEMORY when it cannot be kept.
  long KeepEntryLocation(long location, int index);
  void SortEntryLocations();
  int EntryAtLocation(long location);
  // Open's look-up of an agent log file already opened under `name`, case
  // ignored as GetAgentLogFile ignores it (strcasecmp): through the names
  // kept by KeepOpenedFile, so that Open is linear in the entries. The
  // locale cannot change during one Open, so folding each name with the
  // locale's tolower finds exactly the entry the table's scan finds.
  bool FindOpenedFile(const char* name, CLogFile*& file);
  void KeepOpenedFile(const char* name, int index);
  static std::string FoldedName(const char* name);

  // Navigation helpers (log_navigation.cpp).
  long StepInFile(Step step, CLogFile* file, CLogEvent* current, CLogEvent* output);
  // A step's code in the main log file as the whole log's: the end of the
  // main log after a next step is QEL_ERR_PAST_LOG_END.
  static long MainLogStepEnd(Step step, long rc);
  // A step's arrival at output (multi-file mode): an insert event reached
  // other than as a parent is replaced by the first event of its logical
  // log file.
  long Arrive(Step step, CLogEvent* output);
  long MultiFileStep(Step step, CLogEvent* current, CLogEvent* output);
  long SingleFileStep(Step step, CLogEvent* current, CLogEvent* output);
  long Navigate(Step step, CLogEvent* current, CLogEvent* output);
  // One navigation step without the skipping of filtered events.
  long NavigateOnce(Step step, CLogEvent* current, CLogEvent* output);
  // Passes over filtered events from output with the step's re-step.
  long SkipFiltered(Step step, long rc, CLogEvent* output);

  bool open_ = false;
  bool multi_file_mode_ = false;
  std::unique_ptr<CLogFile> main_log_file_;
  // The agent log file entries, count_ of capacity_ slots in use.
  std::unique_ptr<std::unique_ptr<CAgentLogFileInformation>[]> table_;
  int capacity_ = 0;
  int count_ = 0;
  long total_users_ = 0;
  long total_computers_ = 0;
  long total_log_size_ = 0;
  long number_of_test_cases_ = 0;
  CLogEventSearchCriteria* filter_ = nullptr;  // borrowed
  std::string directory_prefix_;
  std::unique_ptr<CBlobConvert> blob_convert_;

  // The entry each shared agent log file was last entered through.
  std::map<CLogFile*, int> entered_through_;
  // The entry of each insert event, by its record's begin location in the
  // main log file: the junction finds it without comparing identifiers.
  // Sorted by location (the first entry first among equal ones); Open reads
  // the main log forwards, so it is mostly made in order, and a walk asks
  // for the locations in order: the look-up tries the place after the last
  // one found before it searches, and reads the table as it lies in memory.
  struct EntryLocation {
    long location;
    int index;
  };
  std::vector<EntryLocation> entry_at_;
  bool entry_at_ascending_ = true;  // strictly: no location twice
  std::size_t entry_at_next_ = 0;   // the place after the last one found
  // The first entry of each agent log file name, folded (FindOpenedFile);
  // by_name_failed_: a name could not be kept, the table is scanned.
  std::unordered_map<std::string, int> entry_by_name_;
  bool by_name_failed_ = false;
  // Bound of the re-steps of one operation: the records the log's files can
  // hold, each visited once per entry.
  unsigned long long step_budget_ = 0;
};

#endif  // FIXLOG_LOGLIB_MULTILOG_LOG_H_
