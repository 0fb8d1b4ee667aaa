// The field walk: LogWalker::WalkUnit for a visitor that counts events from
// their record fields (EventVisitor::TakesFields), reading each record's
// bytes in the mapping with the record reader's own checks
// (CLogEventStorageRead::ReadFields) instead of making an event of it.
//
// It follows the library's reading sequence of a logical log (the log start
// record first; the end of the file, another log start record or a record
// of type 0 ends it) and hands over each record the library would. It takes
// no record the library would refuse: at the first record that does not lay
// out (damage, or the next user log in the other byte order), and wherever
// the log is not plain from its start, it stops with fall_back set and the
// number of events handed over, and WalkUnit reads the log again through
// the library from its start, handing over only the events after those,
// so that the damage is found and told exactly as there.
#ifndef FIXLOG_LOGVIEW_INPUT_FIELD_WALK_H_
#define FIXLOG_LOGVIEW_INPUT_FIELD_WALK_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "loglib/event/record_fields.h"
#include "loglib/util/coding.h"
#include "logview/input/log_walker.h"

class CLogFile;

namespace logview {

struct FieldWalkEnd {
  bool fall_back = false;  // the rest of the log wants the library's walk
  long visited = 0;        // events handed over before that
  // At the end of the sequence: the offsets (from the file's physical
  // start) of the begin records whose levels are still open, outermost
  // first.
  std::vector<long> open_levels;
  // What FieldSequenceEnd finds at the log's start, where the walk went
  // far enough to tell (`told`: not where the visitor stopped it): whether
  // the sequence ends without damage (`ends`), then where (`next`) and
  // whether an insert event was among its records.
  bool told = false;
  bool ends = false;
  long next = 0;
  bool inserts = false;
};

// Where a mapped log lies: the file's first byte, its size and the order
// of the records of the logical log being read.
struct MappedLog {
  const char* base = nullptr;  // physical start
  long size = 0;
  coding::ByteOrder order = coding::ByteOrder::kBig;
};

// The reading sequence of one logical log from the record fields, as
// CLogFile's GetFirstLogEvent and GetNextLogEvent go.
class FieldSequence {
 public:
  enum Step {
    kRecord,    // fields() is the next event
    kEnd,       // the sequence ended where the library's ends; offset() is where
    kNotPlain,  // a record that does not lay out: the library must tell
  };
  // At the log start record at `start` (the file's logical start); false
  // when there is none there that lays out, or the file is no mapping.
  bool Start(CLogFile* file, long start);
  Step Next();

  const event_record::RecordFields& fields() const { return fields_; }
  long offset() const { return offset_; }  // from the file's physical start
  coding::ByteOrder order() const { return log_.order; }

 private:
  MappedLog log_;
  event_record::RecordFields fields_;
  long offset_ = 0;
};

// The end of the logical log at `file`'s logical start as its reading
// sequence finds it, when it ends without damage: true with *next the
// offset where it ended (the position the library's walk leaves) and
// *inserts whether an insert event was among its events; false when only
// the library's walk can tell.
bool FieldSequenceEnd(CLogFile* file, long* next, bool* inserts);

// Lets the pages of `file`'s mapping between the offsets `from` and `to`
// (from the file's physical start) go from the process; they are read from
// the file again when touched. Only for a file opened in mode 2
// (QEL_LOG_FILE_READ_MAPPED): there the library never writes its private
// mapping (converting records in place needs the update mode), so every
// page is the file's own and nothing is lost. Pages only partly inside the
// range stay.
void ReleaseMappedPages(CLogFile* file, long from, long to);

// FieldSequenceEnd of the logical log at each of `starts` (ascending) of
// the log file `path`, each found with the file opened in mode 2 at that
// logical start, on up to `jobs` threads (1: the calling one), each with a
// log file of its own, taking runs of consecutive logs of about `run_bytes` in
// turn and letting their pages go when read (memory stays a run per
// thread, whatever the file's size):
// (*ends)[i] the end, or -1 where only the library can tell (the offset is
// refused, the file cannot be opened, or FieldSequenceEnd is false);
// (*inserts)[i] as FieldSequenceEnd's.
// `run_bytes`: the bytes of a run (tests take small ones).
void FieldSequenceEnds(const std::string& path, const std::vector<long>& starts, int jobs,
                       std::vector<long>* ends, std::vector<char>* inserts,
                       long run_bytes = 32L << 20);

// Logical logs found ahead: start offset -> (end, inserts), as
// FieldSequenceEnd gives them at that start.
using LogEnds = std::map<long, std::pair<long, bool>>;

// The logs of the log file `path` (its records in the order of its first
// log) found without an index, on up to `jobs` threads, each with a log
// file of its own, taking pieces of about `piece_bytes` in turn and letting
// their pages go when read: in a piece, the first log start record reached
// by hopping over records that lay out from the piece's first byte is taken
// for a log's start, and FieldSequenceEnd reads the logs from there on,
// while they start inside the piece. Every start is a guess, to be taken
// only where the walk in order arrives by itself; the ends are those
// FieldSequenceEnd gives there.
LogEnds GuessLogEnds(const std::string& path, int jobs, long piece_bytes = 32L << 20);

// Whether the field walk may be used: always, unless the environment
// variable LOGVIEW_FULL_DECODE is set (tests and benchmarks compare both).
bool FieldWalkAllowed();

// Walks the logical log `unit` of `file` (opened in mode 2). Returns
// QEL_ERR_NO_MORE_EVENTS at the end of its sequence, 0 when the visitor
// stopped the walk (*stop set), else the code of SetFileStartOffset; *end
// as above.
int FieldWalkUnit(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                  EventVisitor* visitor, bool* stop, FieldWalkEnd* end);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_INPUT_FIELD_WALK_H_
