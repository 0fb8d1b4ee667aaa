// CLog's filter (SetFilter, IsEventFiltered, the skipping in navigation) and
// FindNextEvent in both modes.
#include <functional>
#include <string>
#include <vector>

#include "loglib/search/log_event_search_criteria.h"
#include "tests/multilog/multilog_fixture.h"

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

// u01 holds users A and B (B's command failed: result 1), u02 user C.
class LogSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string a = WriteLog(dir_.File("a.log"), UserEvents("A"));
    const std::string b = WriteLog(dir_.File("b.log"), UserEvents("B", 0, 1));
    testsupport::WriteFile(AgentPath(dir_, "u01"), AgentLog({a, b}));
    testsupport::WriteFile(AgentPath(dir_, "u02"),
                           AgentLog({WriteLog(dir_.File("c.log"), UserEvents("C"))}));
    WriteLog(dir_.File("main"), {{5, "M0"},
                                 Insert("I0", "u01", 0),
                                 {20, "M1"},
                                 Insert("I1", "u01", static_cast<long>(a.size() - 1)),
                                 Insert("I2", "u02", 0),
                                 {6, "M2"}});
    WriteLog(dir_.File("ends_inserting"), {{5, "M0"}, Insert("I0", "u02", 0)});
    WriteLog(dir_.File("single"), {{3, "M0"}, {13, "M1"}, Insert("I0", "u02", 0), {4, "M2"}});
  }

  TempDir dir_;
};

using Fill = std::function<void(CLogEventSearchCriteria&)>;

TEST_F(LogSearchTest, FilterPassesOverMatchingEvents) {
  const std::vector<std::string> a = UserTags("A"), b = UserTags("B"), c = UserTags("C");
  auto without = [](std::vector<std::string> tags, const std::string& gone) {
    std::vector<std::string> kept;
    for (auto& t : tags) {
      if (t.substr(t.size() - 2) != gone) kept.push_back(t);
    }
    return kept;
  };
  const struct {
    const char* name;
    const char* main;
    bool set;  // whether a filter is set at all
    Fill fill;
    std::vector<std::string> tags;
    long end;
  } cases[] = {
      {"no filter", "main", false, [](CLogEventSearchCriteria&) {},
       Concat({{"M0"}, a, {"M1"}, b, c, {"M2"}}), 198},
      {"empty groups", "main", true, [](CLogEventSearchCriteria&) {},
       Concat({{"M0"}, a, {"M1"}, b, c, {"M2"}}), 198},
      {"event type 13", "main", true, [](CLogEventSearchCriteria& f) { f.AddEventType(13); },
       Concat({{"M0"}, without(a, ".6"), {"M1"}, without(b, ".6"), without(c, ".6"), {"M2"}}), 198},
      {"event types 1 and 20", "main", true,
       [](CLogEventSearchCriteria& f) {
         f.AddEventType(1);
         f.AddEventType(20);
       },
       Concat({{"M0"},
               without(without(a, ".0"), ".4"),
               without(without(b, ".0"), ".4"),
               without(without(c, ".0"), ".4"),
               {"M2"}}),
       198},
      // Compared without a configuration event, every event that does not
      // carry the pair itself fails the comparison and counts as filtered.
      {"event specific",
       "main",
       true,
       [](CLogEventSearchCriteria& f) { f.AddEventSpecific("Tag", "nothing"); },
       {"M0"},
       198},
      {"event specific, ending with an insert event",
       "ends_inserting",
       true,
       [](CLogEventSearchCriteria& f) { f.AddEventSpecific("Tag", "nothing"); },
       {"M0"},
       183},
      {"protocol groups", "main", true,
       [](CLogEventSearchCriteria& f) {
         f.AddProtocolHTTPCommand("http_recv");
         f.AddProtocolCommonCommand("sync_point");
         f.AddUserDefinedCommand("send");
       },
       Concat({{"M0"}, a, {"M1"}, b, c, {"M2"}}), 198},
      {"single-file mode",
       "single",
       true,
       [](CLogEventSearchCriteria& f) { f.AddEventType(13); },
       {"M0", "I0", "M2"},
       198},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLogEventSearchCriteria filter;
    c.fill(filter);
    CLog log;
    // Set while closed, in force after the next Open.
    EXPECT_EQ(QEL_OK, log.SetFilter(c.set ? &filter : nullptr));
    ASSERT_EQ(QEL_OK, log.Open(dir_.File(c.main).c_str(), QEL_LOG_READ_MAPPED));
    const Walk walk = WalkLog(log);
    EXPECT_EQ(c.tags, walk.tags);
    EXPECT_EQ(c.end, walk.end);
  }
}

TEST_F(LogSearchTest, FilteredTreeSteps) {
  CLogEventSearchCriteria filter;
  filter.AddEventType(1);  // the configuration events, first of each user
  filter.AddEventType(20);
  CLog log;
  log.SetFilter(&filter);
  ASSERT_EQ(QEL_OK, log.Open(dir_.File("main").c_str(), QEL_LOG_READ_MAPPED));
  CLogEvent m0;
  ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&m0));
  CLogEvent event;
  // The first child (A.0, filtered) is passed over with next-sibling steps.
  EXPECT_EQ(QEL_ERR_NO_PARENT, log.GetFirstChildLogEvent(&m0, &event));  // A.0 is a root: no parent
  ASSERT_EQ(QEL_OK, log.GetLastChildLogEvent(&m0, &event));
  EXPECT_EQ("M2", TagOf(event));
  // Back from M2: C.0 is filtered, its previous sibling B.0 (through I1) too,
  // and then M1 (type 20): I0 leads to A.0, filtered, and A.0 is the first.
  EXPECT_EQ(QEL_ERR_NO_PREV_SIBLING, log.GetPrevSiblingLogEvent(&event, &event));
}

TEST_F(LogSearchTest, ManyFilteredEventsInALoop) {
  // 20,000 events that the filter hides: skipped in a loop, not a recursion.
  std::vector<Ev> many = {{1, "D.0"}, {12, "D.1"}};
  for (int i = 0; i < 20000; ++i) many.push_back({40, ""});
  many.push_back({13, "D.2"});
  testsupport::WriteFile(AgentPath(dir_, "u09"), AgentLog({WriteLog(dir_.File("d.log"), many)}));
  WriteLog(dir_.File("big"), {{5, "M0"}, Insert("I0", "u09", 0), {6, "M1"}});
  CLogEventSearchCriteria filter;
  filter.AddEventType(40);
  CLog log;
  log.SetFilter(&filter);
  ASSERT_EQ(QEL_OK, log.Open(dir_.File("big").c_str(), QEL_LOG_READ_MAPPED));
  const Walk walk = WalkLog(log);
  EXPECT_EQ((std::vector<std::string>{"M0", "D.0", "D.1", "D.2", "M1"}), walk.tags);
  EXPECT_EQ(QEL_ERR_PAST_LOG_END, walk.end);
}

TEST_F(LogSearchTest, FindNextEvent) {
  const struct {
    const char* name;
    const char* main;
    Fill filter;
    Fill criteria;
    const char* from;
    long code;
    const char* found;
  } cases[] = {
      // Empty criteria: the next event that is neither filtered nor a
      // configuration event.
      {"empty", "main", nullptr, [](CLogEventSearchCriteria&) {}, "M0", QEL_OK, "A.1"},
      {"empty, filtered", "main", [](CLogEventSearchCriteria& f) { f.AddEventType(12); },
       [](CLogEventSearchCriteria&) {}, "M0", QEL_OK, "A.2"},
      {"type and result across junctions", "main", nullptr,
       [](CLogEventSearchCriteria& c) {
         c.AddEventType(40);
         c.AddEventResult(1);
       },
       "A.2", QEL_OK, "B.3"},
      {"from the main log into an agent log", "main", nullptr,
       [](CLogEventSearchCriteria& c) { c.AddEventType(13); }, "M1", QEL_OK, "B.6"},
      {"back to the main log", "main", nullptr,
       [](CLogEventSearchCriteria& c) { c.AddEventType(6); }, "C.2", QEL_OK, "M2"},
      {"no match", "main", nullptr, [](CLogEventSearchCriteria& c) { c.AddEventType(99); }, "M0",
       198, nullptr},
      {"no match, ending with an insert event", "ends_inserting", nullptr,
       [](CLogEventSearchCriteria& c) { c.AddEventType(99); }, "M0", 183, nullptr},
      // Single-file mode: the main log file's search; the filter takes no part.
      {"single-file", "single", [](CLogEventSearchCriteria& f) { f.AddEventType(13); },
       [](CLogEventSearchCriteria& c) { c.AddEventType(13); }, "M0", QEL_OK, "M1"},
      {"single-file, no match", "single", nullptr,
       [](CLogEventSearchCriteria& c) { c.AddEventType(99); }, "M0", 198, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLogEventSearchCriteria filter;
    if (c.filter) c.filter(filter);
    CLogEventSearchCriteria criteria;
    c.criteria(criteria);
    CLog log;
    CLogEvent from;
    CLogEvent found;
    EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.FindNextEvent(&from, &found, &criteria));
    ASSERT_EQ(QEL_OK, log.Open(dir_.File(c.main).c_str(), QEL_LOG_READ_MAPPED));
    // Walk to the start unfiltered, then search with the filter in force.
    long rc = log.GetFirstLogEvent(&from);
    while (rc == QEL_OK && TagOf(from) != c.from) rc = log.GetNextLogEvent(&from, &from);
    ASSERT_EQ(QEL_OK, rc);
    if (c.filter) log.SetFilter(&filter);
    EXPECT_EQ(c.code, log.FindNextEvent(&from, &found, &criteria));
    if (c.found != nullptr) {
      EXPECT_EQ(c.found, TagOf(found));
    }
    EXPECT_EQ(c.from, TagOf(from));  // the current event is not changed
  }
}

TEST_F(LogSearchTest, IsEventFiltered) {
  CLog log;
  ASSERT_EQ(QEL_OK, log.Open(dir_.File("main").c_str(), QEL_LOG_READ_MAPPED));
  CLogEvent event;
  ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&event));  // M0
  EXPECT_FALSE(log.IsEventFiltered(&event));
  CLogEventSearchCriteria filter;
  log.SetFilter(&filter);
  EXPECT_FALSE(log.IsEventFiltered(&event));
  filter.AddEventSpecific("Tag", "M0");
  EXPECT_TRUE(log.IsEventFiltered(&event));  // its own pair
  CLogEvent empty;
  EXPECT_TRUE(log.IsEventFiltered(&empty));  // cannot be compared
  CLogEventSearchCriteria types;
  types.AddEventType(6);
  log.SetFilter(&types);
  EXPECT_FALSE(log.IsEventFiltered(&event));
  EXPECT_EQ(&types, log.GetFilter());
  log.Close();
  EXPECT_EQ(&types, log.GetFilter());  // Close leaves the filter
}

}  // namespace
