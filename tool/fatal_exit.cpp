/*
 * Routes fatal exits through one process-wide handler pointer, null until installed.
 */
#include "tool/fatal_exit.h"

#include <cstdlib>

namespace {

FatalExitHandler g_handler = nullptr;

}  // namespace

void fatal_exit(int status) {
  if (g_handler != nullptr) g_handler(status);
  std::exit(status);
}

FatalExitHandler set_fatal_exit_handler(FatalExitHandler handler) {
  // Read before the overwrite, so a caller can restore it.
  const FatalExitHandler before = g_handler;
  g_handler = handler;
  return before;
}
