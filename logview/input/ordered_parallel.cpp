#include "logview/input/ordered_parallel.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "logview/render/output.h"

namespace logview {
namespace {

// The head task's bytes are handed on in batches of this much: one wake-up
// of the hand-over per batch, not per chunk.
constexpr std::size_t kHandOverBatch = 1 << 20;
// Chunks are cut from slabs of this many bytes (or one chunk if larger):
// few allocations, none given back before the run ends.
constexpr std::size_t kSlabBytes = 2 << 20;

struct Chunk {
  TaskStream stream;
  char* bytes;
  std::size_t size;
};

struct TaskState {
  std::deque<Chunk> chunks;
  std::size_t held = 0;  // bytes in chunks
  bool done = false;
};

// The storage of chunks: cut from slabs as needed, and each chunk's taken
// back once handed over, for the next one (the one handed over last, the
// likeliest still in cache, first). So there is never more of it than
// the run held at once. Not locked: its owner's lock guards it.
class ChunkStore {
 public:
  explicit ChunkStore(std::size_t chunk)
      : chunk_(chunk), slab_(chunk > kSlabBytes ? chunk : kSlabBytes - kSlabBytes % chunk) {}
  ~ChunkStore() {
    for (char* slab : slabs_) std::free(slab);
  }
  ChunkStore(const ChunkStore&) = delete;
  ChunkStore& operator=(const ChunkStore&) = delete;

  // Storage for a chunk.
  char* Take() {
    if (!spare_.empty()) {
      char* bytes = spare_.back();
      spare_.pop_back();
      return bytes;
    }
    if (cut_ == slab_) {
      char* slab = static_cast<char*>(std::malloc(slab_));
      if (slab == nullptr) throw std::bad_alloc();
      slabs_.push_back(slab);
      cut_ = 0;
    }
    char* bytes = slabs_.back() + cut_;
    cut_ += chunk_;
    return bytes;
  }
  void Give(char* bytes) { spare_.push_back(bytes); }
  // Once no chunk is in use: a slab to free (no longer the store's), or
  // null when none is left.
  char* TakeSlab() {
    spare_.clear();
    cut_ = slab_;
    if (slabs_.empty()) return nullptr;
    char* slab = slabs_.back();
    slabs_.pop_back();
    return slab;
  }

 private:
  const std::size_t chunk_;
  const std::size_t slab_;    // a multiple of chunk_
  std::vector<char*> slabs_;  // the last one being cut
  std::size_t cut_ = slab_;   // bytes of the last slab cut into chunks
  std::vector<char*> spare_;  // chunks handed over
};

class ParallelRun;

// The bytes a task's streams write, gathered on the task's thread: a chunk
// per stream, filled in place (no lock) and handed on whole when it holds
// ParallelLimits::chunk bytes, and with what is left when the task ends.
class TaskWriter {
 public:
  explicit TaskWriter(ParallelRun* run) : run_(run) {}
  ~TaskWriter();
  TaskWriter(const TaskWriter&) = delete;
  TaskWriter& operator=(const TaskWriter&) = delete;

  void Begin(std::size_t index) { index_ = index; }
  void Put(TaskStream stream, const char* bytes, std::size_t n);
  // BlockLender's, for a stream.
  char* Lend(std::size_t* size);
  char* Take(TaskStream stream, char* block, std::size_t n, bool more, std::size_t* size);
  // Hands on what the streams hold and marks the task done.
  void End();

 private:
  struct Filling {
    char* bytes = nullptr;  // null: none taken yet
    std::size_t size = 0;
  };
  Filling& Of(TaskStream stream) { return filling_[stream == TaskStream::kOut ? 0 : 1]; }

  ParallelRun* run_;
  std::size_t index_ = 0;
  Filling filling_[2];  // out, err
};

// A task's stream: where its bytes go, and its chunks lent.
class Cookie : public BlockLender {
 public:
  Cookie(TaskWriter* writer, TaskStream stream) : writer_(writer), stream_(stream) {}
  void Put(const char* bytes, std::size_t n) { writer_->Put(stream_, bytes, n); }
  char* Lend(std::size_t* size) override { return writer_->Lend(size); }
  char* Take(char* block, std::size_t n, bool more, std::size_t* size) override {
    return writer_->Take(stream_, block, n, more, size);
  }

 private:
  TaskWriter* writer_;
  TaskStream stream_;
};

// The streams of the task the thread runs, and their cookies (LenderOf).
struct RunningStreams {
  std::FILE* streams[2] = {nullptr, nullptr};
  Cookie* cookies[2] = {nullptr, nullptr};
};
thread_local RunningStreams running;

class ParallelRun {
 public:
  ParallelRun(std::size_t tasks, const ParallelLimits& limits)
      : limits_(Fixed(limits)), states_(tasks), store_(limits_.chunk) {}

  bool Go(const OrderedParallel::Task& task, const OrderedParallel::Sink& sink,
          const OrderedParallel::Finished& finished) {
    std::vector<std::thread> workers;
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(limits_.jobs), states_.size());
    workers_ = threads;
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back([this, &task] { Work(task); });
    bool complete = HandOver(sink, finished);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    room_.notify_all();
    FreeStorage();
    for (std::thread& w : workers) w.join();
    return complete;
  }

  std::size_t chunk() const { return limits_.chunk; }

  // Storage for a chunk (ChunkStore::Take).
  char* TakeChunk() {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_.Take();
  }
  void GiveChunk(char* bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    store_.Give(bytes);
  }

  // Takes the `size` bytes (not 0) a task's stream gathered in chunk
  // storage `bytes` into the task's state; a task that is not the head and
  // holds its share waits for its turn first. Returns storage for the
  // stream's next chunk when `more`, else null; once the run stopped, the
  // same storage, its bytes dropped.
  char* Keep(std::size_t index, TaskStream stream, char* bytes, std::size_t size, bool more) {
    bool wake = false;
    char* next = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] {
        return stopped_ || index == head_ || states_[index].held < limits_.task_buffer;
      });
      if (stopped_) return bytes;  // taken without being kept
      TaskState& state = states_[index];
      state.held += size;
      state.chunks.push_back(Chunk{stream, bytes, size});
      if (more) next = store_.Take();
      wake = WakesHandOver(index);
    }
    if (wake) handover_.notify_one();
    return next;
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
  static ParallelLimits Fixed(ParallelLimits limits) {
    if (limits.jobs < 1) limits.jobs = 1;
    if (limits.window == 0) limits.window = 2 * static_cast<std::size_t>(limits.jobs);
    if (limits.chunk == 0) limits.chunk = 1;
    return limits;
  }

  static ssize_t Write(void* cookie, const char* bytes, std::size_t n) {
    static_cast<Cookie*>(cookie)->Put(bytes, n);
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
    RunTasks(task);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++workers_ended_;
    }
    room_.notify_all();
    FreeStorage();
  }

  void RunTasks(const OrderedParallel::Task& task) {
    TaskWriter writer(this);
    Cookie out(&writer, TaskStream::kOut), err(&writer, TaskStream::kErr);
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
        running = RunningStreams{{out_stream, err_stream}, {&out, &err}};
        task(index, out_stream, err_stream);
        running = RunningStreams();
      }
      if (out_stream != nullptr) std::fclose(out_stream);
      if (err_stream != nullptr) std::fclose(err_stream);
      writer.End();
    }
  }

  // Once everything is handed over and no task runs (tasks run to their
  // end after a stop), the chunks' storage goes, the threads sharing the
  // work: giving back pages takes the system as long as fresh ones did.
  void FreeStorage() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return over_ && workers_ended_ == workers_; });
    while (char* slab = store_.TakeSlab()) {
      lock.unlock();
      std::free(slab);
      lock.lock();
    }
  }

  // With the lock held: whether the hand-over waits for task `index` and
  // may go on now (it is woken once for that).
  bool WakesHandOver(std::size_t index) {
    if (!handover_waits_ || index != head_) return false;
    const TaskState& state = states_[index];
    if (!state.done && (limits_.whole_tasks || state.held < kHandOverBatch)) return false;
    handover_waits_ = false;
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
          while (!state.done && (limits_.whole_tasks || state.held < kHandOverBatch)) {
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
          if (!sink(chunk.stream, chunk.bytes, chunk.size)) {
            Stop();
            return false;
          }
        }
        Recycle(chunks);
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

  void Recycle(const std::deque<Chunk>& chunks) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Chunk& chunk : chunks) store_.Give(chunk.bytes);
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      for (TaskState& state : states_) {
        for (const Chunk& chunk : state.chunks) store_.Give(chunk.bytes);
        state.chunks.clear();
      }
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
  bool over_ = false;              // everything is handed over (or the run stopped)
  std::size_t workers_ = 0;        // threads running tasks
  std::size_t workers_ended_ = 0;  // those done with them
  ChunkStore store_;
  std::size_t next_ = 0;  // the next task to start
  std::size_t head_ = 0;  // the task being handed over
  bool stopped_ = false;
};

TaskWriter::~TaskWriter() {
  for (const Filling& f : filling_) {
    if (f.bytes != nullptr) run_->GiveChunk(f.bytes);
  }
}

void TaskWriter::Put(TaskStream stream, const char* bytes, std::size_t n) {
  Filling& f = Of(stream);
  const std::size_t limit = run_->chunk();
  while (n > 0) {
    if (f.bytes == nullptr) f.bytes = run_->TakeChunk();
    const std::size_t k = std::min(n, limit - f.size);
    std::memcpy(f.bytes + f.size, bytes, k);
    f.size += k;
    bytes += k;
    n -= k;
    if (f.size == limit) {
      f.bytes = run_->Keep(index_, stream, f.bytes, f.size, true);
      f.size = 0;
    }
  }
}

char* TaskWriter::Lend(std::size_t* size) {
  *size = run_->chunk();
  return run_->TakeChunk();
}

char* TaskWriter::Take(TaskStream stream, char* block, std::size_t n, bool more,
                       std::size_t* size) {
  if (n == 0) {
    if (more) {
      *size = run_->chunk();
      return block;
    }
    run_->GiveChunk(block);
    return nullptr;
  }
  // What the stream gathered came first.
  Filling& f = Of(stream);
  if (f.size > 0) {
    f.bytes = run_->Keep(index_, stream, f.bytes, f.size, false);
    f.size = 0;
  }
  char* next = run_->Keep(index_, stream, block, n, more);
  if (more) {
    *size = run_->chunk();
  } else if (next != nullptr) {
    run_->GiveChunk(next);  // the run stopped: not kept
  }
  return next;
}

void TaskWriter::End() {
  for (TaskStream stream : {TaskStream::kOut, TaskStream::kErr}) {
    Filling& f = Of(stream);
    if (f.size > 0) {
      f.bytes = run_->Keep(index_, stream, f.bytes, f.size, false);
      f.size = 0;
    }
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

BlockLender* OrderedParallel::LenderOf(std::FILE* stream) {
  for (int i = 0; i < 2; ++i) {
    if (stream != nullptr && running.streams[i] == stream) return running.cookies[i];
  }
  return nullptr;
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
