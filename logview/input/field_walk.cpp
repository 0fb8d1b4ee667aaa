/*
 * Reads log records straight from a mapped file to walk a log's events, to find where logical logs
 * end and to guess where they start. FieldSequence steps from record to record by each record's
 * size; FieldSequenceEnd and FieldWalkUnit run on it, and FieldSequenceEnds and GuessLogEnds
 * spread the former over threads that each open the file themselves. A file's logical start must
 * be set before a sequence is started there. Where a record does not lay out, nothing is
 * diagnosed: the caller gets false, -1, a missing entry or fall_back, and the library's own walk
 * has to decide.
 */
#include "logview/input/field_walk.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/result_codes.h"
#include "logview/input/path_names.h"
#include "logview/render/terminal.h"

namespace logview {
namespace {

bool FindMapping(CLogFile* file, long start, MappedLog* log) {
  char* logical = nullptr;
  if (file->GetStartLogFilePtr(&logical) != 0 || logical == nullptr) return false;
  if (file->GetRecordByteOrder(&log->order) != 0) return false;
  if (file->GetLogFileSize(&log->size) != 0 || start < 0 || start > log->size) return false;
  // `logical` points at the logical start, so `start` must be the offset currently set in the
  // file: with 4096, the physical first byte lies 4096 bytes before it. The pointer is good only
  // while the file stays open.
  log->base = logical - start;
  return true;
}

// The record at `offset` as a read there would take it: false at the end of
// the file (fewer than two bytes before its last) or where it does not lay
// out.
bool FieldsAt(const MappedLog& log, long offset, event_record::RecordFields* fields, bool* at_end) {
  *at_end = offset < 0 || offset > log.size - 2;
  if (*at_end) return false;
  return CLogEventStorageRead::ReadFields(log.base + offset, log.size - offset, log.order, fields);
}

}  // namespace

bool FieldWalkAllowed() {
  // The variable is looked up once, at the first call, so a later change has no effect. Set to an
  // empty value it still counts as set.
  static const bool allowed = std::getenv("LOGVIEW_FULL_DECODE") == nullptr;
  return allowed;
}

bool FieldSequence::Start(CLogFile* file, long start) {
  if (!FindMapping(file, start, &log_)) return false;
  bool at_end = false;
  // The sequence now stands on the log start record, which is not handed out itself: the first
  // Next steps over it by its size. Next may be called only after Start returned true.
  offset_ = start;
  return FieldsAt(log_, offset_, &fields_, &at_end) && fields_.type == QEL_TYPE_LOG_START;
}

FieldSequence::Step FieldSequence::Next() {
  // fields_ still holds the record before, whose size leads to the next one: from offset 200 with
  // size 120 to 320. At the end offset_ stays where the sequence stopped, which callers take as
  // the log's end.
  offset_ += fields_.size;
  bool at_end = false;
  if (!FieldsAt(log_, offset_, &fields_, &at_end)) return at_end ? kEnd : kNotPlain;
  if (fields_.type == QEL_TYPE_LOG_START || fields_.type == QEL_TYPE_END_OF_LOG) return kEnd;
  return kRecord;
}

bool FieldSequenceEnd(CLogFile* file, long* next, bool* inserts) {
  long start = 0;
  if (file->GetFileStartOffset(&start) != 0) return false;
  FieldSequence sequence;
  if (!sequence.Start(file, start)) return false;
  bool seen = false;
  for (;;) {
    const FieldSequence::Step step = sequence.Next();
    // *next and *inserts are left untouched here; they are written only for a sequence that ended
    // plainly.
    if (step == FieldSequence::kNotPlain) return false;
    if (step == FieldSequence::kEnd) break;
    if (sequence.fields().type == QEL_TYPE_INSERT_LOG) seen = true;
  }
  *next = sequence.offset();
  *inserts = seen;
  return true;
}

void ReleaseMappedPages(CLogFile* file, long from, long to) {
  QEL_LOG_FILE_MODE mode{};
  char* logical = nullptr;
  long start = 0, size = 0;
  // Releasing only saves memory, so if a value cannot be had, the pages simply stay.
  if (file->GetMode(&mode) != 0 || mode != QEL_LOG_FILE_READ_MAPPED ||
      file->GetStartLogFilePtr(&logical) != 0 || logical == nullptr ||
      file->GetFileStartOffset(&start) != 0 || file->GetLogFileSize(&size) != 0) {
    return;
  }
  static const long page = ::sysconf(_SC_PAGESIZE);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(logical - start);
  // Whole pages only: the mapping begins on a page boundary.
  const std::uintptr_t first = (base + std::max(from, 0L) + page - 1) / page * page;
  // The lower edge is rounded up and the upper one down. With pages of 4096, 5000 to 20000 becomes
  // 8192 to 16384, two whole pages. Inside a single page `first` can exceed `last`, hence the test
  // before the unsigned subtraction.
  const std::uintptr_t last = (base + std::min(to, size)) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void FieldSequenceEnds(const std::string& path, const std::vector<long>& starts, int jobs_asked,
                       std::vector<long>* ends, std::vector<char>* inserts, long run_bytes) {
  // Preset to -1, so a log that no thread gets to counts as one only the library can tell.
  ends->assign(starts.size(), -1);
  inserts->assign(starts.size(), 0);
  if (starts.empty()) return;
  // Runs of consecutive logs of about run_bytes; run r holds the starts
  // run_first[r] .. run_first[r + 1] - 1.
  std::vector<std::size_t> run_first{0};
  // With run_bytes 100 and starts 0, 40, 120, 130 and 250, runs begin at indexes 0, 2 and 4. The
  // number of starts is added after the loop to close the last run.
  for (std::size_t i = 1; i < starts.size(); ++i) {
    if (starts[i] - starts[run_first.back()] >= run_bytes) run_first.push_back(i);
  }
  run_first.push_back(starts.size());
  const std::size_t runs = run_first.size() - 1;
  const std::size_t jobs =
      std::min(runs, static_cast<std::size_t>(jobs_asked < 1 ? 1 : jobs_asked));
  // Each increment gives a run to one thread, and each index belongs to one run, so the threads
  // write different elements and need no lock.
  std::atomic<std::size_t> next_run{0};
  const auto find = [&]() {
    CLogFile file;
    // A thread that cannot open the file takes no run, which leaves the runs to the others.
    if (file.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) return;
    for (std::size_t r = next_run++; r < runs; r = next_run++) {
      long reached = 0;
      for (std::size_t i = run_first[r]; i < run_first[r + 1]; ++i) {
        long next = 0;
        bool seen = false;
        if (file.SetFileStartOffset(starts[i]) == 0 && FieldSequenceEnd(&file, &next, &seen)) {
          (*ends)[i] = next;
          (*inserts)[i] = seen ? 1 : 0;
          reached = std::max(reached, next);
        }
      }
      // `reached` is still 0 when no log of the run could be read to its end; then nothing is
      // released.
      if (starts[run_first[r]] < reached) ReleaseMappedPages(&file, starts[run_first[r]], reached);
    }
    file.Close();
  };
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread does a share too. The joins must come before the
  // return, as the threads use this function's locals by reference.
  for (std::size_t t = 1; t < jobs; ++t) threads.emplace_back(find);
  if (jobs > 0) find();
  for (std::thread& thread : threads) thread.join();
}

namespace {

// Records that must lay out one after the other from an offset before it is
// taken for a record's start: bytes inside a record may lay out as one.
constexpr int kSyncRecords = 4;

// Whether records lay out one after the other from `at` in `log`, for
// kSyncRecords of them or up to a log start record or the file's end.
bool RecordsFollow(const MappedLog& log, long at) {
  for (int n = 0; n < kSyncRecords && at <= log.size - 2; ++n) {
    long size = 0, type = 0;
    if (!CLogEventStorageRead::RecordLaysOut(log.base + at, log.size - at, log.order, &size,
                                             &type)) {
      return false;
    }
    // A log start record is accepted at once, even as the first of the records, without looking at
    // those behind it.
    if (type == QEL_TYPE_LOG_START) return true;
    at += size;
  }
  return true;
}

// The first offset from `from` on (before `limit`) where a log start record
// lays out, reached by hopping over records that lay out in `log` from the
// first offset where RecordsFollow (again after one that does not); -1
// when there is none.
long NextLogStartRecord(const MappedLog& log, long from, long limit) {
  long at = from;
  bool synced = false;
  // Only the start itself must lie before `limit`; the records checked may reach beyond it, up to
  // the file's end.
  while (at < limit && at <= log.size - 2) {
    // Out of step, the search moves byte by byte until records follow each other; in step, it hops
    // a whole record at a time.
    if (!synced && !RecordsFollow(log, at)) {
      ++at;
      continue;
    }
    long size = 0, type = 0;
    if (!CLogEventStorageRead::RecordLaysOut(log.base + at, log.size - at, log.order, &size,
                                             &type)) {
      synced = false;
      ++at;
      continue;
    }
    synced = true;
    if (type == QEL_TYPE_LOG_START) return at;
    at += size;
  }
  return -1;
}

// GuessLogEnds for the piece [from, to) of the open `file`.
void GuessPieceEnds(CLogFile* file, const MappedLog& log, long from, long to,
                    std::vector<std::pair<long, std::pair<long, bool>>>* found) {
  long start = NextLogStartRecord(log, from, to);
  long reached = from;
  while (start >= 0 && start < to) {
    long next = 0;
    bool seen = false;
    // A guess that cannot be read to a plain end, or does not move ahead, is dropped and the
    // search goes on one byte later.
    if (file->SetFileStartOffset(start) != 0 || !FieldSequenceEnd(file, &next, &seen) ||
        next <= start) {
      start = NextLogStartRecord(log, start + 1, to);
      continue;
    }
    found->push_back(std::make_pair(start, std::make_pair(next, seen)));
    reached = std::max(reached, next);
    // The next log is expected right where this one ended. If none starts there, FieldSequenceEnd
    // fails and the search resumes; an offset at or past `to` belongs to a later piece.
    start = next;
  }
  if (reached > from) ReleaseMappedPages(file, from, reached);
}

}  // namespace

LogEnds GuessLogEnds(const std::string& path, int jobs_asked, long piece_bytes) {
  LogEnds ends;
  CLogFile probe;
  MappedLog whole;
  if (probe.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) return ends;
  const bool mapped = FindMapping(&probe, 0, &whole);
  probe.Close();
  if (!mapped || piece_bytes < 1) return ends;
  // Rounded up: 70 bytes in pieces of 32 give 3, the last cut short at 70. An empty file gives no
  // pieces and so no jobs.
  const long pieces = (whole.size + piece_bytes - 1) / piece_bytes;
  const long jobs = std::min(pieces, static_cast<long>(jobs_asked < 1 ? 1 : jobs_asked));
  // One list per job, so the threads collect without a lock.
  std::vector<std::vector<std::pair<long, std::pair<long, bool>>>> found(jobs);
  std::atomic<long> next_piece{0};
  const auto guess = [&](long job) {
    CLogFile file;
    MappedLog log;
    if (file.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) return;
    if (FindMapping(&file, 0, &log)) {
      for (long k = next_piece++; k < pieces; k = next_piece++) {
        const long from = k * piece_bytes;
        GuessPieceEnds(&file, log, from, std::min(from + piece_bytes, log.size), &found[job]);
      }
    }
    file.Close();
  };
  std::vector<std::thread> threads;
  for (long t = 1; t < jobs; ++t) threads.emplace_back(guess, t);
  if (jobs > 0) guess(0);
  for (std::thread& thread : threads) thread.join();
  // A start lies in exactly one piece and a piece goes to one job; the map puts the lists, filled
  // in no fixed order, into offset order.
  for (const auto& own : found) ends.insert(own.begin(), own.end());
  return ends;
}

int FieldWalkUnit(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                  EventVisitor* visitor, bool* stop, FieldWalkEnd* end) {
  end->told = true;  // until the visitor stops the walk
  end->ends = false;
  end->inserts = false;
  const int code = file->SetFileStartOffset(unit.start);
  if (code != 0) return code;
  // Set ahead, so that the early returns below hand the log to the library; it is taken back where
  // the walk ends or is stopped.
  end->fall_back = true;
  end->visited = 0;
  end->open_levels.clear();
  FieldSequence sequence;
  if (!sequence.Start(file, unit.start)) return 0;
  const std::string id_prefix = BaseName(unit.file) + "-";
  WalkedFields walked;
  // Points at the sequence's own fields, which the next step overwrites, so a visitor must copy
  // what it wants to keep.
  walked.fields = &sequence.fields();
  walked.order = sequence.order();
  walked.id_prefix = &id_prefix;
  std::vector<long>& levels = end->open_levels;
  for (;;) {
    const FieldSequence::Step step = sequence.Next();
    if (step == FieldSequence::kNotPlain) return 0;  // the library's walk tells what is there
    if (step == FieldSequence::kEnd) break;
    walked.offset = sequence.offset();
    walked.depth = static_cast<int>(levels.size());
    walked.parent_offset = levels.empty() ? -1 : levels.back();
    if (!visitor->VisitFields(unit, walked)) {
      *stop = true;
      end->fall_back = false;
      // The walk was cut short, so it cannot say where the log ends.
      end->told = false;
      return 0;
    }
    ++end->visited;
    const long type = sequence.fields().type;
    const EventRole role = RoleOf(type);
    // Levels change after the visit. A begin record at 500 on the outermost level is visited at
    // depth 0, its children at depth 1 with parent 500, and its end record also at depth 1 before
    // the level is closed.
    if (role == EventRole::kBegin) {
      levels.push_back(walked.offset);
    } else if (role == EventRole::kEnd) {
      if (!levels.empty()) levels.pop_back();
    } else if (type == QEL_TYPE_FINISH) {
      // Closes all but the outermost level: three open levels become one, while one or none stays
      // as it is.
      if (levels.size() > 1) levels.resize(1);
    } else if (type == QEL_TYPE_INSERT_LOG) {
      end->inserts = true;
    }
    if (options.progress != nullptr) options.progress->Update(walked.offset);
  }
  end->fall_back = false;
  end->ends = true;
  end->next = sequence.offset();
  return QEL_ERR_NO_MORE_EVENTS;
}

}  // namespace logview
