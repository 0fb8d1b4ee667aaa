#include "logview/input/field_walk.h"

#include <cstdlib>
#include <string>

#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/result_codes.h"
#include "logview/input/path_names.h"
#include "logview/render/terminal.h"

namespace logview {
namespace {

// Where the mapped log lies: the file's first byte and its size.
struct MappedLog {
  const char* base = nullptr;  // physical start
  long size = 0;
  coding::ByteOrder order = coding::ByteOrder::kBig;
};

bool FindMapping(CLogFile* file, long start, MappedLog* log) {
  char* logical = nullptr;
  if (file->GetStartLogFilePtr(&logical) != 0 || logical == nullptr) return false;
  if (file->GetRecordByteOrder(&log->order) != 0) return false;
  if (file->GetLogFileSize(&log->size) != 0 || start < 0 || start > log->size) return false;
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
  static const bool allowed = std::getenv("LOGVIEW_FULL_DECODE") == nullptr;
  return allowed;
}

int FieldWalkUnit(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                  EventVisitor* visitor, bool* stop, FieldWalkEnd* end) {
  const int code = file->SetFileStartOffset(unit.start);
  if (code != 0) return code;
  end->fall_back = true;
  end->visited = 0;
  end->open_levels.clear();
  MappedLog log;
  if (!FindMapping(file, unit.start, &log)) return 0;
  event_record::RecordFields fields;
  bool at_end = false;
  long offset = unit.start;
  if (!FieldsAt(log, offset, &fields, &at_end) || fields.type != QEL_TYPE_LOG_START) return 0;
  const std::string id_prefix = BaseName(unit.file) + "-";
  WalkedFields walked;
  walked.fields = &fields;
  walked.order = log.order;
  walked.id_prefix = &id_prefix;
  std::vector<long>& levels = end->open_levels;
  for (;;) {
    offset += fields.size;
    if (!FieldsAt(log, offset, &fields, &at_end)) {
      if (!at_end) return 0;  // the library's walk tells what is there
      break;
    }
    if (fields.type == QEL_TYPE_LOG_START || fields.type == QEL_TYPE_END_OF_LOG) break;
    walked.offset = offset;
    if (!visitor->VisitFields(unit, walked)) {
      *stop = true;
      end->fall_back = false;
      return 0;
    }
    ++end->visited;
    const EventRole role = RoleOf(fields.type);
    if (role == EventRole::kBegin) {
      levels.push_back(offset);
    } else if (role == EventRole::kEnd) {
      if (!levels.empty()) levels.pop_back();
    } else if (fields.type == QEL_TYPE_FINISH) {
      if (levels.size() > 1) levels.resize(1);
    }
    if (options.progress != nullptr) options.progress->Update(offset);
  }
  end->fall_back = false;
  return QEL_ERR_NO_MORE_EVENTS;
}

}  // namespace logview
