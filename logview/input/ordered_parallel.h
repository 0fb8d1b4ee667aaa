// OrderedParallel: runs tasks 0 .. n-1 on several threads and hands what each
// writes to the caller in task order, byte for byte as if the tasks had run
// one after the other on one thread.
//
// Each task writes to two streams of its own, `out` and `err` (unbuffered
// stdio streams whose bytes are kept for the caller: each write is copied
// once, into the chunks handed over, or written into a chunk lent in the
// first place, LenderOf), and may leave a result in the
// caller's own storage for its index. On the calling thread, the bytes of
// task 0 are handed to the sink as they come, a chunk at a time (in batches
// of about a MiB, or what is left when the task ends), then `finished(0)`
// is called, then the same for task 1, and so on: a caller merges the
// tasks' results in `finished`, in order, while later tasks still run.
//
// Memory stays bounded whatever the tasks write: at most `window` tasks run
// ahead of the one being handed over, and a task that holds `task_buffer`
// bytes not yet handed over waits until its turn comes. The task being
// handed over never waits, so the run always ends.
//
// A sink that returns false stops the run: no further bytes are handed over,
// tasks not yet started are not started, and the streams of those running
// take what they write without keeping it. Run returns once every started
// task has ended.
#ifndef FIXLOG_LOGVIEW_INPUT_ORDERED_PARALLEL_H_
#define FIXLOG_LOGVIEW_INPUT_ORDERED_PARALLEL_H_

#include <cstddef>
#include <cstdio>
#include <functional>

namespace logview {

class BlockLender;

enum class TaskStream { kOut, kErr };

struct ParallelLimits {
  int jobs = 1;                        // threads running tasks
  std::size_t window = 0;              // tasks ahead of the head; 0: 2 * jobs
  std::size_t task_buffer = 16 << 20;  // bytes a task may hold back
  // A stream's bytes are handed over in chunks of this many (the last of a
  // task's, and one lent that was handed back partly filled, may be
  // shorter).
  std::size_t chunk = 256 << 10;
  // A task's bytes are handed over only once it has ended, the head's
  // too (which then holds all it writes): so a task may still decide
  // from what it found at its end whether they stand (the sink may stop
  // the run before any of them is handed on).
  bool whole_tasks = false;
};

class OrderedParallel {
 public:
  using Task = std::function<void(std::size_t index, std::FILE* out, std::FILE* err)>;
  using Sink = std::function<bool(TaskStream stream, const char* bytes, std::size_t n)>;
  using Finished = std::function<void(std::size_t index)>;

  // False when the sink stopped the run.
  static bool Run(std::size_t tasks, const ParallelLimits& limits, const Task& task,
                  const Sink& sink, const Finished& finished);
  // Called in a task with one of its streams: the stream's chunks, lent to
  // be filled in place (a chunk's storage of ParallelLimits::chunk bytes,
  // handed over as the stream's bytes at Take), valid while the task runs;
  // null for any other stream.
  static BlockLender* LenderOf(std::FILE* stream);
};

// The number of threads this process may run on (its CPU affinity), at
// least 1.
int AvailableCores();

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_INPUT_ORDERED_PARALLEL_H_
