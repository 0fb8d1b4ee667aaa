// log_tree: a program that uses the installed fixlog library.
//
//   log_tree [LOG]
//
// Writes a small user log (LOG, default "example.log" in the working
// directory) with the plain-function family (LogFileOpen in write mode,
// LogFileWriteEvent), reads it back in sequence (LogFileGetFirstEvent,
// LogFileGetNextEvent), then walks it as an event tree with CLogFile's
// navigation (roots, first child, next sibling, last child) and prints one
// line per event,
// indented by its depth. Exit status 0 when the sequence and the tree hold
// exactly the events written, in the same order and at the expected depths;
// 1 otherwise, with a message on standard error.
#include <fixlog/fixlog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// Event types with a role in the tree: a script opens a level that its end
// record closes; commands and verification points are ordinary records
// inside it.
constexpr QEL_LOG_EVENT_TYPE kScriptBegin = QEL_TYPE_SCRIPT_START;
constexpr QEL_LOG_EVENT_TYPE kScriptEnd = QEL_TYPE_SCRIPT_END;
constexpr QEL_LOG_EVENT_TYPE kCommand = QEL_TYPE_COMMAND;
constexpr QEL_LOG_EVENT_TYPE kVerificationPoint = QEL_TYPE_VERIFICATION_POINT;

struct Planned {
  QEL_LOG_EVENT_TYPE type;
  QEL_LOG_EVENT_RESULT result;
  const char* description;
  const char* property;  // value of the property "Step", or none
  int depth;             // where the tree walk must find it
};

const Planned kEvents[] = {
    {kScriptBegin, QEL_RESULT_PASS, "", "login", 0},
    {kCommand, QEL_RESULT_PASS, "", "open the login page", 1},
    {kVerificationPoint, QEL_RESULT_FAIL, "expected status 200, got 404", nullptr, 1},
    {kScriptEnd, QEL_RESULT_PASS, "", nullptr, 1},
    {kScriptBegin, QEL_RESULT_PASS, "", "browse", 0},
    {kCommand, QEL_RESULT_PASS, "", "list the catalogue", 1},
    {kScriptEnd, QEL_RESULT_PASS, "", nullptr, 1},
};
constexpr int kEventCount = sizeof kEvents / sizeof kEvents[0];

struct Seen {
  int type;
  int depth;
  std::string description;
};

bool Fail(const char* what, int code) {
  std::fprintf(stderr, "log_tree: %s failed with code %d\n", what, code);
  return false;
}

// --- Writing through LogFileWriteEvent --------------------------------------

bool WriteLog(const char* path) {
  int code = LogFileOpen(path, QEL_LOG_FILE_WRITE);
  if (code != 0) {
    LogFileClose();
    return Fail("LogFileOpen (write)", code);
  }
  LogEventData* record = nullptr;
  code = EventInit(&record);
  if (code != 0) {
    LogFileClose();
    return Fail("EventInit", code);
  }
  // The record owns its description and its one property pair; all come
  // from the C allocator, as EventClear releases them with free.
  record->failure_description = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
  record->properties = static_cast<SpecificPropertyPair**>(std::calloc(1, sizeof(void*)));
  SpecificPropertyPair* pair = nullptr;
  if (record->properties != nullptr) {
    pair = static_cast<SpecificPropertyPair*>(std::calloc(1, sizeof(SpecificPropertyPair)));
    record->properties[0] = pair;
  }
  if (pair != nullptr) {
    pair->name = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
    pair->value = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
  }
  bool ok = record->failure_description != nullptr && pair != nullptr && pair->name != nullptr &&
            pair->value != nullptr;
  if (!ok) std::fprintf(stderr, "log_tree: out of memory\n");

  const long start = static_cast<long>(std::time(nullptr));
  for (int i = 0; ok && i < kEventCount; ++i) {
    const Planned& e = kEvents[i];
    code = EventFillTimes(&record, start + i, start + i + 1);
    if (code != 0) ok = Fail("EventFillTimes", code);
    record->category = QEL_CATEGORY_CONFIGURATION;
    record->type = e.type;
    record->result = e.result;
    record->failure_reason = e.result == QEL_RESULT_PASS ? QEL_FAILURE_NONE : QEL_FAILURE_TIMEOUT;
    std::snprintf(record->failure_description, kSpecificPropertyTextSize, "%s", e.description);
    record->property_count = e.property != nullptr ? 1 : 0;
    if (e.property != nullptr) {
      std::snprintf(pair->name, kSpecificPropertyTextSize, "Step");
      std::snprintf(pair->value, kSpecificPropertyTextSize, "%s", e.property);
    }
    if (ok) {
      code = LogFileWriteEvent(record);
      if (code != 0) ok = Fail("LogFileWriteEvent", code);
    }
  }
  record->property_count = 1;  // so that EventClear releases the pair
  EventClear(&record);
  code = LogFileClose();  // appends the terminator byte
  if (ok && code != 0) ok = Fail("LogFileClose (write)", code);
  return ok;
}

// --- Reading in sequence through LogFileGetNextEvent -------------------------

bool ReadLog(const char* path, std::vector<Seen>* seen) {
  int code = LogFileOpen(path, QEL_LOG_FILE_READ_STREAM);
  if (code != 0) {
    LogFileClose();
    return Fail("LogFileOpen (read)", code);
  }
  LogEventData* record = nullptr;
  bool ok = true;
  code = EventInit(&record);
  if (code != 0) ok = Fail("EventInit", code);
  for (code = ok ? LogFileGetFirstEvent(record) : 0; ok && code == 0;
       code = LogFileGetNextEvent(record)) {
    seen->push_back({static_cast<int>(record->type), -1,
                     record->failure_description != nullptr ? record->failure_description : ""});
  }
  if (ok && code != QEL_ERR_NO_MORE_EVENTS) ok = Fail("LogFileGetNextEvent", code);
  EventClear(&record);
  LogFileClose();
  return ok;
}

// --- Walking the tree with CLogFile -------------------------------------------

// Appends event and its whole subtree, depth first, in file order.
bool WalkSubtree(CLogFile* log, CLogEvent* event, int depth, std::vector<Seen>* seen) {
  QEL_LOG_EVENT_TYPE type;
  QEL_LOG_EVENT_RESULT result;
  char description[kSpecificPropertyTextSize];
  char step[kSpecificPropertyTextSize] = "";
  int code = event->GetEventType(&type);
  if (code == 0) code = event->GetResult(&result);
  if (code == 0) code = event->GetFailureDescription(description, sizeof description);
  if (code == 0) {
    code = event->GetEventSpecificPropertyValue("Step", step, sizeof step);
    if (code == QEL_ERR_NO_SUCH_PROPERTY) code = 0;
  }
  if (code != 0) return Fail("reading an event", code);
  seen->push_back({static_cast<int>(type), depth, description});
  std::printf("%*stype %d%s%s%s%s\n", 2 * depth, "", static_cast<int>(type),
              *step != '\0' ? ", " : "", step, result == QEL_RESULT_FAIL ? ", failed: " : "",
              description);

  CLogEvent child;
  code = log->GetFirstChildLogEvent(event, &child);
  if (code == QEL_ERR_NO_FIRST_CHILD) return true;  // a leaf
  if (code != 0) return Fail("GetFirstChildLogEvent", code);
  for (;;) {
    if (!WalkSubtree(log, &child, depth + 1, seen)) return false;
    code = log->GetNextSiblingLogEvent(&child, &child);
    if (code == QEL_ERR_NO_NEXT_SIBLING || code == QEL_ERR_NO_MORE_EVENTS) return true;
    if (code != 0) return Fail("GetNextSiblingLogEvent", code);
  }
}

// The record after event's whole subtree, read into next: the last-child
// links lead down to the subtree's last record, and the next record follows
// it. (GetNextSiblingLogEvent does the same for an event inside a level; a
// root has no parent, for which it answers 186.) 183 after the last record.
int GetRecordAfterSubtree(CLogFile* log, CLogEvent* event, CLogEvent* next) {
  CLogEvent last;
  int code = log->GetLastChildLogEvent(event, &last);
  if (code == QEL_ERR_NO_LAST_CHILD) return log->GetNextLogEvent(event, next);
  while (code == 0) code = log->GetLastChildLogEvent(&last, &last);
  if (code != QEL_ERR_NO_LAST_CHILD) return code;
  return log->GetNextLogEvent(&last, next);
}

bool WalkTree(const char* path, std::vector<Seen>* seen) {
  CLogFile log;
  int code = log.Open(path, QEL_LOG_FILE_READ_MAPPED);
  if (code != 0) return Fail("CLogFile::Open", code);
  // The top of the tree: the roots (no parent), one after the other; the
  // first is the first event after the log start record.
  CLogEvent events[2];
  CLogEvent* root = &events[0];
  CLogEvent* next = &events[1];
  bool ok = true;
  code = log.GetFirstLogEvent(root);
  if (code != 0) ok = Fail("GetFirstLogEvent", code);
  while (ok) {
    bool is_root = false;
    code = log.GetIsRootEvent(root, &is_root);
    if (code != 0 || !is_root) {
      ok = Fail("GetIsRootEvent (a top event with a parent)", code);
      break;
    }
    ok = WalkSubtree(&log, root, 0, seen);
    if (!ok) break;
    code = GetRecordAfterSubtree(&log, root, next);
    if (code == QEL_ERR_NO_MORE_EVENTS) break;
    if (code != 0) ok = Fail("the record after a subtree", code);
    std::swap(root, next);
  }
  log.Close();
  return ok;
}

bool Check(const std::vector<Seen>& seen, bool with_depth, const char* how) {
  for (int i = 0; i < kEventCount; ++i) {
    if (i == static_cast<int>(seen.size())) {
      std::fprintf(stderr, "log_tree: %s found %d events of the %d written\n", how, i, kEventCount);
      return false;
    }
    if (seen[i].type != kEvents[i].type || seen[i].description != kEvents[i].description ||
        (with_depth && seen[i].depth != kEvents[i].depth)) {
      std::fprintf(stderr, "log_tree: %s: event %d is of type %d at depth %d, not %d at %d\n", how,
                   i + 1, seen[i].type, seen[i].depth, kEvents[i].type, kEvents[i].depth);
      return false;
    }
  }
  if (static_cast<int>(seen.size()) != kEventCount) {
    std::fprintf(stderr, "log_tree: %s found %zu events, %d were written\n", how, seen.size(),
                 kEventCount);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "example.log";
  std::vector<Seen> sequence;
  std::vector<Seen> tree;
  if (!WriteLog(path)) return 1;
  if (!ReadLog(path, &sequence) || !Check(sequence, false, "the sequential read")) return 1;
  std::printf("%s: %zu events read in sequence; the tree:\n", path, sequence.size());
  if (!WalkTree(path, &tree) || !Check(tree, true, "the tree walk")) return 1;
  return 0;
}
