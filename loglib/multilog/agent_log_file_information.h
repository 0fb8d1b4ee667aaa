// CAgentLogFileInformation: one entry of a multi-file log's agent log file
// table (CLog), made for one insert event (type 38) of the main log.
//
// The insert event's specific properties (decimal texts read as atol reads
// them; the value when the property is absent):
//   "_QEL4"   agent log file name, a bare name or a path  (empty text)
//   "_QEL5"   start offset of the inserted logical log    (0; CLog reads it)
//   "_QEL1"   size in bytes of the inserted log           (-1)
//   "_QEL3"   number of users                             (-1)
//   "_QEL2"   number of computers                         (-1)
//   "_QEL84"  number of the computer that wrote the log   (-1)
//   "_QEL85"  number of test cases                        (0)
//
// Ownership: the entry owns its insert event always, and its log file
// exactly when the log file open flag is true; every other entry naming the
// same file refers to the owner's object.
#ifndef FIXLOG_LOGLIB_MULTILOG_AGENT_LOG_FILE_INFORMATION_H_
#define FIXLOG_LOGLIB_MULTILOG_AGENT_LOG_FILE_INFORMATION_H_

class CLogEvent;
class CLogFile;

// The entry's getters read property values into buffers of this size: at
// most kAgentPropertyBufferSize - 1 characters of a value are used.
constexpr int kAgentPropertyBufferSize = 256;

class CAgentLogFileInformation {
 public:
  // Stores both pointers (the entry takes the insert event); start offset 0,
  // log file open false, VT data offset 0.
  CAgentLogFileInformation(CLogFile* logFile, CLogEvent* insertEvent);
  CAgentLogFileInformation(const CAgentLogFileInformation&) = delete;
  CAgentLogFileInformation& operator=(const CAgentLogFileInformation&) = delete;
  // When the log file open flag is set: closes and destroys the log file.
  // Destroys the insert event.
  virtual ~CAgentLogFileInformation();

  CLogFile* GetLogFile() { return log_file_; }
  CLogEvent* GetLogEvent() { return insert_event_; }
  long GetLogFileStartOffset() const { return start_offset_; }
  void SetLogFileStartOffset(long offset) { start_offset_ = offset; }
  bool GetLogFileOpen() const { return log_file_open_; }
  void SetLogFileOpen(bool open) { log_file_open_ = open; }
  long GetVTDataOffset() const { return vt_data_offset_; }
  void SetVTDataOffset(long offset) { vt_data_offset_ = offset; }

  // The insert event's properties, or their defaults.
  long GetFileSize();
  long GetTotalUsers();
  long GetTotalComputers();
  long GetComputerNumber();
  long GetNumberOfTestCases();
  // Writes the empty text, then the "_QEL4" value when it exists, cut to
  // kAgentPropertyBufferSize - 1 characters; name must hold
  // kAgentPropertyBufferSize bytes.
  void GetFileName(char* name);

  // Closes the log file (CLogFile::Close) and clears the log file open flag;
  // the object stays. Returns Close's code, 0 without a log file.
  int Close();

 private:
  long NumberProperty(const char* name, long absent);

  CLogFile* log_file_;
  CLogEvent* insert_event_;
  long start_offset_ = 0;
  bool log_file_open_ = false;
  long vt_data_offset_ = 0;
};

#endif  // FIXLOG_LOGLIB_MULTILOG_AGENT_LOG_FILE_INFORMATION_H_
