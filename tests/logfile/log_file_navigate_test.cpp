// CLogFile event tree navigation: the script tree on records of the tests'
// own encoder and on a log written through CLogFile, levels closed only when
// writing stopped, a user log inside an agent log at its logical start, and
// damaged links.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "tests/logfile/log_file_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using logfiletest::Events;
using logfiletest::ReadEvents;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr QEL_LOG_FILE_MODE kReadModes[] = {QEL_LOG_FILE_READ_STREAM, QEL_LOG_FILE_UPDATE_MAPPED,
                                            QEL_LOG_FILE_READ_MAPPED};

// One record of a tree built with the encoder: its type and the indexes of
// the records its links name (-1: none). A damaged link is given as a raw
// distance instead.
struct Node {
  long type;
  int parent = -1;
  int prev = -1;
  int last = -1;
};
struct Damage {
  int node;
  int link;  // 2, 6 or 10
  long distance;
};

// The records of `nodes` after a log start record, links as distances.
LogBuilder TreeLog(const std::vector<Node>& nodes, const std::vector<Damage>& damage = {}) {
  LogBuilder plain;
  for (const Node& n : nodes) plain.Add(RecordBuilder().Type(n.type));
  auto at = [&](int index) { return plain.OffsetOf(index + 1); };
  LogBuilder log;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const Node& n = nodes[static_cast<std::size_t>(i)];
    long links[3] = {n.parent < 0 ? 0 : at(n.parent) - at(i), n.prev < 0 ? 0 : at(n.prev) - at(i),
                     n.last < 0 ? 0 : at(n.last) - at(i)};
    for (const Damage& d : damage) {
      if (d.node == i) links[(d.link - 2) / 4] = d.distance;
    }
    log.Add(RecordBuilder().Type(n.type).RecordIndex(i).Links(links[0], links[1], links[2]));
  }
  return log;
}

struct Ev {
  long type;
};

// The script tree: A holds B, K and its end record F; K holds D and its
// end record E; G follows at the top level. A is a script start (14), so it
// is also the first root.
enum { A, B, K, D, E, F, G };
const std::vector<Node> kScriptTree = {{14, -1, -1, F}, {40, A},    {3, A, B, E}, {40, K},
                                       {4, K, D},       {15, A, K}, {40, -1, A}};
const std::vector<Ev> kScriptTreeWritten = {{14}, {40}, {3}, {40}, {4}, {15}, {40}};

enum Op { kParent, kLastChild, kFirstChild, kPrevSibling, kNextSibling, kHasChildren, kIsRoot };
constexpr Op kAllOps[] = {kParent,      kLastChild,   kFirstChild, kPrevSibling,
                          kNextSibling, kHasChildren, kIsRoot};

int Call(CLogFile& log, Op op, CLogEvent* event, CLogEvent* found, bool* flag) {
  switch (op) {
    case kParent:
      return log.GetParentLogEvent(event, found);
    case kLastChild:
      return log.GetLastChildLogEvent(event, found);
    case kFirstChild:
      return log.GetFirstChildLogEvent(event, found);
    case kPrevSibling:
      return log.GetPrevSiblingLogEvent(event, found);
    case kNextSibling:
      return log.GetNextSiblingLogEvent(event, found);
    case kHasChildren:
      return log.GetHasChildren(event, flag);
    case kIsRoot:
      return log.GetIsRootEvent(event, flag);
  }
  return -1;
}

// What one operation answered: its code, and the index of the event found
// (-1 when none was; -100 for a record outside the sequence) or the flag.
struct Answer {
  int code;
  int found = -1;
  bool operator==(const Answer& o) const { return code == o.code && found == o.found; }
};
std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << "{code " << a.code << ", found " << a.found << "}";
}

// The operation into a second event, and again with the event itself as
// both arguments; both must answer alike.
Answer Ask(CLogFile& log, const Events& events, Op op, int from) {
  CLogEvent found;
  bool flag = false;
  Answer answer{Call(log, op, events.all[static_cast<std::size_t>(from)].get(), &found, &flag)};
  if (answer.code == QEL_OK) {
    answer.found = op == kHasChildren || op == kIsRoot ? flag : events.IndexOf(found);
  }
  CLogEvent same;
  EXPECT_EQ(QEL_OK, log.CopyLogEvent(events.all[static_cast<std::size_t>(from)].get(), &same));
  Answer in_place{Call(log, op, &same, &same, &flag)};
  if (in_place.code == QEL_OK) {
    in_place.found = op == kHasChildren || op == kIsRoot ? flag : events.IndexOf(same);
  }
  EXPECT_EQ(answer, in_place) << "op " << op << " from " << from << " in place";
  return answer;
}

// Every operation from every event, and the first root.
std::vector<Answer> NavigateAll(CLogFile& log) {
  const Events events = ReadEvents(log);
  std::vector<Answer> answers;
  for (int i = 0; i < static_cast<int>(events.all.size()); ++i) {
    for (Op op : kAllOps) answers.push_back(Ask(log, events, op, i));
  }
  CLogEvent root;
  Answer first_root{log.GetFirstRootLogEvent(&root)};
  if (first_root.code == QEL_OK) first_root.found = events.IndexOf(root);
  answers.push_back(first_root);
  return answers;
}

void WriteLog(const std::string& path, const std::vector<Ev>& events) {
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), QEL_LOG_FILE_WRITE));
  for (const Ev& ev : events) {
    CLogEvent event;
    event.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(ev.type));
    ASSERT_EQ(QEL_OK, log.WriteLogEvent(&event));
  }
  ASSERT_EQ(QEL_OK, log.Close());
}

struct Expectation {
  Op op;
  int from;
  int code;
  int found = -1;  // index, or the flag of kHasChildren / kIsRoot
};

// first_root -1: the log holds no event of type 5 or 14.
void ExpectNavigation(const std::string& path, const std::vector<Expectation>& expectations,
                      int first_root) {
  for (QEL_LOG_FILE_MODE mode : kReadModes) {
    SCOPED_TRACE(mode);
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
    const Events events = ReadEvents(log);
    for (const Expectation& e : expectations) {
      EXPECT_EQ((Answer{e.code, e.found}), Ask(log, events, e.op, e.from))
          << "op " << e.op << " from " << e.from;
    }
    CLogEvent root;
    EXPECT_EQ(first_root < 0 ? 183 : 0, log.GetFirstRootLogEvent(&root));
    if (first_root >= 0) {
      EXPECT_EQ(first_root, events.IndexOf(root));
    }
  }
}

// Every link of the script tree.
const std::vector<Expectation> kScriptTreeLinks = {
    {kFirstChild, A, 0, B},  {kNextSibling, B, 0, K},    {kNextSibling, K, 0, F},
    {kPrevSibling, F, 0, K}, {kNextSibling, F, 190},     {kParent, D, 0, K},
    {kLastChild, K, 0, E},   {kHasChildren, K, 0, true}, {kHasChildren, D, 0, false},
    {kParent, A, 186},       {kIsRoot, A, 0, true},      {kNextSibling, A, 186},
    {kFirstChild, D, 188},   {kLastChild, D, 187},       {kPrevSibling, B, 189},
    {kLastChild, A, 0, F},   {kFirstChild, K, 0, D},     {kNextSibling, D, 0, E},
    {kNextSibling, E, 190},  {kPrevSibling, E, 0, D},    {kPrevSibling, K, 0, B},
    {kParent, F, 0, A},      {kParent, E, 0, K},         {kIsRoot, B, 0, false},
    {kPrevSibling, G, 0, A}, {kIsRoot, G, 0, true},      {kNextSibling, G, 186},
};

TEST(LogFileNavigateTest, ScriptTreeOnEncodedRecords) {
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, TreeLog(kScriptTree).Build());
  ExpectNavigation(path, kScriptTreeLinks, A);
}

TEST(LogFileNavigateTest, ScriptTreeWrittenThroughLogFile) {
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteLog(path, kScriptTreeWritten);
  ExpectNavigation(path, kScriptTreeLinks, A);
}

// X holds A, which holds B and K, which holds D; writing stopped after D,
// so A's last child is K and K's is D.
enum { X2, A2, B2, K2, D2, Y2 };
const std::vector<Node> kUnclosed = {{14, -1, -1, A2}, {3, X2, -1, K2}, {40, A2},
                                     {3, A2, B2, D2},  {40, K2},        {40, -1, X2}};

TEST(LogFileNavigateTest, NextSiblingDescendsThroughLevelsClosedWhenWritingStopped) {
  TempDir dir;
  // Written and closed without end events: D is the last record of the log.
  const std::string written = dir.File("written");
  WriteLog(written, {{14}, {3}, {40}, {3}, {40}});
  ExpectNavigation(written,
                   {{kLastChild, X2, 0, A2},
                    {kLastChild, A2, 0, K2},
                    {kLastChild, K2, 0, D2},
                    {kNextSibling, A2, 183},
                    {kNextSibling, K2, 183},
                    {kNextSibling, B2, 0, K2}},
                   X2);
  // Built with the encoder, with a record Y after D at the top level.
  const std::string encoded = dir.File("encoded");
  WriteFile(encoded, TreeLog(kUnclosed).Build());
  ExpectNavigation(encoded,
                   {{kNextSibling, A2, 0, Y2},
                    {kNextSibling, K2, 0, Y2},
                    {kNextSibling, D2, 0, Y2},
                    {kNextSibling, X2, 186},
                    {kPrevSibling, Y2, 0, X2}},
                   X2);
}

TEST(LogFileNavigateTest, NoNextSiblingAfterAnEndOrInsideACall) {
  // A level holding the record, then a leaf after it: only the rules of
  // GetNextSiblingLogEvent keep that leaf from being its next sibling.
  TempDir dir;
  const std::string path = dir.File("u001");
  for (long type : {4, 6, 8, 9, 13, 15, 32, 51}) {
    SCOPED_TRACE(type);
    WriteFile(path, TreeLog({{3, -1, -1, 2}, {type, 0}, {40, 0, 1}}).Build());
    ExpectNavigation(path, {{kNextSibling, 1, 190}, {kNextSibling, 2, 183}}, -1);
  }
  // A parent of type 10 or 11 (a call level) has no next sibling to offer.
  for (long call : {10, 11}) {
    SCOPED_TRACE(call);
    WriteFile(path, TreeLog({{call, -1, -1, 2}, {40, 0}, {40, 0, 1}, {40, -1, 0}}).Build());
    ExpectNavigation(path, {{kNextSibling, 1, 190}, {kNextSibling, 0, 186}}, -1);
  }
}

TEST(LogFileNavigateTest, UserLogInAgentLogNavigatesAsItsOwnFile) {
  // User 1 ends inside its open levels (the record after its last one is
  // user 2's start record); user 2 is the script tree.
  const std::vector<Node> user1(kUnclosed.begin(), kUnclosed.end() - 1);
  const std::string u1 = TreeLog(user1).Terminator(false).Build();
  const std::string u2 = TreeLog(kScriptTree).Terminator(false).Build();
  TempDir dir;
  const std::string agent = dir.File("u01");
  WriteFile(agent, u1 + u2);
  const struct {
    std::string own;
    long start;
  } users[] = {{u1, 0}, {u2, static_cast<long>(u1.size())}};
  for (const auto& user : users) {
    SCOPED_TRACE(user.start);
    const std::string own = dir.File("own");
    WriteFile(own, user.own + '\xFF');
    CLogFile own_log;
    ASSERT_EQ(QEL_OK, own_log.Open(own.c_str(), QEL_LOG_FILE_READ_STREAM));
    const std::vector<Answer> expected = NavigateAll(own_log);
    CLogFile in_agent;
    ASSERT_EQ(QEL_OK, in_agent.Open(agent.c_str(), QEL_LOG_FILE_READ_MAPPED, user.start));
    EXPECT_EQ(expected, NavigateAll(in_agent));
  }
}

TEST(LogFileNavigateTest, DamagedLinksGiveCodes) {
  const LogBuilder plain = TreeLog(kScriptTree);
  auto at = [&](int index) { return plain.OffsetOf(index + 1); };
  const long end = static_cast<long>(plain.Build().size());  // the terminator byte is end - 1
  const struct Case {
    const char* name;
    Damage damage;
    Op op;
    int from;
    int code;
    int found = -1;
  } cases[] = {
      {"zero last child: no children", {K, 10, 0}, kLastChild, K, 187},
      {"zero last child: no first child", {K, 10, 0}, kFirstChild, K, 188},
      {"zero last child: a leaf, whose next sibling follows it", {K, 10, 0}, kNextSibling, K, 0, D},
      {"zero parent: no parent", {D, 2, 0}, kParent, D, 186},
      {"zero parent: a root", {D, 2, 0}, kIsRoot, D, 0, true},
      {"parent pointing forward", {K, 2, at(E) - at(K)}, kParent, K, 207},
      {"previous sibling pointing forward", {K, 6, 60}, kPrevSibling, K, 207},
      {"last child pointing backward", {A, 10, at(A) - at(B)}, kLastChild, A, 207},
      {"last child pointing backward, met while descending",
       {E, 10, at(B) - at(E)},
       kNextSibling,
       K,
       2},
      {"last child of another level, met while descending",
       {E, 10, at(G) - at(E)},
       kNextSibling,
       K,
       2},
      {"last child pointing backward, first step of the descent",
       {K, 10, at(B) - at(K)},
       kNextSibling,
       K,
       207},
      {"last child back at the level's begin record: a cycle",
       {E, 10, at(K) - at(E)},
       kNextSibling,
       K,
       2},
      {"last child pointing into the record itself", {K, 10, 4}, kLastChild, K, 207},
      {"parent pointing into the record before", {D, 2, -4}, kParent, D, 207},
      {"previous sibling pointing into the record before", {D, 6, -30}, kPrevSibling, D, 207},
      {"last child past the end of the file", {A, 10, 100000}, kLastChild, A, 206},
      {"last child at the end of the file", {A, 10, end - at(A)}, kLastChild, A, 206},
      {"last child at the terminator byte", {A, 10, end - 1 - at(A)}, kLastChild, A, 207},
      {"parent before the start of the file", {F, 2, -100000}, kParent, F, 206},
      {"previous sibling before the start of the file", {G, 6, -at(G) - 1}, kPrevSibling, G, 206},
      {"last child into the middle of a record", {A, 10, at(F) + 10 - at(A)}, kLastChild, A, 207},
      {"parent into the middle of a record", {B, 2, at(A) + 3 - at(B)}, kParent, B, 207},
      {"previous sibling into the middle of a record",
       {F, 6, at(K) + 2 - at(F)},
       kPrevSibling,
       F,
       207},
      {"last child that is a record of another level", {K, 10, at(F) - at(K)}, kLastChild, K, 207},
      {"previous sibling of another parent", {E, 6, at(B) - at(E)}, kPrevSibling, E, 207},
      {"parent whose level ended before the event", {G, 2, at(K) - at(G)}, kParent, G, 207},
      {"a parent link that holds: to the log start record", {B, 2, -at(B)}, kParent, B, 0, -100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("u001");
    WriteFile(path, TreeLog(kScriptTree, {c.damage}).Build());
    for (QEL_LOG_FILE_MODE mode : kReadModes) {
      SCOPED_TRACE(mode);
      CLogFile log;
      ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
      const Events events = ReadEvents(log);
      ASSERT_EQ(kScriptTree.size(), events.all.size());
      EXPECT_EQ((Answer{c.code, c.found}), Ask(log, events, c.op, c.from));
      // Whatever the link did, every other operation from every event ends.
      NavigateAll(log);
    }
  }
}

TEST(LogFileNavigateTest, LinksDoNotLeaveTheLogAtItsLogicalStart) {
  // User 2's B names a parent inside user 1: inside the file, outside the log.
  const std::string u1 = TreeLog(kScriptTree).Terminator(false).Build();
  const long into_u1 = -static_cast<long>(u1.size()) + 100 - TreeLog(kScriptTree).OffsetOf(B + 1);
  const std::string u2 = TreeLog(kScriptTree, {{B, 2, into_u1}}).Build();
  TempDir dir;
  const std::string path = dir.File("u01");
  WriteFile(path, u1 + u2);
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED, static_cast<long>(u1.size())));
  const Events events = ReadEvents(log);
  EXPECT_EQ((Answer{206}), Ask(log, events, kParent, B));
  EXPECT_EQ((Answer{206}), Ask(log, events, kNextSibling, B));
  EXPECT_EQ((Answer{0, B}), Ask(log, events, kFirstChild, A));
}

TEST(LogFileNavigateTest, GuardsAndArguments) {
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, TreeLog(kScriptTree).Build());
  CLogEvent event;
  CLogEvent other;
  bool flag = true;
  {
    CLogFile closed;
    for (Op op : kAllOps)
      EXPECT_EQ(QEL_ERR_NOT_OPEN, Call(closed, op, &event, &other, &flag)) << op;
    EXPECT_EQ(QEL_ERR_NOT_OPEN, closed.GetFirstRootLogEvent(&event));
  }
  {
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED));
    ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&event));
    for (Op op : kAllOps) {
      EXPECT_EQ(1, Call(log, op, nullptr, &other, &flag)) << op;
      EXPECT_EQ(1, Call(log, op, &event, nullptr, nullptr)) << op;
    }
    EXPECT_EQ(1, log.GetFirstRootLogEvent(nullptr));
  }
  {
    // No event of type 5 or 14: the search ends with the log.
    const std::string plain = dir.File("plain");
    WriteFile(plain, TreeLog({{3, -1, -1, 1}, {4, 0}}).Build());
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(plain.c_str(), QEL_LOG_FILE_READ_STREAM));
    EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, log.GetFirstRootLogEvent(&event));
  }
  {
    // Mode 3: the reading operations refuse with 181, GetIsRootEvent answers
    // false, GetHasChildren reads the link of a record written.
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(dir.File("written").c_str(), QEL_LOG_FILE_WRITE));
    CLogEvent begin;
    begin.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(3));
    ASSERT_EQ(QEL_OK, log.WriteLogEvent(&begin));
    for (Op op : {kParent, kLastChild, kFirstChild, kPrevSibling, kNextSibling}) {
      EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, Call(log, op, &begin, &other, &flag)) << op;
    }
    flag = true;
    EXPECT_EQ(QEL_OK, log.GetIsRootEvent(&begin, &flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(QEL_OK, log.GetHasChildren(&begin, &flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetFirstRootLogEvent(&event));
    // Writing goes on at the end of the data.
    CLogEvent end;
    end.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(4));
    ASSERT_EQ(QEL_OK, log.WriteLogEvent(&end));
    ASSERT_EQ(QEL_OK, log.Close());
    CLogFile reader;
    ASSERT_EQ(QEL_OK, reader.Open(dir.File("written").c_str(), QEL_LOG_FILE_READ_MAPPED));
    const Events events = ReadEvents(reader);
    ASSERT_EQ(2u, events.all.size());
    EXPECT_EQ((Answer{0, 1}), Ask(reader, events, kLastChild, 0));
  }
}

}  // namespace
