// TestSegments: a multi-file test cut where its walk in file order passes
// from one logical log to the next, so that several threads can read it.
//
// The walk of LogWalker::Walk reads a test through CLog as one sequence: the
// main log's events, each insert event replaced by the events of the
// logical log it inserts, and the begin events still open giving each event
// its depth and parent, from the main log on into the inserted logs. The
// plan reads only the main log: a segment is a run of main log events, or
// the logical log of an insert event (of consecutive insert events of the
// same logical log), with the begin events open where it starts, as they
// are when each inserted log closes the levels it opens.
//
// Walk(first, end) reads segments first .. end - 1 with a CLog of its own,
// exactly as the one-thread walk reads them: it starts where that walk
// arrives at segment `first` (by the same library step) and goes on across
// the logical logs; where it arrives at a new logical log it compares the
// place (file, logical start, record) and the open levels with the plan's
// for segment `end`, and hands over to that segment only when they agree.
// Where they do not (an inserted log that leaves a level open or closes one
// of the main log's), it reads on to the end of the test, as one thread
// would, and tells so by *stop: no later segment is taken. A walk that ends
// (damage, the end of the test, a visitor that stops it) also stops.
#ifndef FIXLOG_LOGVIEW_INPUT_TEST_SEGMENTS_H_
#define FIXLOG_LOGVIEW_INPUT_TEST_SEGMENTS_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loglib/event/log_event_types.h"
#include "logview/input/log_walker.h"
#include "logview/input/tree_walk.h"

class CLog;

namespace logview {

class TestVisit;

class TestSegments {
 public:
  TestSegments();
  ~TestSegments();
  TestSegments(const TestSegments&) = delete;
  TestSegments& operator=(const TestSegments&) = delete;

  // Opens the test and plans its segments, for the walk in file order or,
  // with `tree`, for LogWalker::WalkTree's (down to `depth`, -1 all). False
  // with the message of the one-thread walk in *error when it cannot be
  // opened as a test.
  bool Plan(const std::string& main_path, bool tree, int depth, std::string* error);

  std::size_t size() const { return segments_.size(); }
  // The files each CLog of the walks holds open: the main log and every
  // agent log file.
  int FilesPerLog() const { return files_per_log_; }
  // The bytes segment i reads (its logical log's declared size; 0 for a
  // run of main log events).
  long Span(std::size_t i) const { return segments_[i].span; }

  // Hands the events of segments first .. end - 1 to the visitor (see
  // above); safe to call from several threads at once. False with a
  // message in *error when the test cannot be opened again.
  bool Walk(std::size_t first, std::size_t end, const WalkOptions& options, EventVisitor* visitor,
            bool* stop, std::string* error);

 private:
  struct Segment {
    bool inserted = false;  // a logical log of an agent log; else main log events
    // inserted: the first insert event's entry in the CLog's table; main
    // log events: the entry whose logical log comes before (-1: none, the
    // segment that starts the test).
    int entry = -1;
    int last_entry = -1;  // inserted: the last insert event of the run
    long offset = 0;      // of its first main log record (insert event or not)
    long start = 0;       // inserted: the logical log's start offset
    // The identifiers of the events above its first: the open begin events
    // (file order), the events of the levels above (tree).
    std::vector<std::string> levels;
    long span = 0;
  };

  // The segments after the first, from the main log of the open `log`: in
  // file order, or in the tree of the main log alone (its insert events
  // have no children there, and stand where their logs' events go).
  void PlanSegments(CLog* log);
  void PlanTreeSegments(CLog* log);
  // Adds the main log event or insert event `event` of `type` at `offset`
  // to the plan, with the identifiers above it.
  void AddEvent(CLog* log, const std::map<long, int>& entry_at, CLogEvent* event,
                QEL_LOG_EVENT_TYPE type, long offset, const std::vector<std::string>& above);
  // The walk of segments first .. end - 1 in file order or as a tree, the
  // visit's logical log ended; true when it handed over to segment `end`.
  bool WalkSequenceSegments(CLog* log, std::size_t first, std::size_t end, TestVisit* visit);
  bool WalkTreeSegments(CLog* log, std::size_t first, std::size_t end, TestVisit* visit);
  // The tree walk's place at the start of segment i: the levels above as
  // the walk left them, and its first event (*event) below them. 0 or the
  // code of the step that failed.
  int RestoreTree(CLog* log, Navigator* nav, std::size_t i, TreeWalkState* state, CLogEvent* event);
  // The CLogs the walks read with, one per walk at a time.
  std::unique_ptr<CLog> TakeLog(std::string* error);
  void GiveLog(std::unique_ptr<CLog> log);
  // The step of the one-thread walk that arrives at segment i.
  long Arrive(CLog* log, std::size_t i, CLogEvent* event) const;
  // Whether the walk, arrived at a new logical log with event and levels,
  // is where segment i starts.
  bool IsStartOf(CLog* log, std::size_t i, CLogEvent* event,
                 const std::vector<std::string>& levels) const;

  std::string path_;
  int files_per_log_ = 1;
  bool tree_ = false;
  int max_depth_ = -1;
  std::vector<Segment> segments_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<CLog>> free_logs_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_INPUT_TEST_SEGMENTS_H_
