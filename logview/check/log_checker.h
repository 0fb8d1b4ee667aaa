// LogChecker: walks the records of one logical log in a file and reports
// what a damaged or badly merged log shows, reading every byte through a
// bounds-checked ByteView (any bytes are safe):
//
//   - the record size: at least the 26 bytes of the fixed part, and not
//     running past the end of the log (a cut file, a flipped size);
//   - the sections: header, result with its description, the specific
//     properties pair by pair, the BLOB: each inside its record;
//   - the links: ParentOffset and PrevSiblingOffset point backward,
//     LastChildOffset forward, each to the first byte of a record of the
//     same log; a parent is a begin event; a last child names this record
//     as its parent; ConfigEventPosition names a configuration event (type
//     1); the log start record has no links;
//   - the sequence: the first record is a log start record (type 2), no
//     other log start record or event of type 0 inside the log (reading
//     stops there);
//   - the end: a user log ends with the terminator byte 0xFF and nothing
//     after it; inside an agent log the user logs carry no terminator;
//   - with a data range given, every command record's data (data_offset,
//     data_length from its user's first data byte) lies inside it.
//
// Offsets in the problems count from the file's physical start and name
// the field concerned.
#ifndef FIXLOG_LOGVIEW_LOG_CHECKER_H_
#define FIXLOG_LOGVIEW_LOG_CHECKER_H_

#include <string>
#include <vector>

#include "loglib/blob/blob_records.h"
#include "logview/check/byte_view.h"
#include "logview/check/problem_list.h"

namespace logview {

struct LogCheckPlan {
  std::string file;           // names the file in the problems
  long start = 0;             // the log start record's offset in the view
  long end = 0;               // one past the log's last byte (user log: the file's size)
  bool in_agent_log = false;  // no terminator; the next user log may follow
  // A log start record inside the log ends this log without a problem: the
  // next logical log begins there (an agent log read without its index).
  bool split_at_log_start = false;
  coding::ByteOrder order = coding::ByteOrder::kBig;
  bool blob_little_endian = false;  // BLOB fields: little-endian, else host order
  // Command data check: every command's data, at data_base + data_offset,
  // must lie inside [data_begin, data_end). data_base_from_user_record: the
  // base is the data offset of the log's user start record.
  bool check_data = false;
  bool data_base_from_user_record = false;
  long data_base = 0;
  long data_begin = 0;
  long data_end = 0;
  std::string data_file;  // names the data file in the problems
};

struct LogCheckResult {
  long records = 0;              // log start record included
  bool has_user_start = false;   // a type 12 record with a user record (code 43)
  long user_data_offset = 0;     // its user_data_offset
  long user_data_offset_at = 0;  // where that field lies in the file
  bool walked_to_end = false;    // the records reached the log's end
  long next_log_start = -1;      // split_at_log_start: where the next log begins
};

class LogChecker {
 public:
  LogChecker(const ByteView& view, ProblemList* problems) : view_(view), problems_(problems) {}

  LogCheckResult Check(const LogCheckPlan& plan);

  // The order in which the record at `offset` lays out: big-endian when it
  // does so, else little-endian when it does, else false.
  static bool DetectOrder(const ByteView& view, long offset, coding::ByteOrder* order);

  // The user start record's data offset of the log at [start, end), found by
  // a walk that stops at the first type-12 record with a user record (or at
  // the first record that does not lay out). False when there is none.
  static bool FindUserDataOffset(const ByteView& view, long start, long end,
                                 coding::ByteOrder order, bool blob_little_endian, long* offset,
                                 long* field_at);

 private:
  struct RecordInfo {
    long offset;
    long parent;  // the parent's offset, or -1
    long type;    // -1 when the header cannot be read
  };

  // A link checked once all records are known: the record at `record` and
  // the offset its link names.
  struct PendingLink {
    long record;
    long target;
  };

  // Whether the walk stops at p (end, terminator, a record that does not
  // lay out, the next log's start), with the fault reported; else the
  // record's size in *size.
  bool StopsAt(const LogCheckPlan& plan, long p, long end, LogCheckResult* result, long* size);
  // Every check of the record at p of `size` bytes; it joins records_.
  void CheckRecord(const LogCheckPlan& plan, long p, long size, long end, LogCheckResult* result);
  // The tree links of a record after the first; the parent's offset or -1.
  long CheckLinks(const LogCheckPlan& plan, long p, long end);
  void CheckConfigPosition(const LogCheckPlan& plan, long p, long end);
  void CheckBlobSection(const LogCheckPlan& plan, long p, long size, long type,
                        LogCheckResult* result);
  // The last-child and configuration links against the records walked.
  void CheckPendingLinks(const LogCheckPlan& plan);
  // The checks of one record at p of `size` bytes; its type or -1.
  long CheckSections(const LogCheckPlan& plan, long p, long size);
  void CheckBlob(const LogCheckPlan& plan, long p, long type, long blob_at, long blob_size,
                 LogCheckResult* result);
  // Whether the record at p (of `size` bytes, inside the log) is a log start record.
  bool LogStartAt(const LogCheckPlan& plan, long p, long size) const;
  // The record that begins at offset, or null.
  const RecordInfo* RecordAt(long offset) const;
  // The record a backward link (ParentOffset, PrevSiblingOffset: `field`, at
  // p + field_at) of the record at p points to; null, with the fault
  // reported, when it points forward, before the log's start or to no record.
  const RecordInfo* LinkedRecord(const LogCheckPlan& plan, long p, long field_at, const char* field,
                                 long link);
  void Report(const LogCheckPlan& plan, long offset, std::string reason);

  ByteView view_;
  ProblemList* problems_;
  std::vector<RecordInfo> records_;
  std::vector<PendingLink> last_children_, configs_;
  long user_data_base_ = 0;
  bool have_user_base_ = false;
};

// `field` of the BLOB record at `record_at` (the caller checked that the
// field lies inside the view): little-endian when `little_endian` (a merged
// agent log), else in host order as LoadBlobField reads it.
long BlobFieldAt(const ByteView& view, long record_at, ::BlobField field, bool little_endian);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_LOG_CHECKER_H_
