/*
 * A countdown in front of calloc and realloc lets tests make one chosen allocation fail.
 */
#include "loglib/api/api_allocation.h"

#include <cstdlib>

namespace logapi {

namespace {

// Allocations left before the injected failure; negative: none injected.
int g_allocations_before_failure = -1;

}  // namespace

bool AllocationAllowed() {
  if (g_allocations_before_failure < 0) return true;
  // After an injection of 2, two calls pass and count down to 0, the third fails here, and the
  // reset to -1 lets later ones pass.
  if (g_allocations_before_failure == 0) {
    g_allocations_before_failure = -1;
    return false;
  }
  --g_allocations_before_failure;
  return true;
}

void* AllocateZeroed(std::size_t count, std::size_t size) {
  if (!AllocationAllowed()) return nullptr;
  return std::calloc(count, size);
}

void* Reallocate(void* block, std::size_t size) {
  if (!AllocationAllowed()) return nullptr;
  return std::realloc(block, size);
}

void InjectAllocationFailureForTesting(int n) { g_allocations_before_failure = n < 0 ? -1 : n; }

}  // namespace logapi
