// CLog's navigation: the walk across the junctions, the tree steps at the
// edges of inserted logical log files, and logs that a literal junction would
// walk for ever.
#include <string>
#include <vector>

#include "loglib/multilog/agent_log_file_information.h"
#include "tests/multilog/multilog_fixture.h"
#include "tests/support/record_encoder.h"

namespace {

using multilogtest::AgentLog;
using multilogtest::AgentPath;
using multilogtest::Concat;
using multilogtest::Ev;
using multilogtest::Insert;
using multilogtest::TagOf;
using multilogtest::UserEvents;
using multilogtest::UserTags;
using multilogtest::Walk;
using multilogtest::WalkLog;
using multilogtest::WriteLog;
using testsupport::TempDir;

// Agent log files beside the main logs: u01 holds users A (at 0) and B (at
// kB), u02 user C, u03 an empty user log, u04 a user D with an insert event
// of its own.
class LogNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string a = WriteLog(dir_.File("a.log"), UserEvents("A"));
    const std::string b = WriteLog(dir_.File("b.log"), UserEvents("B"));
    b_start_ = static_cast<long>(a.size() - 1);
    testsupport::WriteFile(AgentPath(dir_, "u01"), AgentLog({a, b}));
    testsupport::WriteFile(AgentPath(dir_, "u02"),
                           AgentLog({WriteLog(dir_.File("c.log"), UserEvents("C"))}));
    testsupport::WriteFile(AgentPath(dir_, "u03"), AgentLog({WriteLog(dir_.File("e.log"), {})}));
    testsupport::WriteFile(
        AgentPath(dir_, "u04"),
        AgentLog({WriteLog(dir_.File("d.log"),
                           {{1, "D.0"}, {12, "D.1"}, Insert("D.2", "u01", 0), {13, "D.3"}})}));
  }

  // The main log of a whole test: A, M1, B, C.
  std::vector<Ev> Standard() const {
    return {{5, "M0"},
            Insert("I0", "u01", 0),
            {20, "M1"},
            Insert("I1", "u01", b_start_),
            Insert("I2", "u02", 0),
            {6, "M2"}};
  }

  std::string Main(const std::vector<Ev>& events, const std::string& name = "main") {
    WriteLog(dir_.File(name), events);
    return dir_.File(name);
  }

  TempDir dir_;
  long b_start_ = 0;
};

// Walks from the first event to the event tagged `tag` into `event`.
void Find(CLog& log, const std::string& tag, CLogEvent* event) {
  long rc = log.GetFirstLogEvent(event);
  for (int i = 0; rc == QEL_OK && i < 1000; ++i) {
    if (TagOf(*event) == tag) return;
    rc = log.GetNextLogEvent(event, event);
  }
  ADD_FAILURE() << "no event tagged " << tag;
}

TEST_F(LogNavigationTest, WalksAcrossTheJunctions) {
  const std::vector<std::string> a = UserTags("A"), b = UserTags("B"), c = UserTags("C");
  const struct {
    const char* name;
    std::vector<Ev> events;
    std::vector<std::string> tags;
    long end;
  } cases[] = {
      {"a whole test", Standard(), Concat({{"M0"}, a, {"M1"}, b, c, {"M2"}}), QEL_ERR_PAST_LOG_END},
      {"ending with an insert event",
       {{5, "M0"}, Insert("I0", "u02", 0)},
       Concat({{"M0"}, c}),
       QEL_ERR_NO_MORE_EVENTS},
      {"an empty logical log file",
       {{5, "M0"}, Insert("I0", "u03", 0), {20, "M1"}, {6, "M2"}},
       {"M0"},
       QEL_ERR_NO_MORE_EVENTS},
      {"an insert event first",
       {Insert("I0", "u02", 0), {5, "M0"}, {6, "M1"}},
       {"I0", "M0", "M1"},
       QEL_ERR_PAST_LOG_END},
      // Read literally, the junction returns to the first of two insert
      // events at one start offset, and the walk enters the second again and
      // again; it returns through the entry it entered through.
      {"two insert events at one start offset",
       {{5, "M0"}, Insert("I0", "u01", 0), Insert("I1", "u01", 0), {6, "M1"}},
       Concat({{"M0"}, a, a, {"M1"}}),
       QEL_ERR_PAST_LOG_END},
      // An insert event read from an agent log is no junction: its unique
      // identifier names the agent log, and no entry has it. The step that
      // reaches it fails with QEL_ERR_NO_AGENT_ENTRY.
      {"an insert event inside an agent log",
       {{5, "M0"}, Insert("I0", "u04", 0), {6, "M1"}},
       {"M0", "D.0", "D.1"},
       QEL_ERR_NO_AGENT_ENTRY},
      // The main log opened again as an agent log: its insert event read
      // there is no junction either.
      {"a main log inserting itself",
       {{5, "M0"}, Insert("I0", "./main", 0), {6, "M1"}},
       {"M0", "M0"},
       QEL_ERR_NO_AGENT_ENTRY},
      {"without type 5: one log file",
       {{3, "M0"}, Insert("I0", "u01", 0), {4, "M1"}},
       {"M0", "I0", "M1"},
       QEL_ERR_PAST_LOG_END},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string main = Main(c.events);
    for (QEL_LOG_MODE mode : {QEL_LOG_READ_MAPPED, QEL_LOG_READ_STREAM}) {
      SCOPED_TRACE(mode);
      CLog log;
      ASSERT_EQ(QEL_OK, log.Open(main.c_str(), mode));
      const Walk walk = WalkLog(log);
      EXPECT_EQ(c.tags, walk.tags);
      EXPECT_EQ(c.end, walk.end);
    }
  }
}

// The entry of an insert event is the one with the event's unique
// identifier: a main log's insert event is replaced by the first event of
// its logical log file; an insert event read from an agent log, which
// names that file, has none (QEL_ERR_NO_AGENT_ENTRY) and stays as it is.
TEST_F(LogNavigationTest, InsertEventIsLookedUpByItsUniqueIdentifier) {
  const struct {
    const char* what;
    const char* before;  // the event read before the insert event
    long result;
    std::string tag;  // the event afterwards
  } cases[] = {
      {"an insert event of the main log", "M0", QEL_OK, "D.0"},
      {"an insert event of an agent log", "D.1", QEL_ERR_NO_AGENT_ENTRY, "D.2"},
  };
  const std::string main = Main({{5, "M0"}, Insert("I0", "u04", 0), {6, "M1"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CLog log;
    ASSERT_EQ(QEL_OK, log.Open(main.c_str(), QEL_LOG_READ_MAPPED));
    CLogEvent event;
    Find(log, c.before, &event);
    CLogFile* file = nullptr;
    ASSERT_EQ(QEL_OK, event.GetLogFilePtr(file));
    ASSERT_EQ(QEL_OK, file->GetNextLogEvent(&event, &event));  // the insert event, as read
    EXPECT_EQ(log.UpdateIfInsertAgentLogFileEvent(&event), c.result);
    EXPECT_EQ(TagOf(event), c.tag);
    log.Close();
  }
}

// Enters the insert event with identifier `id`, read again from the main
// log file: it enters the logical log file of entry `entry`, whose insert
// event the junction back finds, and its first event is tagged `first`.
void ExpectEntersEntry(CLog& log, const std::string& id, int entry, const std::string& first) {
  CLogEvent insert;
  ASSERT_EQ(QEL_OK, log.GetMainLogFile()->GetLogEventByID(id.c_str(), &insert));
  ASSERT_EQ(QEL_OK, log.UpdateIfInsertAgentLogFileEvent(&insert));
  EXPECT_EQ(first, TagOf(insert));
  CLogFile* file = nullptr;
  ASSERT_EQ(QEL_OK, insert.GetLogFilePtr(file));
  CLogEvent* back = nullptr;
  ASSERT_EQ(QEL_OK, log.GetInsertAgentLogFileEvent(file, back));
  EXPECT_EQ(log.GetAgentLogFileInformation(entry)->GetLogEvent(), back);
}

// Insert events entered in any order (a walk backwards, a step to a
// sibling, an event found again by its identifier, the same one twice, two
// at one start offset) each enter their own entry, and the junction back
// finds that entry's insert event; also after the log is opened again with
// fewer entries.
TEST_F(LogNavigationTest, InsertEventsEnteredInAnyOrder) {
  const std::vector<Ev> events = {{5, "M0"},
                                  Insert("I0", "u01", 0),
                                  Insert("I1", "u01", b_start_),
                                  {20, "M1"},
                                  Insert("I2", "u02", 0),
                                  Insert("I3", "u01", 0),
                                  Insert("I4", "u01", b_start_),
                                  {6, "M2"}};
  const char* const first_tags[] = {"A.0", "B.0", "C.0", "A.0", "B.0"};
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 2, 0, 4, 1, 3, 3}, {1, 4}, {3, 0, 4, 1}};
  const std::string main = Main(events);
  const std::string small = Main({{5, "M0"}, Insert("I0", "u02", 0), {6, "M1"}}, "small");
  CLog log;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(QEL_OK, log.Open(main.c_str(), QEL_LOG_READ_MAPPED));
    ASSERT_EQ(5, log.GetAgentLogFileCount());
    // The identifiers of the insert events as the main log file reads them.
    std::vector<std::string> ids;
    CLogEvent event;
    long rc = log.GetMainLogFile()->GetFirstLogEvent(&event);
    for (; rc == QEL_OK; rc = log.GetMainLogFile()->GetNextLogEvent(&event, &event)) {
      QEL_LOG_EVENT_TYPE type;
      ASSERT_EQ(QEL_OK, event.GetEventType(&type));
      char id[300];
      event.GetUniqueID(id, sizeof id);
      if (type == QEL_TYPE_INSERT_LOG) ids.push_back(id);
    }
    ASSERT_EQ(5u, ids.size());
    for (const std::vector<int>& order : orders) {
      for (const int k : order) {
        SCOPED_TRACE(k);
        ExpectEntersEntry(log, ids[k], k, first_tags[k]);
      }
    }
    // Entry 0's insert event overwritten by the caller with I3's record: I3
    // still enters through entry 3, its place, however it is reached, and I0
    // has no entry any more (no insert event has its identifier).
    CLogEvent* changed = log.GetAgentLogFileInformation(0)->GetLogEvent();
    ASSERT_EQ(QEL_OK, log.GetMainLogFile()->GetLogEventByID(ids[3].c_str(), changed));
    for (const int k : {3, 3, 1, 3, 4, 3}) {
      SCOPED_TRACE(k);
      ExpectEntersEntry(log, ids[k], k, first_tags[k]);
    }
    CLogEvent insert0;
    ASSERT_EQ(QEL_OK, log.GetMainLogFile()->GetLogEventByID(ids[0].c_str(), &insert0));
    EXPECT_EQ(QEL_ERR_NO_AGENT_ENTRY, log.UpdateIfInsertAgentLogFileEvent(&insert0));
    ASSERT_EQ(QEL_OK, log.GetMainLogFile()->GetLogEventByID(ids[0].c_str(), changed));

    // The walk backwards along the test start's children enters I4 .. I0.
    CLogEvent current;
    Find(log, "M2", &current);
    std::vector<std::string> firsts;
    for (int i = 0; i < 20; ++i) {
      if (log.GetPrevSiblingLogEvent(&current, &current) != QEL_OK) break;
      firsts.push_back(TagOf(current));
    }
    EXPECT_EQ((std::vector<std::string>{"B.0", "A.0", "C.0", "M1", "B.0", "A.0"}), firsts);
    ASSERT_EQ(QEL_OK, log.Close());
    // A smaller log in between: nothing of the larger table is left.
    ASSERT_EQ(QEL_OK, log.Open(small.c_str(), QEL_LOG_READ_MAPPED));
    const Walk walk = WalkLog(log);
    EXPECT_EQ(Concat({{"M0"}, UserTags("C"), {"M1"}}), walk.tags);
    ASSERT_EQ(QEL_OK, log.Close());
  }
}

TEST_F(LogNavigationTest, TreeStepsAtTheJunctions) {
  enum Op { kParent, kPrev, kNext, kFirstChild, kLastChild, kConfig };
  const struct {
    Op op;
    const char* from;
    long code;
    const char* found;  // tag of the output on success
  } cases[] = {
      {kParent, "A.1", QEL_OK, "M0"},  // an inserted root: the insert event's parent
      {kParent, "A.0", QEL_OK, "M0"},
      {kParent, "B.1", QEL_OK, "M0"},
      {kParent, "A.3", QEL_OK, "A.2"},
      {kParent, "M0", QEL_ERR_NO_PARENT, nullptr},
      {kParent, "M1", QEL_OK, "M0"},
      {kPrev, "A.0", QEL_ERR_NO_PREV_SIBLING, nullptr},  // I0 is the first of its level
      {kPrev, "B.0", QEL_OK, "M1"},                      // I1's previous sibling
      {kPrev, "C.0", QEL_OK, "B.0"},                     // I1, entered
      {kPrev, "B.1", QEL_OK, "B.0"},
      {kPrev, "M1", QEL_OK, "A.0"},
      {kPrev, "M2", QEL_OK, "C.0"},
      {kPrev, "A.3", QEL_ERR_NO_PREV_SIBLING, nullptr},  // not a root: no junction
      {kNext, "M1", QEL_OK, "B.0"},
      {kNext, "M0", QEL_ERR_NO_PARENT, nullptr},
      {kNext, "A.1", QEL_ERR_NO_PARENT,
       nullptr},  // a root has no parent: the log file's QEL_ERR_NO_PARENT
      {kNext, "A.0", QEL_ERR_NO_PARENT, nullptr},
      {kNext, "A.2", QEL_OK, "A.6"},
      {kNext, "A.6", QEL_ERR_NO_NEXT_SIBLING, nullptr},
      {kNext, "C.6", QEL_ERR_NO_NEXT_SIBLING, nullptr},
      {kFirstChild, "M0", QEL_OK, "A.0"},
      {kFirstChild, "A.1", QEL_OK, "A.2"},
      {kFirstChild, "A.3", QEL_ERR_NO_FIRST_CHILD, nullptr},
      {kLastChild, "M0", QEL_OK, "M2"},
      {kLastChild, "B.1", QEL_OK, "B.6"},
      {kLastChild, "M1", QEL_ERR_NO_LAST_CHILD, nullptr},
      {kConfig, "A.3", QEL_OK, "A.0"},
      {kConfig, "B.4", QEL_OK, "B.0"},
      {kConfig, "M1", QEL_ERR_NO_CONFIG_POSITION, nullptr},
  };
  const std::string main = Main(Standard());
  CLog log;
  ASSERT_EQ(QEL_OK, log.Open(main.c_str(), QEL_LOG_READ_MAPPED));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("op ") + std::to_string(c.op) + " from " + c.from);
    for (bool same_object : {false, true}) {
      CLogEvent current;
      CLogEvent other;
      Find(log, c.from, &current);
      CLogEvent* output = same_object ? &current : &other;
      long rc = -1;
      switch (c.op) {
        case kParent:
          rc = log.GetParentLogEvent(&current, output);
          break;
        case kPrev:
          rc = log.GetPrevSiblingLogEvent(&current, output);
          break;
        case kNext:
          rc = log.GetNextSiblingLogEvent(&current, output);
          break;
        case kFirstChild:
          rc = log.GetFirstChildLogEvent(&current, output);
          break;
        case kLastChild:
          rc = log.GetLastChildLogEvent(&current, output);
          break;
        case kConfig:
          rc = log.GetConfigLogEvent(&current, output);
          break;
      }
      EXPECT_EQ(c.code, rc);
      if (c.found != nullptr && rc == QEL_OK) {
        EXPECT_EQ(c.found, TagOf(*output));
      }
    }
  }

  // GetHasChildren: true for an insert event, whose first child is what the
  // main log file answers.
  const struct {
    const char* tag;
    bool has;
  } children[] = {{"M0", true}, {"M1", false}, {"A.1", true}, {"A.3", false}};
  for (const auto& c : children) {
    CLogEvent event;
    Find(log, c.tag, &event);
    bool has = !c.has;
    EXPECT_EQ(QEL_OK, log.GetHasChildren(&event, &has));
    EXPECT_EQ(c.has, has) << c.tag;
  }
  CLogEvent root;
  ASSERT_EQ(QEL_OK, log.GetFirstRootLogEvent(&root));
  EXPECT_EQ("M0", TagOf(root));
  CLogEvent m1;
  Find(log, "M1", &m1);
  CLogEvent insert;
  ASSERT_EQ(QEL_OK, log.GetMainLogFile()->GetPrevSiblingLogEvent(&m1, &insert));
  bool has = false;
  EXPECT_EQ(QEL_OK, log.GetHasChildren(&insert, &has));
  EXPECT_TRUE(has);
  CLogEvent child;
  EXPECT_EQ(QEL_ERR_NO_FIRST_CHILD, log.GetFirstChildLogEvent(&insert, &child));

  // Events by identifier, in the main log and in both logical log files of
  // the shared agent log file.
  for (const char* tag : {"M1", "A.3", "B.3", "C.5"}) {
    CLogEvent event;
    Find(log, tag, &event);
    char id[300];
    event.GetUniqueID(id, sizeof id);
    CLogEvent again;
    EXPECT_EQ(QEL_OK, log.GetLogEventByID(id, &again)) << id;
    EXPECT_EQ(tag, TagOf(again)) << id;
  }
  CLogEvent event;
  EXPECT_EQ(QEL_ERR_NULL_ARGUMENT, log.GetLogEventByID(nullptr, &event));
}

TEST_F(LogNavigationTest, NextSiblingJunctionAtAnEndRecordOfTheRootLevel) {
  // A logical log file whose records are all roots (links 0, hand-encoded):
  // its user end answers QEL_ERR_NO_NEXT_SIBLING at the root level, and the step continues with
  // the insert event's next sibling.
  using testsupport::LogBuilder;
  using testsupport::RecordBuilder;
  testsupport::WriteFile(AgentPath(dir_, "u05"),
                         LogBuilder()
                             .Add(RecordBuilder().Type(1).AddProperty("Tag", "F.0"))
                             .Add(RecordBuilder().Type(13).AddProperty("Tag", "F.1"))
                             .Terminator(false)
                             .Build());
  CLog log;
  ASSERT_EQ(QEL_OK,
            log.Open(Main({{5, "M0"}, Insert("I0", "u05", 0), {20, "M1"}, {6, "M2"}}).c_str(),
                     QEL_LOG_READ_MAPPED));
  CLogEvent event;
  CLogEvent sibling;
  Find(log, "F.1", &event);
  ASSERT_EQ(QEL_OK, log.GetNextSiblingLogEvent(&event, &sibling));
  EXPECT_EQ("M1", TagOf(sibling));
  ASSERT_EQ(QEL_OK, log.GetNextSiblingLogEvent(&event, &event));  // into itself
  EXPECT_EQ("M1", TagOf(event));
  Find(log, "F.1", &event);
  EXPECT_EQ(QEL_ERR_NO_PREV_SIBLING,
            log.GetPrevSiblingLogEvent(&event, &sibling));  // I0 is the first
  Find(log, "F.0", &event);
  EXPECT_EQ(QEL_ERR_NO_PARENT, log.GetNextSiblingLogEvent(&event, &sibling));
  EXPECT_EQ((std::vector<std::string>{"M0", "F.0", "F.1", "M1", "M2"}), WalkLog(log).tags);
}

TEST_F(LogNavigationTest, ClosedAndPositions) {
  CLog log;
  CLogEvent event;
  long value = 0;
  bool has = false;
  char* blob = nullptr;
  short size = -1;
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetFirstLogEvent(&event));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetFirstRootLogEvent(&event));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetNextLogEvent(&event, &event));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetParentLogEvent(&event, &event));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetHasChildren(&event, &has));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetLogEventByID("main-1", &event));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetCurrentPosition(&value));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetCurrentOffset(&value));
  // The BLOB of an event, whatever the state of the log: the event's answer.
  EXPECT_EQ(QEL_ERR_EVENT_NOT_SET, log.GetBLOBSize(&event, &size));

  ASSERT_EQ(QEL_OK, log.Open(Main(Standard()).c_str(), QEL_LOG_READ_MAPPED));
  Find(log, "A.1", &event);
  EXPECT_EQ(QEL_OK, log.GetBLOBSize(&event, &size));
  EXPECT_EQ(32, size);
  EXPECT_EQ(QEL_OK, log.GetBLOBPtr(&event, &blob));
  EXPECT_EQ(43, blob[0]);
  // The main log file's offset, also while the walk is inside an agent log.
  long offset = -1;
  EXPECT_EQ(QEL_OK, log.GetCurrentOffset(&offset));
  CLogFile* main = log.GetMainLogFile();
  long main_offset = -2;
  main->GetCurrentOffset(&main_offset);
  EXPECT_EQ(main_offset, offset);
  EXPECT_EQ(QEL_OK, log.GetCurrentPosition(&value));
  // An event that was not read from a log file.
  CLogEvent empty;
  EXPECT_NE(QEL_OK, log.GetNextLogEvent(&empty, &event));
  // An event read from a log file whose log file pointer was cleared: a code,
  // not a step through a null log file.
  Find(log, "A.1", &event);
  ASSERT_EQ(QEL_OK, event.SetLogFilePtr(nullptr));
  CLogEvent output;
  EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetNextLogEvent(&event, &output));
  has = true;
  EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetHasChildren(&event, &has));
  EXPECT_FALSE(has);
  log.Close();
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetCurrentOffset(&value));
}

}  // namespace
