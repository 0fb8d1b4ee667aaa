// ParallelWalk with its tasks' visitors merged into one another on the
// threads (CombineWith): whatever the jobs and the runs of logs, the caller
// ends up with what one visitor sees walking the logs in order, and a log
// that cannot be opened, or a visitor that stops the walk, ends the merges
// where merging each task in order would.
#include "logview/input/parallel_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"
#include "logview/render/output.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

// A line per log begun and per event, stopping the walk at the
// `stop_at`-th event seen (0: never).
class Lines : public logview::EventVisitor {
 public:
  explicit Lines(long stop_at = 0) : stop_at_(stop_at) {}
  void BeginLog(const logview::LogUnit& unit) override { text += "begin " + unit.user + "\n"; }
  bool Visit(const logview::LogUnit& /*unit*/, const logview::WalkedEvent& event) override {
    text += std::to_string(event.offset) + "\n";
    return ++seen_ != stop_at_;
  }
  void EndLog(const logview::LogUnit& /*unit*/, int code) override {
    text += "end " + std::to_string(code) + "\n";
  }

  std::string text;

 private:
  long stop_at_;
  long seen_ = 0;
};

class LinesTask : public logview::UnitTask {
 public:
  explicit LinesTask(long stop_at) : lines(stop_at) {}
  logview::EventVisitor* visitor() override { return &lines; }
  Lines lines;
};

struct Walked {
  bool ok = false;
  std::string text;
};

// The walk of `units` on `jobs` threads in runs of `tasks_per_job` per job
// (runs that shrink to the end with `shrinking`), the tasks' lines merged on
// the threads (`combine`) or in order; every task stops at its `stop_at`-th
// event.
Walked WalkInParallel(const std::vector<logview::LogUnit>& units, int jobs,
                      std::size_t tasks_per_job, bool combine, long stop_at,
                      bool shrinking = false) {
  logview::ParallelWalkOptions options;
  options.jobs = jobs;
  options.tasks_per_job = tasks_per_job;
  options.shrinking_runs = shrinking;
  Walked walked;
  const auto make = [stop_at](std::FILE*, std::FILE*) {
    return std::unique_ptr<logview::UnitTask>(new LinesTask(stop_at));
  };
  const auto text = [](logview::UnitTask* task) {
    return &static_cast<LinesTask*>(task)->lines.text;
  };
  const auto merge = [&walked, &text](logview::UnitTask* task) { walked.text += *text(task); };
  logview::ParallelWalk walk;
  if (combine) {
    walk.CombineWith([&text](logview::UnitTask* earlier, logview::UnitTask* later) {
      *text(earlier) += *text(later);
    });
  }
  logview::Output out(stdout);
  std::string error;
  walked.ok = walk.Run(units, options, make, merge, &out, &error);
  return walked;
}

class ParallelWalkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    logviewtest::MakeAgentDirectory(dir_->File("agent"), 23, 12, 4, true);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::vector<logview::LogUnit> Units() {
    logview::Input input;
    std::string error;
    EXPECT_TRUE(logview::DetectInput(dir_->File("agent"), &input, &error)) << error;
    return logview::LogWalker::Units(input);
  }

  static testsupport::TempDir* dir_;
};

testsupport::TempDir* ParallelWalkTest::dir_ = nullptr;

TEST_F(ParallelWalkTest, CombinedTasksGiveTheWalkInOrder) {
  const std::vector<logview::LogUnit> units = Units();
  ASSERT_EQ(units.size(), 23u);
  logview::Input input;
  std::string error;
  ASSERT_TRUE(logview::DetectInput(dir_->File("agent"), &input, &error)) << error;
  Lines one;
  ASSERT_TRUE(logview::LogWalker().Walk(input, logview::WalkOptions(), &one, &error)) << error;
  for (int jobs : {2, 3, 5, 8, 30}) {
    for (std::size_t per_job : {1u, 2u, 0u}) {
      for (bool shrinking : {false, true}) {
        const Walked walked = WalkInParallel(units, jobs, per_job, true, 0, shrinking);
        EXPECT_TRUE(walked.ok);
        EXPECT_EQ(walked.text, one.text)
            << "jobs " << jobs << ", runs per job " << per_job << (shrinking ? ", shrinking" : "");
      }
    }
  }
}

// A log that cannot be opened, or a visitor that stops: the caller gets
// what merging each task in order gives.
TEST_F(ParallelWalkTest, CombinedTasksEndWhereTheWalkEnds) {
  struct Case {
    const char* what;
    std::size_t missing;  // the log whose file is not there (units.size(): none)
    long stop_at;         // as Lines takes it
  };
  std::vector<logview::LogUnit> units = Units();
  const Case cases[] = {
      {"first log missing", 0, 0},
      {"middle log missing", 11, 0},
      {"last log missing", units.size() - 1, 0},
      {"each task stops at its 5th event", units.size(), 5},
      {"stop and a missing log", 16, 30},
  };
  for (const Case& c : cases) {
    std::vector<logview::LogUnit> some = units;
    if (c.missing < some.size()) some[c.missing].file = dir_->File("no such log");
    for (int jobs : {2, 3, 8}) {
      for (std::size_t per_job : {1u, 3u, 0u}) {
        const Walked in_order = WalkInParallel(some, jobs, per_job, false, c.stop_at);
        const Walked combined = WalkInParallel(some, jobs, per_job, true, c.stop_at);
        // Other runs: each task stops elsewhere.
        const Walked shrinking_in_order =
            WalkInParallel(some, jobs, per_job, false, c.stop_at, true);
        const Walked shrinking = WalkInParallel(some, jobs, per_job, true, c.stop_at, true);
        const std::string shown = std::string(c.what) + ", jobs " + std::to_string(jobs) +
                                  ", runs per job " + std::to_string(per_job);
        EXPECT_EQ(combined.ok, in_order.ok) << shown;
        EXPECT_EQ(combined.text, in_order.text) << shown;
        EXPECT_EQ(shrinking.ok, shrinking_in_order.ok) << shown << ", shrinking";
        EXPECT_EQ(shrinking.text, shrinking_in_order.text) << shown << ", shrinking";
        EXPECT_FALSE(in_order.text.empty() && c.missing != 0) << shown;
      }
    }
  }
}

}  // namespace
