#include "logview/input/tree_walk.h"

#include <memory>
#include <vector>

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/log.h"
#include "loglib/util/result_codes.h"

namespace logview {

int FileNavigator::First(CLogEvent* e) { return file_->GetFirstLogEvent(e); }
int FileNavigator::HasChildren(CLogEvent* e, bool* has) { return file_->GetHasChildren(e, has); }
int FileNavigator::FirstChild(CLogEvent* e, CLogEvent* c) {
  return file_->GetFirstChildLogEvent(e, c);
}
int FileNavigator::LastChild(CLogEvent* e, CLogEvent* c) {
  return file_->GetLastChildLogEvent(e, c);
}
int FileNavigator::NextSibling(CLogEvent* e, CLogEvent* s) {
  return file_->GetNextSiblingLogEvent(e, s);
}
int FileNavigator::Next(CLogEvent* e, CLogEvent* n) { return file_->GetNextLogEvent(e, n); }
bool FileNavigator::IsEnd(int code) const { return code == QEL_ERR_NO_MORE_EVENTS; }

int TestNavigator::First(CLogEvent* e) { return static_cast<int>(log_->GetFirstLogEvent(e)); }
int TestNavigator::HasChildren(CLogEvent* e, bool* has) {
  return static_cast<int>(log_->GetHasChildren(e, has));
}
int TestNavigator::FirstChild(CLogEvent* e, CLogEvent* c) {
  return static_cast<int>(log_->GetFirstChildLogEvent(e, c));
}
int TestNavigator::LastChild(CLogEvent* e, CLogEvent* c) {
  return static_cast<int>(log_->GetLastChildLogEvent(e, c));
}
int TestNavigator::NextSibling(CLogEvent* e, CLogEvent* s) {
  return static_cast<int>(log_->GetNextSiblingLogEvent(e, s));
}
int TestNavigator::Next(CLogEvent* e, CLogEvent* n) {
  return static_cast<int>(log_->GetNextLogEvent(e, n));
}
bool TestNavigator::IsEnd(int code) const {
  return code == QEL_ERR_PAST_LOG_END || code == QEL_ERR_NO_MORE_EVENTS;
}

long OffsetOfId(const std::string& id) {
  const std::size_t dash = id.rfind('-');
  if (dash == std::string::npos || dash + 1 == id.size()) return -1;
  long value = 0;
  for (std::size_t i = dash + 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9' || value > 214748364L) return -1;
    value = value * 10 + (id[i] - '0');
  }
  return value;
}

namespace {

CLogFile* FileOf(CLogEvent* event) {
  CLogFile* file = nullptr;
  event->GetLogFilePtr(file);
  return file;
}

std::string IdOf(CLogEvent* event) {
  char id[1024];
  event->GetUniqueID(id, sizeof id);
  return id;
}

// The record after event's subtree, read into event: after the deepest
// last child, or after event itself when it has no children.
int NextAfterSubtree(Navigator* nav, CLogEvent* event) {
  bool has_children = false;
  int code = nav->HasChildren(event, &has_children);
  if (code != 0) return code;
  if (!has_children) return nav->Next(event, event);
  CLogEvent last;
  code = nav->LastChild(event, &last);
  while (code == 0) code = nav->LastChild(&last, &last);
  if (code != QEL_ERR_NO_LAST_CHILD) return code;
  return nav->Next(&last, event);
}

}  // namespace

int TreeWalkState::Push(CLogEvent* event, const LevelEnd& end) {
  CLogFile* file = FileOf(event);
  if (file == nullptr) return QEL_ERR_NOT_SUPPORTED;
  const std::size_t level = levels.empty() ? 0 : depth + 1;
  if (!levels.empty()) ids[depth] = IdOf(levels[depth].get());
  if (levels.size() <= level) {
    levels.emplace_back(new CLogEvent);
    ids.emplace_back();
    ends.emplace_back();
  }
  const int code = file->CopyLogEvent(event, levels[level].get());
  if (code != 0) return code;
  ends[level] = end;
  depth = level;
  return 0;
}

LevelEnd EndOfChildren(Navigator* nav, CLogEvent* parent) {
  CLogEvent last;
  LevelEnd end;
  if (nav->LastChild(parent, &last) == 0 && FileOf(&last) == FileOf(parent)) {
    end.file = FileOf(&last);
    end.offset = OffsetOfId(IdOf(&last));
  }
  return end;
}

int TreeWalk(Navigator* nav, CLogEvent* start, bool subtree_only, int max_depth,
             const TreeVisit& visit, bool* stopped) {
  *stopped = false;
  TreeWalkState state;
  // The walk's own copy of the start event.
  const int code = state.Push(start, LevelEnd());
  if (code != 0) return code;
  return TreeWalkFrom(nav, &state, subtree_only, max_depth, visit, stopped);
}

int TreeWalkFrom(Navigator* nav, TreeWalkState* state, bool subtree_only, int max_depth,
                 const TreeVisit& visit, bool* stopped) {
  *stopped = false;
  std::vector<std::unique_ptr<CLogEvent>>& levels = state->levels;
  std::vector<std::string>& ids = state->ids;
  std::vector<LevelEnd>& ends = state->ends;
  std::size_t& depth = state->depth;
  int code = 0;
  for (;;) {
    CLogEvent* current = levels[depth].get();
    ids[depth] = IdOf(current);
    if (!visit(current, static_cast<int>(depth), ids[depth],
               depth > 0 ? ids[depth - 1] : std::string())) {
      *stopped = true;
      return 0;
    }
    bool has_children = false;
    code = nav->HasChildren(current, &has_children);
    if (code != 0) return code;
    if (has_children && (max_depth < 0 || static_cast<int>(depth) < max_depth)) {
      if (levels.size() <= depth + 1) {
        levels.emplace_back(new CLogEvent);
        ids.emplace_back();
        ends.emplace_back();
      }
      const LevelEnd end = EndOfChildren(nav, current);
      code = nav->FirstChild(current, levels[depth + 1].get());
      // A last-child link past the end of the file (a file cut short): the
      // first child is the record after its parent all the same, and the
      // level goes on as far as the records do, as reading in file order
      // finds them.
      if (code == QEL_ERR_OUTSIDE_FILE) code = nav->Next(current, levels[depth + 1].get());
      if (code == 0) {
        ends[depth + 1] = end;
        ++depth;
        continue;
      }
      if (!nav->IsEnd(code)) return code;  // an insert event whose log holds nothing
    }
    // To the next event of this level, or up.
    for (;;) {
      if (depth == 0) {
        if (subtree_only) return 0;
        code = NextAfterSubtree(nav, levels[0].get());
        if (nav->IsEnd(code)) return 0;
        if (code != 0) return code;
        break;
      }
      code = nav->NextSibling(levels[depth].get(), levels[depth].get());
      // A root of an inserted logical log has no parent in its own file: its
      // next sibling is the record after its subtree, across the junction.
      if (code == QEL_ERR_NO_PARENT) code = NextAfterSubtree(nav, levels[depth].get());
      if (code == 0) {
        const LevelEnd& end = ends[depth];
        if (end.file == nullptr || FileOf(levels[depth].get()) != end.file ||
            OffsetOfId(IdOf(levels[depth].get())) <= end.offset) {
          break;
        }
        code = QEL_ERR_NO_NEXT_SIBLING;  // past the level's last child
      }
      if (nav->IsEnd(code)) code = QEL_ERR_NO_NEXT_SIBLING;
      if (code != QEL_ERR_NO_NEXT_SIBLING) return code;
      --depth;
      if (subtree_only && depth == 0) return 0;
    }
  }
}

}  // namespace logview
