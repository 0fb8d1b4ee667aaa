// Allocation for the plain-function families.
//
// The plain records (LogEventData and what it points to) are C-style data that
// callers may also fill by hand, so their buffers come from the C allocator
// (calloc / realloc / free): a text a caller stores with strdup or malloc is
// released correctly by EventClear. The objects a context owns (CLogFile,
// CLogEvent) are created with a non-throwing new.
//
// Every allocation passes one gate, so tests can make the n-th following
// allocation fail and check that each caller reports QEL_ERR_NO_MEMORY
// and leaves a state its release function can still undo.
#ifndef FIXLOG_LOGLIB_API_API_ALLOCATION_H_
#define FIXLOG_LOGLIB_API_API_ALLOCATION_H_

#include <cstddef>
#include <new>
#include <utility>

namespace logapi {

// False when an injected failure is due; consumes one step of the countdown.
bool AllocationAllowed();

// calloc(count, size) through the gate; null on failure.
void* AllocateZeroed(std::size_t count, std::size_t size);
// realloc(block, size) through the gate; null on failure (block untouched).
void* Reallocate(void* block, std::size_t size);

// new (std::nothrow) T(args...) through the gate; null on failure.
template <typename T, typename... Args>
T* NewObject(Args&&... args) {
  if (!AllocationAllowed()) return nullptr;
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

// Test seam: the allocation `n` steps from now fails (0: the next one); every
// later one succeeds again. A negative n disables the injection.
void InjectAllocationFailureForTesting(int n);

}  // namespace logapi

#endif  // FIXLOG_LOGLIB_API_API_ALLOCATION_H_
