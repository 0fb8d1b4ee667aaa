// OrderedParallel hands over what the tasks wrote in task order, exactly as a
// run on one thread would, with any number of threads and any buffer
// limits, and stops cleanly when the sink refuses.
#include "logview/input/ordered_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using logview::OrderedParallel;
using logview::ParallelLimits;
using logview::TaskStream;

// Task i writes lines of a size that varies with i (task 3 writes far more
// than any buffer limit of the table), and one line to its error stream.
std::string TaskText(std::size_t i) {
  std::string text;
  const std::size_t lines = i % 4 == 3 ? 5000 : i % 3 + 1;
  for (std::size_t k = 0; k < lines; ++k) {
    text += "task " + std::to_string(i) + " line " + std::to_string(k) + "\n";
  }
  return text;
}

std::string TaskError(std::size_t i) { return "task " + std::to_string(i) + " done\n"; }

TEST(OrderedParallelTest, OutputInTaskOrderForAnyJobsAndLimits) {
  constexpr std::size_t kTasks = 23;
  std::string expected_out, expected_err;
  for (std::size_t i = 0; i < kTasks; ++i) {
    expected_out += TaskText(i);
    expected_err += TaskError(i);
  }
  const ParallelLimits cases[] = {
      {1, 0, 16 << 20}, {2, 1, 64}, {7, 0, 1}, {7, 3, 4096}, {16, 40, 16 << 20},
  };
  for (const ParallelLimits& limits : cases) {
    SCOPED_TRACE("jobs " + std::to_string(limits.jobs) + ", window " +
                 std::to_string(limits.window) + ", buffer " + std::to_string(limits.task_buffer));
    std::string out, err;
    std::vector<std::size_t> finished;
    std::vector<int> results(kTasks, -1);
    const bool complete = OrderedParallel::Run(
        kTasks, limits,
        [&](std::size_t i, std::FILE* o, std::FILE* e) {
          const std::string text = TaskText(i);
          // In pieces, so that the streams' buffers fill more than once.
          for (std::size_t at = 0; at < text.size(); at += 1000) {
            std::fwrite(text.data() + at, 1, std::min<std::size_t>(1000, text.size() - at), o);
          }
          std::fputs(TaskError(i).c_str(), e);
          results[i] = static_cast<int>(i) * 2;
        },
        [&](TaskStream stream, const char* bytes, std::size_t n) {
          (stream == TaskStream::kOut ? out : err).append(bytes, n);
          return true;
        },
        [&](std::size_t i) {
          // A task's result is there when it is finished, and tasks finish in order.
          EXPECT_EQ(results[i], static_cast<int>(i) * 2);
          finished.push_back(i);
        });
    EXPECT_TRUE(complete);
    EXPECT_EQ(out, expected_out);
    EXPECT_EQ(err, expected_err);
    ASSERT_EQ(finished.size(), kTasks);
    for (std::size_t i = 0; i < kTasks; ++i) EXPECT_EQ(finished[i], i);
  }
}

TEST(OrderedParallelTest, SinkThatRefusesStopsTheRun) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    std::atomic<int> started{0};
    std::string out;
    const bool complete = OrderedParallel::Run(
        200, {jobs, 2, 128},
        [&](std::size_t i, std::FILE* o, std::FILE*) {
          ++started;
          const std::string text = TaskText(i);
          std::fwrite(text.data(), 1, text.size(), o);
        },
        [&](TaskStream, const char* bytes, std::size_t n) {
          out.append(bytes, n);
          return out.size() < 100;
        },
        [](std::size_t) {});
    EXPECT_FALSE(complete);
    // Tasks far ahead of the one refused were never started.
    EXPECT_LT(started.load(), 200);
    EXPECT_EQ(out.rfind(TaskText(0), 0), 0u);
  }
}

TEST(OrderedParallelTest, NoTasks) {
  EXPECT_TRUE(OrderedParallel::Run(
      0, {4, 0, 1}, [](std::size_t, std::FILE*, std::FILE*) { FAIL(); },
      [](TaskStream, const char*, std::size_t) { return true; }, [](std::size_t) { FAIL(); }));
  EXPECT_GE(logview::AvailableCores(), 1);
}

}  // namespace
