// TreeWalk: visits the events of a log in tree order by following the
// records' links through a navigator (one log file, or a whole multi-file
// test through CLog), without reading in file order:
//
//   an event, then (when it has children and the depth allows) its first
//   child and that child's subtree, then its next sibling; after the last
//   event of a level, the level above continues; at the outermost level the
//   next root is the record after the deepest last child of the root.
//
// A next sibling that lies past the level's last child (possible only in a
// level closed when writing stopped) ends the level. The navigation refuses
// links that do not point forward or backward as the writer's do, so the
// walk ends on any bytes.
#ifndef FIXLOG_LOGVIEW_TREE_WALK_H_
#define FIXLOG_LOGVIEW_TREE_WALK_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLog;
class CLogEvent;
class CLogFile;

namespace logview {

class Navigator {
 public:
  virtual ~Navigator() = default;
  virtual int First(CLogEvent* event) = 0;
  virtual int HasChildren(CLogEvent* event, bool* has) = 0;
  virtual int FirstChild(CLogEvent* event, CLogEvent* child) = 0;
  virtual int LastChild(CLogEvent* event, CLogEvent* child) = 0;
  virtual int NextSibling(CLogEvent* event, CLogEvent* sibling) = 0;
  virtual int Next(CLogEvent* event, CLogEvent* next) = 0;
  // The codes that mean "no further event" for Next.
  virtual bool IsEnd(int code) const = 0;
};

// One logical log of a log file (already set to its logical start).
class FileNavigator : public Navigator {
 public:
  explicit FileNavigator(CLogFile* file) : file_(file) {}
  int First(CLogEvent* event) override;
  int HasChildren(CLogEvent* event, bool* has) override;
  int FirstChild(CLogEvent* event, CLogEvent* child) override;
  int LastChild(CLogEvent* event, CLogEvent* child) override;
  int NextSibling(CLogEvent* event, CLogEvent* sibling) override;
  int Next(CLogEvent* event, CLogEvent* next) override;
  bool IsEnd(int code) const override;

 private:
  CLogFile* file_;
};

// A multi-file test as one tree, across the junctions of its insert events.
class TestNavigator : public Navigator {
 public:
  explicit TestNavigator(CLog* log) : log_(log) {}
  int First(CLogEvent* event) override;
  int HasChildren(CLogEvent* event, bool* has) override;
  int FirstChild(CLogEvent* event, CLogEvent* child) override;
  int LastChild(CLogEvent* event, CLogEvent* child) override;
  int NextSibling(CLogEvent* event, CLogEvent* sibling) override;
  int Next(CLogEvent* event, CLogEvent* next) override;
  bool IsEnd(int code) const override;

 private:
  CLog* log_;
};

// Called for each event with its depth, identifier and parent's identifier
// ("" none); false stops the walk.
using TreeVisit = std::function<bool(CLogEvent* event, int depth, const std::string& id,
                                     const std::string& parent_id)>;

// Where a level's events must end: the last child of the event above.
struct LevelEnd {
  CLogFile* file = nullptr;  // null: no bound
  long offset = 0;
};

// Where a tree walk is: the event of each level down to the current one
// (levels[depth]), their identifiers, and each level's end.
struct TreeWalkState {
  std::vector<std::unique_ptr<CLogEvent>> levels;
  std::vector<std::string> ids;
  std::vector<LevelEnd> ends;
  std::size_t depth = 0;

  // Adds a level below the current one (the outermost one when there is
  // none), holding a copy of `event` (read again through its own log file),
  // whose events end at `end`; the level above gets its identifier. 0 or
  // the code of the copy.
  int Push(CLogEvent* event, const LevelEnd& end);
};

// The end of the children of `parent`: its last child when that lies in
// the same file, else none.
LevelEnd EndOfChildren(Navigator* nav, CLogEvent* parent);

// Walks from `start` (read by the caller: the first event, or the root of
// a subtree). subtree_only: only start and its descendants. depth: the
// deepest level visited (-1 all). Returns 0 at the end, or the code of the
// step that failed; *stopped when a visit returned false.
int TreeWalk(Navigator* nav, CLogEvent* start, bool subtree_only, int depth, const TreeVisit& visit,
             bool* stopped);
// The same from where *state is, its current event not yet visited.
int TreeWalkFrom(Navigator* nav, TreeWalkState* state, bool subtree_only, int depth,
                 const TreeVisit& visit, bool* stopped);

// The offset part of a unique identifier ("<name>-<offset>"), or -1.
long OffsetOfId(const std::string& id);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TREE_WALK_H_
