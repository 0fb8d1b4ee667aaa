/*
 * Checks one log record by record and reports each problem with its file offset instead of
 * stopping at the first. Check walks from plan.start: StopsAt proves that a whole record lies at
 * the position or ends the walk, then CheckRecord tests its sections, links and BLOB and appends
 * it to records_. Backward links are resolved at once against records_; last-child and
 * configuration links may point ahead, so they are queued and resolved by CheckPendingLinks after
 * the walk. DetectOrder and FindUserDataOffset work on a view alone and use none of the walk's
 * state.
 */
#include "logview/check/log_checker.h"

#include <algorithm>

#include "loglib/archive/archive_file.h"
#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_types.h"
#include "logview/input/log_walker.h"

namespace logview {
namespace {

namespace rec = event_record;

std::string Num(long value) { return std::to_string(value); }

// Whether the record at p lays out in `order`: its size holds the fixed part
// and lies inside [p, end), and its header is inside it.
bool LaysOut(const ByteView& v, long p, long end, coding::ByteOrder order, long* size) {
  // The second test matters when end lies before the end of the view: Holds alone would accept
  // bytes that belong to what follows the log.
  if (!v.Holds(p, rec::kFixedPartSize) || end - p < rec::kFixedPartSize) return false;
  *size = v.Short(p, order);
  const long header = v.Short(p + rec::kHeaderOffsetAt, order);
  return *size >= rec::kFixedPartSize && *size <= end - p && header >= rec::kFixedPartSize &&
         header + rec::kHeaderSize <= *size;
}

}  // namespace

// Reads one BLOB field in the byte order of the BLOB, which is given apart from the order of the
// event record around it. Nothing is bounds-checked here, so the caller must have shown that the
// whole field lies inside the view.
long BlobFieldAt(const ByteView& view, long record_at, ::BlobField field, bool little_endian) {
  const char* record = view.At(record_at);
  if (!little_endian) return LoadBlobField(record, field);
  const char* p = record + field.offset;
  if (field.width == 1) return static_cast<unsigned char>(*p);
  if (field.width == 2) {
    const uint16_t bits = coding::DecodeLittle16(p);
    // The field's own signedness decides the widening: the bytes FF FF give -1 for a signed field
    // and 65535 for an unsigned one.
    return field.is_signed ? coding::ToShort(bits) : static_cast<long>(bits);
  }
  const uint32_t bits = coding::DecodeLittle32(p);
  return field.is_signed ? coding::ToLong(bits) : static_cast<long>(bits);
}

// Tries big-endian, then little-endian, first with the header required at 26 and then with any
// header that fits. A little-endian header offset of 26 (bytes 1A 00) reads as 6656 in big-endian,
// so the strict round does not take it for big-endian. *order is left alone when neither order
// fits.
bool LogChecker::DetectOrder(const ByteView& view, long offset, coding::ByteOrder* order) {
  // The first record of a log is a log start record, whose header the writer
  // puts right after the fixed part: an order in which it lays out so wins
  // (a little-endian record can lay out big-endian too, with other sizes).
  long size = 0;
  for (const bool writer_layout : {true, false}) {
    for (coding::ByteOrder o : {coding::ByteOrder::kBig, coding::ByteOrder::kLittle}) {
      if (LaysOut(view, offset, view.size(), o, &size) &&
          (!writer_layout || view.Short(offset + rec::kHeaderOffsetAt, o) == rec::kFixedPartSize)) {
        *order = o;
        return true;
      }
    }
  }
  return false;
}

// Walks the records from start to the first user start event whose BLOB holds a complete user
// record, and hands back the stored user data offset and the file position of that field. The walk
// ends without a result at the first record that does not lay out in the given order.
bool LogChecker::FindUserDataOffset(const ByteView& v, long start, long end,
                                    coding::ByteOrder order, bool blob_little_endian, long* offset,
                                    long* field_at) {
  long p = start;
  long size = 0;
  // LaysOut keeps the header and type reads below inside the record, and its minimum size of 26
  // makes every pass advance.
  while (LaysOut(v, p, end, order, &size)) {
    const long header = v.Short(p + rec::kHeaderOffsetAt, order);
    const long type = v.Short(p + header + rec::kEventTypeAt, order);
    const long blob = v.Short(p + rec::kBlobOffsetAt, order);
    if (type == QEL_TYPE_USER_START && blob >= rec::kFixedPartSize && blob + 2 <= size) {
      const long blob_size = v.Short(p + blob, order);
      const long at = p + blob + 2;
      // The BLOB size is tested before the code byte is read, so an empty or short BLOB is passed
      // over and the search goes on.
      if (blob_size >= user_str::kFixedSize && blob + 2 + blob_size <= size &&
          v.Byte(at) == kUserRecordCode) {
        *field_at = at + user_str::user_data_offset.offset;
        *offset = BlobFieldAt(v, at, user_str::user_data_offset, blob_little_endian);
        return true;
      }
    }
    p += size;
  }
  return false;
}

// Reporting does not end anything by itself; each caller decides whether it can go on after the
// problem.
void LogChecker::Report(const LogCheckPlan& plan, long offset, std::string reason) {
  problems_->Add(plan.file, offset, std::move(reason));
}

// The binary search relies on records_ being in rising offset order, which the walk gives by
// appending. Only the exact start of a record matches; an offset inside one gives null.
const LogChecker::RecordInfo* LogChecker::RecordAt(long offset) const {
  auto it = std::lower_bound(records_.begin(), records_.end(), offset,
                             [](const RecordInfo& r, long o) { return r.offset < o; });
  return it != records_.end() && it->offset == offset ? &*it : nullptr;
}

// Resolves a link that is relative to the record at p: with p 500 and link -120 the target is 380,
// where a record must start. Callers leave out zero links, which mean none. Only records already
// walked can be found, and a link that fails gives one report at its own field and a null result.
const LogChecker::RecordInfo* LogChecker::LinkedRecord(const LogCheckPlan& plan, long p,
                                                       long field_at, const char* field,
                                                       long link) {
  const long target = p + link;
  const std::string named = field + (" " + Num(link));
  const RecordInfo* r = link < 0 && target >= plan.start ? RecordAt(target) : nullptr;
  if (link > 0) {
    Report(plan, p + field_at, named + " points forward");
  } else if (target < plan.start) {
    Report(plan, p + field_at, named + " points before the log's start");
  } else if (r == nullptr) {
    Report(plan, p + field_at, named + " points to no record (offset " + Num(target) + ")");
  }
  return r;
}

// A header that does not fit just means no here; the record is then walked as an ordinary one and
// CheckSections reports the header.
bool LogChecker::LogStartAt(const LogCheckPlan& plan, long p, long size) const {
  const long header = view_.Short(p + rec::kHeaderOffsetAt, plan.order);
  return header >= rec::kFixedPartSize && header + rec::kHeaderSize <= size &&
         view_.Short(p + header + rec::kEventTypeAt, plan.order) == QEL_TYPE_LOG_START;
}

// Checks the header, result and property sections independently, so that a bad one does not hide
// problems in the others. Returns the event type, or -1 when the header cannot be read; later
// checks use the negative type to avoid a second report on the same damage.
long LogChecker::CheckSections(const LogCheckPlan& plan, long p, long size) {
  const coding::ByteOrder o = plan.order;
  long type = -1;
  const long header = view_.Short(p + rec::kHeaderOffsetAt, o);
  if (header < rec::kFixedPartSize || header + rec::kHeaderSize > size) {
    Report(plan, p + rec::kHeaderOffsetAt,
           "HeaderOffset " + Num(header) + " puts the header outside the record of " + Num(size) +
               " bytes");
  } else {
    type = view_.Short(p + header + rec::kEventTypeAt, o);
  }

  const long result = view_.Short(p + rec::kResultOffsetAt, o);
  // The result section needs 6 bytes before its description: the description's size is the short
  // at 4. In a record of 100 bytes with the result at 60, a description may have at most 34 bytes.
  if (result < rec::kFixedPartSize || result + 6 > size) {
    Report(plan, p + rec::kResultOffsetAt,
           "ResultOffset " + Num(result) + " puts the result outside the record of " + Num(size) +
               " bytes");
  } else {
    const long n = view_.Short(p + result + 4, o);
    if (n < 0 || result + 6 + n > size) {
      Report(plan, p + result + 4,
             "FailureDescriptionSize " + Num(n) + " runs past the record's end");
    }
  }

  const long properties = view_.Short(p + rec::kSpecificPropertyOffsetAt, o);
  if (properties < rec::kFixedPartSize || properties + 2 > size) {
    Report(plan, p + rec::kSpecificPropertyOffsetAt,
           "SpecificPropertyOffset " + Num(properties) +
               " puts the properties outside the record of " + Num(size) + " bytes");
  } else {
    const long count = view_.Short(p + properties, o);
    // Position of the next size field, relative to the record. With the properties at 40, a name
    // of 3 bytes and a value of 5 move it from 42 to 47 and then to 54.
    long at = properties + 2;
    if (count < 0) {
      Report(plan, p + properties, "SpecificPropertyCount " + Num(count) + " is negative");
    }
    for (long i = 0; i < count; ++i) {
      if (at + 2 > size) {
        Report(plan, p + properties,
               "SpecificPropertyCount " + Num(count) + ": pair " + Num(i) +
                   " lies past the record's end");
        break;
      }
      const long name = view_.Short(p + at, o);
      // The last 2 bytes are the value's size field, which is read right after this test. A bad
      // size ends the loop, since the place of everything behind it depends on it.
      if (name < 0 || at + 2 + name + 2 > size) {
        Report(plan, p + at,
               "NameSize " + Num(name) + " of pair " + Num(i) + " runs past the record's end");
        break;
      }
      at += 2 + name;
      const long value = view_.Short(p + at, o);
      if (value < 0 || at + 2 + value > size) {
        Report(plan, p + at,
               "ValueSize " + Num(value) + " of pair " + Num(i) + " runs past the record's end");
        break;
      }
      at += 2 + value;
    }
  }
  return type;
}

// Expects a BLOB already shown to lie inside its record. It takes the data offset from the user
// start record and tests where the command records' data lies; other kinds of record pass without
// a check.
void LogChecker::CheckBlob(const LogCheckPlan& plan, long p, long type, long blob_at,
                           long blob_size, LogCheckResult* result) {
  if (blob_size <= 0) return;
  const long at = p + blob_at + 2;  // the BLOB's first byte
  const unsigned char code = view_.Byte(at);
  if (type == QEL_TYPE_USER_START && code == kUserRecordCode) {
    if (blob_size < user_str::kFixedSize) {
      Report(
          plan, p + blob_at,
          "user start record of " + Num(blob_size) + " bytes is shorter than a user record (32)");
      return;
    }
    // Only the first user start record counts; later ones change neither the result nor the base
    // for command data.
    if (!result->has_user_start) {
      result->has_user_start = true;
      result->user_data_offset_at = at + user_str::user_data_offset.offset;
      result->user_data_offset =
          BlobFieldAt(view_, at, user_str::user_data_offset, plan.blob_little_endian);
      if (plan.data_base_from_user_record) {
        user_data_base_ = result->user_data_offset;
        have_user_base_ = true;
      }
    }
    return;
  }
  if (!plan.check_data) return;
  const int kind = get_struct_type(code);
  if (kind != kBlobKindCmdStr1 && kind != kBlobKindCmdStr2 && kind != kBlobKindCmdStr3) return;
  if (blob_size < cmd_str_1::kFixedSize) {
    Report(plan, p + blob_at,
           "command record of " + Num(blob_size) + " bytes is shorter than its fixed part (24)");
    return;
  }
  const long data_offset = BlobFieldAt(view_, at, cmd_str_1::data_offset, plan.blob_little_endian);
  const long data_length = BlobFieldAt(view_, at, cmd_str_1::data_length, plan.blob_little_endian);
  // The base comes from a record that has to be walked first, so a command met before it has no
  // position to test.
  if (plan.data_base_from_user_record && !have_user_base_) {
    Report(plan, at, "command record before the user start record: its data cannot be placed");
    return;
  }
  const long base = plan.data_base_from_user_record ? user_data_base_ : plan.data_base;
  const long begin = base + data_offset;
  // The length is compared with the room left, not added to begin, so a huge length cannot
  // overflow. With base 1000, offset 200 and length 50, begin is 1200 and data_end must be at
  // least 1250. A begin past data_end leaves negative room and is refused even for length 0.
  if (data_offset < 0 || data_length < 0 || begin < plan.data_begin ||
      data_length > plan.data_end - begin) {
    Report(plan, at + cmd_str_1::data_offset.offset,
           "command data at " + Num(begin) + " (" + Num(data_length) +
               " bytes) lies outside the user's data in " + plan.data_file + " [" +
               Num(plan.data_begin) + ", " + Num(plan.data_end) + ")");
  }
}

// The walk's state is cleared first, so one checker can run several plans in turn; the problems
// already collected stay.
LogCheckResult LogChecker::Check(const LogCheckPlan& plan) {
  LogCheckResult result;
  records_.clear();
  last_children_.clear();
  configs_.clear();
  have_user_base_ = false;
  user_data_base_ = 0;
  // Limiting the end to the view keeps a plan that claims more bytes than the file has from
  // leading the walk outside it.
  const long end = std::min(plan.end, view_.size());

  if (plan.start < 0 || plan.start >= end) {
    Report(plan, std::max(0L, std::min(plan.start, end)), "the log starts outside the file");
    return result;
  }
  long p = plan.start;
  long size = 0;
  // StopsAt has to run before CheckRecord, which reads the fixed part without testing it. It also
  // fills size, at least 26 and at most the bytes left, so p always advances and never passes end.
  while (!StopsAt(plan, p, end, &result, &size)) {
    CheckRecord(plan, p, size, end, &result);
    ++result.records;
    p += size;
  }
  // Runs only now because records_ must hold the later records that these links may name.
  CheckPendingLinks(plan);
  return result;
}

// Returns true when no further record can be walked at p, with the reason reported if it is a
// problem. The order of the tests matters: the end and the terminator come before the cut-record
// test, which would otherwise report them, and the size is proved before LogStartAt reads inside
// the record.
bool LogChecker::StopsAt(const LogCheckPlan& plan, long p, long end, LogCheckResult* result,
                         long* size) {
  if (p == end) {
    if (!plan.in_agent_log) {
      Report(plan, p,
             "the log ends without its terminator byte 0xFF (an agent log has none: "
             "verify its directory)");
    }
    result->walked_to_end = true;
    return true;
  }
  // The byte alone does not prove the end: a little-endian record of 255 bytes also begins with
  // FF. It counts as the terminator only where too few bytes are left for a record, and not in
  // place of the first one.
  if (!records_.empty() && view_.Byte(p) == kArchiveTerminatorByte &&
      end - p < rec::kFixedPartSize) {
    if (plan.in_agent_log) {
      Report(plan, p, "terminator byte 0xFF inside the agent log (the merge copies none)");
    } else if (end - p > 1) {
      Report(plan, p + 1, Num(end - p - 1) + " bytes follow the terminator byte");
    }
    // Bytes behind the terminator leave the walk marked as incomplete.
    result->walked_to_end = end - p == 1;
    return true;
  }
  if (end - p < rec::kFixedPartSize) {
    Report(plan, p,
           "cut record: " + Num(end - p) +
               " bytes left where a record needs at least 26 (the file is cut?)");
    return true;
  }
  *size = view_.Short(p, plan.order);
  if (*size < rec::kFixedPartSize) {
    Report(plan, p,
           "EventSize " + Num(*size) +
               " is below the fixed part of 26 bytes: the next record cannot be found");
    return true;
  }
  if (*size > end - p) {
    Report(plan, p,
           "EventSize " + Num(*size) + " runs past the end of the log (" + Num(end - p) +
               " bytes left)");
    return true;
  }
  // The test for earlier records keeps the log's own start record from ending the walk at once.
  // Meeting the next log's start is a regular end, so no problem is reported.
  if (plan.split_at_log_start && !records_.empty() && LogStartAt(plan, p, *size)) {
    result->next_log_start = p;
    result->walked_to_end = true;
    return true;
  }
  return false;
}

// Needs a size proved by StopsAt. The first record must be a log start with all three tree links
// zero, so it does not go through CheckLinks and gets parent -1. Start or end events further on
// are reported, but the walk continues behind them.
void LogChecker::CheckRecord(const LogCheckPlan& plan, long p, long size, long end,
                             LogCheckResult* result) {
  const coding::ByteOrder o = plan.order;
  const long type = CheckSections(plan, p, size);
  const long parent_link = view_.Long(p + rec::kParentOffsetAt, o);
  const long prev_link = view_.Long(p + rec::kPrevSiblingOffsetAt, o);
  const long last_link = view_.Long(p + rec::kLastChildOffsetAt, o);
  const bool first = records_.empty();

  if (first) {
    if (type != QEL_TYPE_LOG_START) {
      Report(plan, p,
             "the first record is of type " + Num(type) + ", not a log start record (type 2)");
    }
    if (parent_link != 0 || prev_link != 0 || last_link != 0) {
      Report(plan, p + rec::kParentOffsetAt, "the log start record has tree links");
    }
  } else if (type == QEL_TYPE_LOG_START) {
    Report(plan, p,
           "log start record inside the log: reading stops here" +
               std::string(plan.in_agent_log ? " (the index size of the user log "
                                               "is too large?)"
                                             : ""));
  } else if (type == QEL_TYPE_END_OF_LOG) {
    Report(plan, p, "event of type 0 inside the log: reading stops here");
  }

  const long parent = first ? -1 : CheckLinks(plan, p, end);
  CheckConfigPosition(plan, p, end);
  CheckBlobSection(plan, p, size, type, result);
  // Appended last, so that the links above are resolved against earlier records only and the
  // offsets stay in rising order for RecordAt.
  records_.push_back({p, parent, type});
}

// Returns the offset of the parent record, or -1 when the link is zero or leads to no record. A
// parent of the wrong type is reported but still returned, so that siblings can be compared by it.
long LogChecker::CheckLinks(const LogCheckPlan& plan, long p, long end) {
  const coding::ByteOrder o = plan.order;
  const long parent_link = view_.Long(p + rec::kParentOffsetAt, o);
  const long prev_link = view_.Long(p + rec::kPrevSiblingOffsetAt, o);
  const long last_link = view_.Long(p + rec::kLastChildOffsetAt, o);
  long parent = -1;
  if (parent_link != 0) {
    const RecordInfo* r = LinkedRecord(plan, p, rec::kParentOffsetAt, "ParentOffset", parent_link);
    if (r != nullptr) {
      parent = r->offset;
      // A type of -1 is left out, because the unreadable header of that record has been reported
      // already.
      if (r->type >= 0 && RoleOf(r->type) != EventRole::kBegin) {
        Report(plan, p + rec::kParentOffsetAt,
               "ParentOffset " + Num(parent_link) + " points to a record of type " + Num(r->type) +
                   ", which opens no level");
      }
    }
  }
  if (prev_link != 0) {
    const RecordInfo* r =
        LinkedRecord(plan, p, rec::kPrevSiblingOffsetAt, "PrevSiblingOffset", prev_link);
    // Siblings must agree on the parent's offset; two records at the top level agree because both
    // have -1.
    if (r != nullptr && r->parent != parent) {
      Report(plan, p + rec::kPrevSiblingOffsetAt,
             "PrevSiblingOffset " + Num(prev_link) + " points to a record of another parent");
    }
  }
  if (last_link != 0) {
    if (last_link < 0) {
      Report(plan, p + rec::kLastChildOffsetAt,
             "LastChildOffset " + Num(last_link) + " points backward");
    } else if (last_link >= end - p) {
      Report(plan, p + rec::kLastChildOffsetAt,
             "LastChildOffset " + Num(last_link) + " points past the end of the log");
    } else {
      // The child lies ahead and is not in records_ yet, so only the range is tested here and the
      // target is kept as a file offset.
      last_children_.push_back({p, p + last_link});
    }
  }
  return parent;
}

// Unlike the tree links, this position counts from the start of the log: with the log at 1000, a
// value of 300 names the record at 1300. Zero means none.
void LogChecker::CheckConfigPosition(const LogCheckPlan& plan, long p, long end) {
  const long config = view_.Long(p + rec::kConfigEventPositionAt, plan.order);
  if (config == 0) return;
  if (config < 0 || config >= end - plan.start) {
    Report(plan, p + rec::kConfigEventPositionAt,
           "ConfigEventPosition " + Num(config) + " lies outside the log");
  } else {
    configs_.push_back({p, plan.start + config});
  }
}

// The BLOB is a short size followed by its bytes. Both must lie inside the record before CheckBlob
// may read the code byte and the fields.
void LogChecker::CheckBlobSection(const LogCheckPlan& plan, long p, long size, long type,
                                  LogCheckResult* result) {
  const coding::ByteOrder o = plan.order;
  const long blob_at = view_.Short(p + rec::kBlobOffsetAt, o);
  if (blob_at < rec::kFixedPartSize || blob_at + 2 > size) {
    Report(plan, p + rec::kBlobOffsetAt,
           "BLOBOffset " + Num(blob_at) + " puts the BLOB outside the record of " + Num(size) +
               " bytes");
    return;
  }
  const long blob_size = view_.Short(p + blob_at, o);
  if (blob_size < 0 || blob_at + 2 + blob_size > size) {
    Report(plan, p + blob_at, "BLOBSize " + Num(blob_size) + " runs past the record's end");
  } else {
    CheckBlob(plan, p, type, blob_at, blob_size, result);
  }
}

// Resolves the queued links against the complete list of walked records. A target must be the
// exact start of one of them, so a link into a part the walk did not reach is also reported.
void LogChecker::CheckPendingLinks(const LogCheckPlan& plan) {
  for (const PendingLink& link : last_children_) {
    const RecordInfo* r = RecordAt(link.target);
    if (r == nullptr) {
      Report(plan, link.record + rec::kLastChildOffsetAt,
             "LastChildOffset " + Num(link.target - link.record) + " points to no record");
    } else if (r->parent != link.record) {
      Report(plan, link.record + rec::kLastChildOffsetAt,
             "LastChildOffset " + Num(link.target - link.record) +
                 " points to a record whose parent is another");
    }
  }
  for (const PendingLink& link : configs_) {
    const RecordInfo* r = RecordAt(link.target);
    // An unreadable type passes here, since it was reported when that record was walked.
    if (r == nullptr || (r->type >= 0 && r->type != QEL_TYPE_CONFIGURATION)) {
      Report(plan, link.record + rec::kConfigEventPositionAt,
             "ConfigEventPosition " + Num(link.target - plan.start) +
                 " names no configuration event (type 1)");
    }
  }
}

}  // namespace logview
