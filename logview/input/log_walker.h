// LogWalker: reads the events of any input (input_kind.h) in file order
// through the library and hands them to a visitor, one logical log after the
// other: the user log; each logical log of an agent log; each user of each
// agent of an agent directory at its start offset; the events of a
// multi-file test as CLog presents them.
//
// The walker knows where each event sits in the event tree from the roles of
// the event types, as the log writer built the tree: a begin event (3, 5, 7,
// 12, 14, 50) opens a level and is the parent of what follows, an end event
// (4, 6, 8, 9, 13, 15, 51) is the last child of its level and closes it, a
// finish event (32) closes every level but the outermost. (`verify` checks
// that the records' links say the same.)
//
// A filter (event_filter.h) hides events from the visitor; hidden events
// still take their place in the tree.
#ifndef FIXLOG_LOGVIEW_LOG_WALKER_H_
#define FIXLOG_LOGVIEW_LOG_WALKER_H_

#include <memory>
#include <string>
#include <vector>

#include "loglib/event/record_fields.h"
#include "loglib/util/coding.h"
#include "logview/input/input_kind.h"

class CBlobConvert;
class CLogEvent;
class CLogFile;

namespace logview {

class EventFilter;
class Progress;
struct FieldWalkEnd;

// One logical log being read.
struct LogUnit {
  int host = -1;          // agent host number; -1 when not known
  std::string user;       // "u001": the index name, or the file's name
  std::string file;       // the path read
  long start = 0;         // logical start offset in that file
  std::string data_path;  // the data file holding the commands' data ("" none)
  // Multi-file test: the insert event that inserted this log ("" for the
  // main log itself).
  std::string insert_id;
  // Added to a command's data offset to find its bytes in data_path: the
  // user start record's data offset for an agent data file, 0 for the
  // user's own data file.
  bool data_offset_from_user_record = false;
  // The multi-byte BLOB fields of its events are little-endian, else in
  // host order: true for the user logs of a merged agent log (the merge
  // leaves them little-endian on either host), false for a user log as its
  // host wrote it and for the main log of a test.
  bool blob_little_endian = false;
};

// What the walker hands over with each event.
struct WalkedEvent {
  CLogEvent* event = nullptr;
  CLogFile* file = nullptr;
  long offset = 0;  // of the record from the file's physical start
  std::string id;
  std::string parent_id;  // empty: none
  int depth = 0;
};

// What the field walk (field_walk.h) hands over instead: the record's
// fields, read from its bytes.
struct WalkedFields {
  const event_record::RecordFields* fields = nullptr;
  coding::ByteOrder order = coding::ByteOrder::kBig;  // of the record's shorts and longs
  long offset = 0;                         // of the record from the file's physical start
  const std::string* id_prefix = nullptr;  // "<file name>-": with the offset, the identifier
  long parent_offset = -1;                 // the parent's offset; -1: none
  int depth = 0;                           // as WalkedEvent's
};

class EventVisitor {
 public:
  virtual ~EventVisitor() = default;
  virtual void BeginLog(const LogUnit& /*unit*/) {}
  // False stops the walk.
  virtual bool Visit(const LogUnit& unit, const WalkedEvent& event) = 0;
  // True: without a filter, the file-order walk may hand the events over to
  // VisitFields instead of Visit, with the same effect (where a record is
  // not plain, the walk goes back to Visit for the rest of the log).
  virtual bool TakesFields() const { return false; }
  virtual bool VisitFields(const LogUnit& /*unit*/, const WalkedFields& /*event*/) { return true; }
  // code: 0 when the logical log was read to its end, else the result code
  // that stopped reading.
  virtual void EndLog(const LogUnit& /*unit*/, int /*code*/) {}
};

struct WalkOptions {
  const EventFilter* filter = nullptr;  // null: every event
  // --user: only these logs ("u001" of any agent, "02/u001" of agent 2);
  // --agent: only the logs of these agents. Empty: all.
  std::vector<std::string> users;
  std::vector<int> agents;
  Progress* progress = nullptr;  // null: no progress
  // WalkTree only: the deepest level shown (-1 all), and the identifier of
  // the event whose subtree alone is shown ("" the whole tree).
  int depth = -1;
  std::string from;
  // Walk only: once the logs read on in one file add up to this many bytes,
  // their pages go (tests take small ones).
  long release_bytes = 32L << 20;
};

// Reads one logical log after the other with a log file and BLOB converter
// of its own; the file stays open while the logs read are in it. One reader
// serves one thread.
class UnitReader {
 public:
  UnitReader();
  ~UnitReader();
  UnitReader(const UnitReader&) = delete;
  UnitReader& operator=(const UnitReader&) = delete;

  // Hands the events of `unit` to the visitor between BeginLog and EndLog,
  // in file order, or with `tree` by the records' links (options.from is
  // not taken here). *stop tells whether the visitor stopped the walk.
  // False with a message in *error when unit.file cannot be opened (the
  // visitor then sees nothing). With `found`, also what FindAheadAt finds
  // at unit.start, while the log's pages are at hand: from the field walk
  // where it read the log to its end, else looked for anew.
  bool Read(const LogUnit& unit, const WalkOptions& options, bool tree, EventVisitor* visitor,
            bool* stop, std::string* error, LogFoundAhead* found = nullptr);
  // Closes the file read, so that the pages it mapped go.
  void Release();
  // Notes that the bytes of the file read from `from` to `to` (a logical
  // log just read) are done with: once the bytes noted since the pages last
  // went reach `release_bytes`, the pages of the noted range go while the
  // file stays open (ReleaseMappedPages), so that memory follows the logs
  // being read rather than the file's size. Opening another file starts
  // the count again.
  void NoteRead(long from, long to, long release_bytes);

 private:
  std::unique_ptr<CLogFile> file_;
  std::unique_ptr<CBlobConvert> blob_convert_;
  std::string open_path_;
  long noted_from_ = -1;  // the range noted since the pages last went
  long noted_to_ = -1;
  long noted_bytes_ = 0;
};

class LogWalker {
 public:
  // Walks every logical log of the input. Returns false with a message in
  // *error when a file cannot be opened at all; a logical log that stops
  // with damage is handed to EndLog with its code and the walk goes on.
  bool Walk(const Input& input, const WalkOptions& options, EventVisitor* visitor,
            std::string* error);

  // The same events, found by following the records' tree links with the
  // library's navigation (first child, next sibling; the next root is the
  // record after the deepest last child) instead of reading in file order.
  // The depth and parent come from the links. With options.from only the
  // logical log holding that event is read, and only its subtree; *found
  // tells whether it was there.
  bool WalkTree(const Input& input, const WalkOptions& options, EventVisitor* visitor, bool* found,
                std::string* error);

  // The logical logs the walk would read, in order (the multi-file test
  // gives none: CLog decides).
  static std::vector<LogUnit> Units(const Input& input);

  // The files a multi-file test reads beside its main log: the agent log
  // each insert event names ("_QEL4", where the walk finds it) and the agent
  // data file of its agent ("_QEL84"), each once, in the main log's order.
  static std::vector<std::string> TestFiles(const std::string& main_path);

  // The navigation walk of one logical log; from_offset >= 0: only the
  // subtree of the event at that offset.
  static int WalkUnitTree(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                          long from_offset, EventVisitor* visitor, bool* stop);
  // Reads one logical log of `file`, opened in mode 2, at unit.start.
  // `field_end`: where the field walk read the log, how it ended
  // (FieldWalkEnd; `told` false where it did not read it).
  static int WalkUnit(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                      EventVisitor* visitor, bool* stop, FieldWalkEnd* field_end = nullptr);

 private:
  // WalkUnit through the library's events, the first `skip` events not
  // handed to the visitor (the field walk took them).
  static int WalkUnitEvents(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                            EventVisitor* visitor, bool* stop, long skip);

 public:
 private:
  // A multi-file test through CLog, in file order or as a tree.
  bool WalkTest(const Input& input, const WalkOptions& options, bool tree, EventVisitor* visitor,
                bool* found, std::string* error);
};

// Whether the options' --user and --agent take this logical log.
bool UnitWanted(const WalkOptions& options, const LogUnit& unit);

// "02/u001": agent 2's u001 (*host 2, *user "u001"); "u001": *host -1.
// False when the part before '/' is not a number.
bool SplitUserName(const std::string& text, int* host, std::string* user);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_LOG_WALKER_H_
