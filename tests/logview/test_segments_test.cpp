// TestSegments reads a multi-file test piece by piece exactly as the walk of
// the whole test on one thread reads it: the segments read one after the
// other give the same calls of the visitor (logs begun and ended, events
// with their depth and parent), each hands over to the next, and one whose
// inserted log does not close its levels reads on to the end instead.
#include "logview/input/test_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using logview::EventVisitor;
using logview::LogUnit;
using logview::WalkedEvent;

// Every call of the visitor as a line of text.
class CallRecorder : public EventVisitor {
 public:
  void BeginLog(const LogUnit& unit) override { calls.push_back("begin " + Name(unit)); }
  bool Visit(const LogUnit& unit, const WalkedEvent& event) override {
    calls.push_back(Name(unit) + " " + event.id + " depth " + std::to_string(event.depth) +
                    " parent " + event.parent_id);
    return true;
  }
  void EndLog(const LogUnit& unit, int code) override {
    calls.push_back("end " + Name(unit) + " " + std::to_string(code));
  }
  std::vector<std::string> calls;

 private:
  static std::string Name(const LogUnit& unit) {
    return std::to_string(unit.host) + "/" + unit.user + " " + unit.insert_id;
  }
};

class TestSegmentsTest : public ::testing::Test {
 protected:
  // Two agents of three users each under one main log.
  void SetUp() override {
    logviewtest::MakeTest(dir_.File("test"), 2, {"--users", "3", "--events", "30"});
  }
  std::string Main() { return dir_.File("test/main"); }

  // The calls of the walk of the whole test on one thread, in file order
  // or as a tree down to `depth`.
  std::vector<std::string> WholeWalk(bool tree = false, int depth = -1) {
    logview::Input input;
    std::string error;
    EXPECT_TRUE(logview::DetectInput(Main(), &input, &error)) << error;
    CallRecorder recorder;
    logview::WalkOptions options;
    options.depth = depth;
    bool found = false;
    EXPECT_TRUE(tree ? logview::LogWalker().WalkTree(input, options, &recorder, &found, &error)
                     : logview::LogWalker().Walk(input, options, &recorder, &error));
    return recorder.calls;
  }

  // The calls of the segments read one at a time until one stops; *stopped_at
  // is the segment that stopped.
  std::vector<std::string> SegmentWalks(logview::TestSegments* plan, std::size_t* stopped_at) {
    std::vector<std::string> calls;
    *stopped_at = plan->size();
    for (std::size_t i = 0; i < plan->size(); ++i) {
      CallRecorder recorder;
      bool stop = false;
      std::string error;
      EXPECT_TRUE(plan->Walk(i, i + 1, logview::WalkOptions(), &recorder, &stop, &error)) << error;
      calls.insert(calls.end(), recorder.calls.begin(), recorder.calls.end());
      if (stop) {
        *stopped_at = i;
        break;
      }
    }
    return calls;
  }

  testsupport::TempDir dir_;
};

TEST_F(TestSegmentsTest, SegmentsReadOneAfterTheOtherAreTheWholeWalk) {
  struct Case {
    bool tree;
    int depth;
    std::size_t segments;
  } cases[] = {
      {false, -1, 8},  // the test start, six inserted logs, the test end
      {true, -1, 8},   // the same in the tree
      {true, 1, 8},    // the inserted logs' roots only
      {true, 0, 1},    // the test start alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tree ? "tree, depth " : "file order, depth ") +
                 std::to_string(c.depth));
    logview::TestSegments plan;
    std::string error;
    ASSERT_TRUE(plan.Plan(Main(), c.tree, c.depth, &error)) << error;
    EXPECT_EQ(plan.size(), c.segments);
    std::size_t stopped_at = 0;
    const std::vector<std::string> whole = WholeWalk(c.tree, c.depth);
    EXPECT_EQ(SegmentWalks(&plan, &stopped_at), whole);
    EXPECT_EQ(stopped_at, plan.size() - 1);  // only the last one ends the walk

    CallRecorder all;
    bool stop = false;
    ASSERT_TRUE(plan.Walk(0, plan.size(), logview::WalkOptions(), &all, &stop, &error));
    EXPECT_EQ(all.calls, whole);
    if (plan.size() < 5) continue;
    CallRecorder run;
    ASSERT_TRUE(plan.Walk(2, 5, logview::WalkOptions(), &run, &stop, &error));
    EXPECT_FALSE(stop);
  }
}

TEST_F(TestSegmentsTest, InsertedLogLeavingALevelOpenReadsOnToTheEnd) {
  // Agent 1's second user log loses its user end: its user level stays
  // open into the logs after it.
  const std::string path = dir_.File("test/agentlogfiles\\u01");
  std::string log = testsupport::ReadFile(path);
  const logviewtest::Order order = logviewtest::OrderOf(log);
  int user_ends = 0;
  for (const logviewtest::Rec& r : logviewtest::Records(log, order)) {
    if (r.type != 13 || ++user_ends != 2) continue;
    const std::size_t at = static_cast<std::size_t>(r.offset);
    logviewtest::Put16(&log, at + logviewtest::Get16(log, at + 18, order) + 6, 16, order);
  }
  ASSERT_EQ(user_ends, 3);
  testsupport::WriteFile(path, log);

  for (const bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "tree" : "file order");
    logview::TestSegments plan;
    std::string error;
    ASSERT_TRUE(plan.Plan(Main(), tree, -1, &error)) << error;
    std::size_t stopped_at = 0;
    EXPECT_EQ(SegmentWalks(&plan, &stopped_at), WholeWalk(tree));
    // File order: the second inserted log; the tree's links are sound, so
    // its walk hands over.
    EXPECT_EQ(stopped_at, tree ? plan.size() - 1 : 2u);
  }
}

}  // namespace
