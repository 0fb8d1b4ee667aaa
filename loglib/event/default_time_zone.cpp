#include "loglib/event/default_time_zone.h"

#include <cstddef>
#include <cstdlib>
#include <new>

extern char** environ;

namespace {

// The array made below, kept reachable even once the environment has moved
// on to another array.
char** g_named_environment = nullptr;

}  // namespace

void NameTheDefaultTimeZone() {
  if (std::getenv("TZ") != nullptr) return;
  static char entry[] = "TZ=:/etc/localtime";
  std::size_t n = 0;
  while (environ != nullptr && environ[n] != nullptr) ++n;
  // The new array is the process's environment from now on: never freed.
  char** named = new (std::nothrow) char*[n + 2];
  if (named == nullptr) {
    setenv("TZ", entry + 3, 0);  // the same zone, found last
    return;
  }
  named[0] = entry;
  for (std::size_t i = 0; i < n; ++i) named[i + 1] = environ[i];
  named[n + 1] = nullptr;
  g_named_environment = named;
  environ = named;
}
