#include "logview/input/ordered_parallel.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace logview {
namespace {

// A task's streams are buffered this much before their bytes are kept.
constexpr std::size_t kStreamBuffer = 256 << 10;
// The head task's bytes are handed on in batches of this much: one wake-up
// of the hand-over per batch, not per chunk.
constexpr std::size_t kHandOverBatch = 1 << 20;
// Bytes of storage of chunks handed over kept for reuse, at most: fresh
// storage costs a page fault every 4 KiB written.
constexpr std::size_t kSpareBytes = 64 << 20;

struct Chunk {
  TaskStream stream;
  std::string bytes;
};

struct TaskState {
  std::deque<Chunk> chunks;
  std::size_t held = 0;  // bytes in chunks
  bool done = false;
};

class ParallelRun {
 public:
  ParallelRun(std::size_t tasks, const ParallelLimits& limits) : limits_(limits), states_(tasks) {
    if (limits_.jobs < 1) limits_.jobs = 1;
    if (limits_.window == 0) limits_.window = 2 * static_cast<std::size_t>(limits_.jobs);
  }

  bool Go(const OrderedParallel::Task& task, const OrderedParallel::Sink& sink,
          const OrderedParallel::Finished& finished) {
    std::vector<std::thread> workers;
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(limits_.jobs), states_.size());
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back([this, &task] { Work(task); });
    bool complete = HandOver(sink, finished);
    for (std::thread& w : workers) w.join();
    return complete;
  }

 private:
  // What one of a task's streams writes.
  struct Cookie {
    ParallelRun* run;
    std::size_t index;
    TaskStream stream;
  };

  static ssize_t Write(void* cookie, const char* bytes, std::size_t n) {
    const Cookie* c = static_cast<const Cookie*>(cookie);
    c->run->Keep(c->index, c->stream, bytes, n);
    return static_cast<ssize_t>(n);
  }

  // `buffer` (kStreamBuffer bytes) must outlive the stream; a caller may
  // give the stream another buffer before writing to it.
  static std::FILE* OpenStream(Cookie* cookie, char* buffer) {
    cookie_io_functions_t io{};
    io.write = &ParallelRun::Write;
    std::FILE* f = fopencookie(cookie, "w", io);
    if (f != nullptr) std::setvbuf(f, buffer, _IOFBF, kStreamBuffer);
    return f;
  }

  void Work(const OrderedParallel::Task& task) {
    std::unique_ptr<char[]> out_buffer(new char[kStreamBuffer]);
    std::unique_ptr<char[]> err_buffer(new char[kStreamBuffer]);
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] {
          return stopped_ || next_ >= states_.size() || next_ < head_ + limits_.window;
        });
        if (stopped_ || next_ >= states_.size()) return;
        index = next_++;
      }
      Cookie out{this, index, TaskStream::kOut}, err{this, index, TaskStream::kErr};
      std::FILE* out_stream = OpenStream(&out, out_buffer.get());
      std::FILE* err_stream = OpenStream(&err, err_buffer.get());
      if (out_stream != nullptr && err_stream != nullptr) {
        task(index, out_stream, err_stream);
      }
      if (out_stream != nullptr) std::fclose(out_stream);
      if (err_stream != nullptr) std::fclose(err_stream);
      std::lock_guard<std::mutex> lock(mutex_);
      states_[index].done = true;
      if (index == head_) handover_.notify_one();
    }
  }

  // Keeps bytes a task wrote; a task that is not the head and holds its
  // share waits for its turn.
  void Keep(std::size_t index, TaskStream stream, const char* bytes, std::size_t n) {
    Chunk chunk{stream, std::string()};
    {
      // A chunk handed over before lends its storage: no allocation, no
      // fresh pages.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        chunk.bytes.swap(spare_.back());
        spare_.pop_back();
        spare_bytes_ -= chunk.bytes.capacity();
      }
    }
    // Copied while the lock is free: the other tasks go on meanwhile.
    chunk.bytes.assign(bytes, n);
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] {
      return stopped_ || index == head_ || states_[index].held < limits_.task_buffer;
    });
    if (stopped_) return;
    TaskState& state = states_[index];
    state.chunks.push_back(std::move(chunk));
    state.held += n;
    // Only the hand-over waits for the bytes, and only for the head's, a
    // batch at a time (or the rest when the task ends).
    if (index == head_ && state.held >= kHandOverBatch && !limits_.whole_tasks) {
      handover_.notify_one();
    }
  }

  bool HandOver(const OrderedParallel::Sink& sink, const OrderedParallel::Finished& finished) {
    for (std::size_t index = 0; index < states_.size(); ++index) {
      for (;;) {
        std::deque<Chunk> chunks;
        bool done = false;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          TaskState& state = states_[index];
          handover_.wait(lock, [&] {
            return state.done || (state.held >= kHandOverBatch && !limits_.whole_tasks);
          });
          // The head's own task never waits for room: nobody to wake.
          chunks.swap(state.chunks);
          state.held = 0;
          done = state.done;
        }
        for (const Chunk& chunk : chunks) {
          if (!sink(chunk.stream, chunk.bytes.data(), chunk.bytes.size())) {
            Stop();
            return false;
          }
        }
        Recycle(&chunks);
        if (done) break;
      }
      finished(index);
      std::lock_guard<std::mutex> lock(mutex_);
      head_ = index + 1;
      room_.notify_all();
    }
    return true;
  }

  // Keeps the storage of chunks handed over for the next ones.
  void Recycle(std::deque<Chunk>* chunks) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Chunk& chunk : *chunks) {
      if (spare_bytes_ + chunk.bytes.capacity() > kSpareBytes) break;
      spare_bytes_ += chunk.bytes.capacity();
      spare_.push_back(std::move(chunk.bytes));
    }
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    for (TaskState& state : states_) state.chunks.clear();
    room_.notify_all();
    handover_.notify_all();
  }

  ParallelLimits limits_;
  std::vector<TaskState> states_;
  std::mutex mutex_;
  // The hand-over waits on handover_ for its head task; the tasks wait on
  // room_ for a place in the window or their turn.
  std::condition_variable handover_, room_;
  std::vector<std::string> spare_;  // storage of chunks handed over
  std::size_t spare_bytes_ = 0;     // their capacity
  std::size_t next_ = 0;            // the next task to start
  std::size_t head_ = 0;            // the task being handed over
  bool stopped_ = false;
};

}  // namespace

bool OrderedParallel::Run(std::size_t tasks, const ParallelLimits& limits, const Task& task,
                          const Sink& sink, const Finished& finished) {
  if (tasks == 0) return true;
  ParallelRun run(tasks, limits);
  return run.Go(task, sink, finished);
}

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace logview
