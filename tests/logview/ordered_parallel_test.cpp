// OrderedParallel hands over what the tasks wrote in task order, exactly as a
// run on one thread would, with any number of threads and any buffer
// limits, and stops cleanly when the sink refuses.
#include "logview/input/ordered_parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "logview/render/output.h"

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

// Writes `text` in pieces of the sizes a task's writes come in: single
// bytes, formatted lines, a few hundred bytes, blocks of many chunks.
void WriteInPieces(const std::string& text, std::FILE* stream) {
  static const std::size_t kPieces[] = {1, 1, 300, 1, 70000};
  std::size_t at = 0;
  for (std::size_t k = 0; at < text.size(); ++k) {
    const std::size_t n = std::min(kPieces[k % 5], text.size() - at);
    if (k % 5 == 1) {
      std::fprintf(stream, "%.*s", static_cast<int>(n), text.data() + at);
    } else {
      std::fwrite(text.data() + at, 1, n, stream);
    }
    at += n;
  }
}

TEST(OrderedParallelTest, OutputInTaskOrderForAnyJobsAndLimits) {
  constexpr std::size_t kTasks = 23;
  std::string expected_out, expected_err;
  for (std::size_t i = 0; i < kTasks; ++i) {
    expected_out += TaskText(i);
    expected_err += TaskError(i);
  }
  // jobs, window, task buffer, chunk: chunks of a byte or a few, of one
  // write and of more than any task writes.
  const ParallelLimits cases[] = {
      {1, 0, 16 << 20, 256 << 10}, {2, 1, 64, 256 << 10}, {7, 0, 1, 3},
      {7, 3, 4096, 1000},          {16, 40, 16 << 20, 1}, {3, 0, 1 << 20, 3 << 20},
  };
  for (const ParallelLimits& limits : cases) {
    SCOPED_TRACE("jobs " + std::to_string(limits.jobs) + ", window " +
                 std::to_string(limits.window) + ", buffer " + std::to_string(limits.task_buffer) +
                 ", chunk " + std::to_string(limits.chunk));
    std::string out, err;
    std::vector<std::size_t> finished;
    std::vector<int> results(kTasks, -1);
    const bool complete = OrderedParallel::Run(
        kTasks, limits,
        [&](std::size_t i, std::FILE* o, std::FILE* e) {
          WriteInPieces(TaskText(i), o);
          WriteInPieces(TaskError(i), e);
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

TEST(OrderedParallelTest, SinkThatFailsMidwayIsHandedNothingMore) {
  std::string expected_out;
  for (std::size_t i = 0; i < 60; ++i) expected_out += TaskText(i);
  // Tasks that wait for room (a small task buffer) or hold many chunks when
  // the sink fails: the run still ends.
  const ParallelLimits cases[] = {{4, 0, 64, 100}, {4, 12, 1 << 20, 4096}, {1, 0, 16 << 20, 700}};
  for (const ParallelLimits& limits : cases) {
    for (int refused_call : {1, 2, 37}) {
      SCOPED_TRACE("jobs " + std::to_string(limits.jobs) + ", chunk " +
                   std::to_string(limits.chunk) + ", refused call " + std::to_string(refused_call));
      int calls = 0;
      bool refused = false;
      std::string out;
      const bool complete = OrderedParallel::Run(
          60, limits,
          [&](std::size_t i, std::FILE* o, std::FILE* e) {
            WriteInPieces(TaskText(i), o);
            WriteInPieces(TaskError(i), e);
          },
          [&](TaskStream stream, const char* bytes, std::size_t n) {
            EXPECT_FALSE(refused) << "handed more after refusing";
            if (++calls == refused_call) {
              refused = true;
              return false;
            }
            if (stream == TaskStream::kOut) out.append(bytes, n);
            return true;
          },
          [](std::size_t) {});
      EXPECT_FALSE(complete);
      EXPECT_TRUE(refused);
      EXPECT_EQ(expected_out.compare(0, out.size(), out), 0) << "not the output's beginning";
    }
  }
}

// Writes `text` through an Output on a task's stream, in turns: written
// (pieces the Output buffers, and blocks past its buffer), and filled into
// blocks the stream lends, handed back full, partly filled or empty.
void WriteLending(const std::string& text, std::FILE* stream) {
  logview::BlockLender* lender = OrderedParallel::LenderOf(stream);
  ASSERT_NE(lender, nullptr);
  logview::Output output(stream, 64, lender);
  std::size_t size = 0;
  char* block = output.Lend(&size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(output.Lend(&size), nullptr) << "one block at a time";
  std::size_t at = 0;
  for (std::size_t k = 0; at < text.size(); ++k) {
    const std::size_t left = text.size() - at;
    std::size_t n = 0;
    switch (k % 5) {
      case 0:  // buffered
      case 3:  // past the buffer
        n = std::min<std::size_t>(k % 5 == 0 ? 20 : 70000, left);
        output.Write(text.data() + at, n);
        break;
      case 1:  // a part of the block
      case 4:  // the whole block
        n = std::min(k % 5 == 1 ? size / 2 + 1 : size, left);
        std::memcpy(block, text.data() + at, n);
        block = output.Hand(block, n, true, &size);
        ASSERT_NE(block, nullptr);
        break;
      case 2:  // none of it
        block = output.Hand(block, 0, true, &size);
        ASSERT_NE(block, nullptr);
        break;
    }
    at += n;
  }
  // Ended with a block lent and bytes buffered: Finish writes the bytes.
  output.Write("", 0);
  EXPECT_TRUE(output.Finish());
}

TEST(OrderedParallelTest, LentBlocksInTaskOrder) {
  constexpr std::size_t kTasks = 23;
  std::string expected_out, expected_err;
  for (std::size_t i = 0; i < kTasks; ++i) {
    expected_out += TaskText(i);
    expected_err += TaskError(i);
  }
  ParallelLimits whole{4, 0, 4096, 1000};
  whole.whole_tasks = true;
  const ParallelLimits cases[] = {
      {1, 0, 16 << 20, 256 << 10}, {7, 0, 1, 3}, {7, 3, 4096, 1000}, {3, 0, 1 << 20, 1}, whole,
  };
  for (const ParallelLimits& limits : cases) {
    SCOPED_TRACE("jobs " + std::to_string(limits.jobs) + ", buffer " +
                 std::to_string(limits.task_buffer) + ", chunk " + std::to_string(limits.chunk) +
                 (limits.whole_tasks ? ", whole tasks" : ""));
    std::string out, err;
    const bool complete = OrderedParallel::Run(
        kTasks, limits,
        [&](std::size_t i, std::FILE* o, std::FILE* e) {
          EXPECT_EQ(OrderedParallel::LenderOf(stdout), nullptr);
          EXPECT_NE(OrderedParallel::LenderOf(o), OrderedParallel::LenderOf(e));
          WriteLending(TaskText(i), o);
          WriteLending(TaskError(i), e);
        },
        [&](TaskStream stream, const char* bytes, std::size_t n) {
          (stream == TaskStream::kOut ? out : err).append(bytes, n);
          return true;
        },
        [](std::size_t) {});
    EXPECT_TRUE(complete);
    EXPECT_EQ(out, expected_out);
    EXPECT_EQ(err, expected_err);
  }
  EXPECT_EQ(OrderedParallel::LenderOf(stdout), nullptr) << "outside a task";
}

TEST(OrderedParallelTest, LentBlocksAfterTheSinkFailed) {
  std::string expected_out;
  for (std::size_t i = 0; i < 60; ++i) expected_out += TaskText(i);
  for (int refused_call : {1, 5, 37}) {
    SCOPED_TRACE(refused_call);
    int calls = 0;
    std::string out;
    const bool complete = OrderedParallel::Run(
        60, {4, 0, 4096, 700},
        [&](std::size_t i, std::FILE* o, std::FILE*) { WriteLending(TaskText(i), o); },
        [&](TaskStream, const char* bytes, std::size_t n) {
          if (++calls >= refused_call) return false;
          out.append(bytes, n);
          return true;
        },
        [](std::size_t) {});
    EXPECT_FALSE(complete);
    EXPECT_EQ(expected_out.compare(0, out.size(), out), 0) << "not the output's beginning";
  }
}

TEST(OrderedParallelTest, NoTasks) {
  EXPECT_TRUE(OrderedParallel::Run(
      0, {4, 0, 1}, [](std::size_t, std::FILE*, std::FILE*) { FAIL(); },
      [](TaskStream, const char*, std::size_t) { return true; }, [](std::size_t) { FAIL(); }));
  EXPECT_GE(logview::AvailableCores(), 1);
}

}  // namespace
