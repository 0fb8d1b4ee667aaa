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

class ParallelRun;

// The bytes a task's streams write, gathered on the task's thread: a chunk
// per stream, filled in place (no lock) and handed on whole when it holds
// ParallelLimits::chunk bytes, and with what is left when the task ends.
class TaskWriter {
 public:
  explicit TaskWriter(ParallelRun* run) : run_(run) {}
  void Begin(std::size_t index) { index_ = index; }
  void Put(TaskStream stream, const char* bytes, std::size_t n);
  // Hands on what the streams hold and marks the task done.
  void End();

 private:
  std::string& ChunkOf(TaskStream stream) { return chunks_[stream == TaskStream::kOut ? 0 : 1]; }

  ParallelRun* run_;
  std::size_t index_ = 0;
  std::string chunks_[2];  // out, err
};

// A task's stream: where its bytes go.
struct Cookie {
  TaskWriter* writer;
  TaskStream stream;
};

class ParallelRun {
 public:
  ParallelRun(std::size_t tasks, const ParallelLimits& limits) : limits_(limits), states_(tasks) {
    if (limits_.jobs < 1) limits_.jobs = 1;
    if (limits_.window == 0) limits_.window = 2 * static_cast<std::size_t>(limits_.jobs);
    if (limits_.chunk == 0) limits_.chunk = 1;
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

  std::size_t chunk() const { return limits_.chunk; }

  // Storage for a chunk of out bytes: one handed over before when there is
  // one (no allocation, no fresh pages), else fresh.
  void Reserve(std::string* bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (TakeSpare(bytes)) return;
    }
    bytes->reserve(limits_.chunk);
  }

  // Takes the bytes a task's stream gathered (*bytes, not empty) into its
  // state; a task that is not the head and holds its share waits for its
  // turn first. *bytes is left empty, with the storage of a spare chunk
  // when `more` (out bytes to come) and there is one.
  void Keep(std::size_t index, TaskStream stream, std::string* bytes, bool more) {
    bool wake = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] {
        return stopped_ || index == head_ || states_[index].held < limits_.task_buffer;
      });
      if (stopped_) {
        // Taken without being kept.
        bytes->clear();
        return;
      }
      TaskState& state = states_[index];
      state.held += bytes->size();
      state.chunks.push_back(Chunk{stream, std::move(*bytes)});
      bytes->clear();
      if (more) TakeSpare(bytes);
      wake = WakesHandOver(index);
    }
    if (wake) handover_.notify_one();
  }

  void Done(std::size_t index) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      states_[index].done = true;
      wake = WakesHandOver(index);
    }
    if (wake) handover_.notify_one();
  }

 private:
  static ssize_t Write(void* cookie, const char* bytes, std::size_t n) {
    const Cookie* c = static_cast<const Cookie*>(cookie);
    c->writer->Put(c->stream, bytes, n);
    return static_cast<ssize_t>(n);
  }

  // Unbuffered: each write reaches the task's chunk at once, with no copy
  // in between (a caller buffers small writes itself, as Output does).
  static std::FILE* OpenStream(Cookie* cookie) {
    cookie_io_functions_t io{};
    io.write = &ParallelRun::Write;
    std::FILE* f = fopencookie(cookie, "w", io);
    if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }

  void Work(const OrderedParallel::Task& task) {
    TaskWriter writer(this);
    Cookie out{&writer, TaskStream::kOut}, err{&writer, TaskStream::kErr};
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
      writer.Begin(index);
      std::FILE* out_stream = OpenStream(&out);
      std::FILE* err_stream = OpenStream(&err);
      if (out_stream != nullptr && err_stream != nullptr) {
        task(index, out_stream, err_stream);
      }
      if (out_stream != nullptr) std::fclose(out_stream);
      if (err_stream != nullptr) std::fclose(err_stream);
      writer.End();
    }
  }

  // With the lock held: whether the hand-over waits for task `index` and
  // may go on now (it is woken once for that).
  bool WakesHandOver(std::size_t index) {
    if (!handover_waits_ || index != head_) return false;
    const TaskState& state = states_[index];
    if (state.held < kHandOverBatch && !state.done) return false;
    handover_waits_ = false;
    return true;
  }

  // With the lock held.
  bool TakeSpare(std::string* bytes) {
    if (spare_.empty()) return false;
    bytes->swap(spare_.back());
    spare_.pop_back();
    spare_bytes_ -= bytes->capacity();
    return true;
  }

  bool HandOver(const OrderedParallel::Sink& sink, const OrderedParallel::Finished& finished) {
    for (std::size_t index = 0; index < states_.size(); ++index) {
      for (;;) {
        std::deque<Chunk> chunks;
        bool done = false;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          TaskState& state = states_[index];
          while (state.held < kHandOverBatch && !state.done) {
            handover_waits_ = true;
            handover_.wait(lock);
            handover_waits_ = false;
          }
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
      {
        std::lock_guard<std::mutex> lock(mutex_);
        head_ = index + 1;
      }
      room_.notify_all();
    }
    return true;
  }

  // Keeps the storage of chunks handed over for the next ones, the one
  // handed over last (the likeliest still in cache) on top.
  void Recycle(std::deque<Chunk>* chunks) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Chunk& chunk : *chunks) {
      const std::size_t capacity = chunk.bytes.capacity();
      if (capacity < limits_.chunk || spare_bytes_ + capacity > kSpareBytes) continue;
      chunk.bytes.clear();
      spare_bytes_ += capacity;
      spare_.push_back(std::move(chunk.bytes));
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      for (TaskState& state : states_) state.chunks.clear();
    }
    room_.notify_all();
  }

  ParallelLimits limits_;
  std::vector<TaskState> states_;
  std::mutex mutex_;
  // The hand-over waits on handover_ for its head task (handover_waits_
  // while it does); the tasks wait on room_ for a place in the window or
  // their turn.
  std::condition_variable handover_, room_;
  bool handover_waits_ = false;
  std::vector<std::string> spare_;  // storage of chunks handed over
  std::size_t spare_bytes_ = 0;     // their capacity
  std::size_t next_ = 0;            // the next task to start
  std::size_t head_ = 0;            // the task being handed over
  bool stopped_ = false;
};

void TaskWriter::Put(TaskStream stream, const char* bytes, std::size_t n) {
  std::string& chunk = ChunkOf(stream);
  const std::size_t limit = run_->chunk();
  while (n > 0) {
    // Out bytes come in bulk: a chunk's whole storage at once. What a task
    // tells on its error stream is seldom much.
    if (stream == TaskStream::kOut && chunk.capacity() < limit) run_->Reserve(&chunk);
    const std::size_t k = std::min(n, limit - chunk.size());
    chunk.append(bytes, k);
    bytes += k;
    n -= k;
    if (chunk.size() >= limit) run_->Keep(index_, stream, &chunk, stream == TaskStream::kOut);
  }
}

void TaskWriter::End() {
  for (TaskStream stream : {TaskStream::kOut, TaskStream::kErr}) {
    std::string& chunk = ChunkOf(stream);
    if (!chunk.empty()) run_->Keep(index_, stream, &chunk, false);
  }
  run_->Done(index_);
}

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
