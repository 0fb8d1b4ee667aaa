#!/usr/bin/env bash
# Compares what LogFileGetFirstEvent / LogFileGetNextEvent (and
# AllocSpecificArray after every 7th read) leave in a LogEventData between
# two source trees: every field, the description up to its terminator, both
# whole 256-byte buffers of each pair and every result code, per step, in
# read modes 0, 1 and 2, with TZ=UTC, TZ=Europe/Berlin and TZ unset.
#
# Usage: scripts/compare_fill.sh OLD_COMMIT LOG...
#   OLD_COMMIT  the commit to compare the working tree with (e.g. main)
#   LOG         user logs to walk (damaged ones too)
# Builds the library of both in a temporary directory; prints one line per
# setting and exit status 1 when any output differs.
set -euo pipefail
export LC_ALL=C
old=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/compare-fill.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

cat >"$tmp/dump.cpp" <<'CPP'
#include <cstdio>
#include <cstring>

#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"

static void Put(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) std::printf("%02x", b[i]);
}

static void Dump(const LogEventData* r) {
  Put(r->start, sizeof *r->start);
  Put(r->end, sizeof *r->end);
  Put(&r->category, 4);
  Put(&r->type, 4);
  Put(&r->result, 4);
  Put(&r->failure_reason, 4);
  if (r->failure_description) {
    Put(r->failure_description, std::strlen(r->failure_description) + 1);
  } else {
    std::printf("-");
  }
  Put(&r->property_count, 2);
  std::printf(r->properties ? "A" : "N");
  for (int i = 0; r->properties && i < r->property_count; ++i) {
    if (!r->properties[i]) {
      std::printf("P");
      continue;
    }
    Put(r->properties[i]->name, kSpecificPropertyTextSize);
    Put(r->properties[i]->value, kSpecificPropertyTextSize);
  }
  if (r->properties && r->property_count > 0) std::printf(r->properties[r->property_count] ? "x" : "e");
  Put(&r->blob_size, 2);
  std::printf(r->blob ? "B" : "b");
  Put(&r->reserved, 4);
  Put(&r->record_location, 4);
  std::printf("\n");
}

int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    for (int mode = 0; mode <= 2; ++mode) {
      LogEventData* r = nullptr;
      LogEventData* s = nullptr;
      EventInit(&r);
      EventInit(&s);
      int rc = LogFileOpen(argv[a], static_cast<QEL_LOG_FILE_MODE>(mode));
      std::printf("open %d\n", rc);
      if (rc == 0) {
        rc = LogFileGetFirstEvent(r);
        for (int n = 0;; ++n) {
          std::printf("rc %d ", rc);
          Dump(r);
          if (n % 7 == 3) {
            std::printf("alloc %d ", AllocSpecificArray(s));
            Dump(s);
          }
          if (rc != 0) break;
          rc = LogFileGetNextEvent(r);
        }
      }
      LogFileClose();
      EventClear(&r);
      EventClear(&s);
    }
  }
}
CPP

build_side() {  # $1: name, $2: source tree
  cmake -S "$2" -B "$tmp/build-$1" -DCMAKE_BUILD_TYPE=Release -DFIXLOG_BUILD_TESTS=OFF >/dev/null
  cmake --build "$tmp/build-$1" -j "$jobs" --target loglib_api >/dev/null
  # shellcheck disable=SC2046
  g++ -std=c++17 -O1 -I"$2" "$tmp/dump.cpp" -Wl,--start-group \
    $(find "$tmp/build-$1" -name 'libfixlog_*.a') -Wl,--end-group -lpthread -o "$tmp/dump-$1"
}
mkdir "$tmp/old-src"
git -C "$root" archive "$old" | tar -x -C "$tmp/old-src"
build_side old "$tmp/old-src"
build_side new "$root"

status=0
for tz in UTC Europe/Berlin unset; do
  if [ "$tz" = unset ]; then run=(env -u TZ); else run=(env TZ="$tz"); fi
  "${run[@]}" "$tmp/dump-old" "$@" >"$tmp/old.txt" 2>&1 || true
  "${run[@]}" "$tmp/dump-new" "$@" >"$tmp/new.txt" 2>&1 || true
  steps=$(grep -c '^rc ' "$tmp/old.txt" || true)
  if cmp -s "$tmp/old.txt" "$tmp/new.txt"; then
    echo "TZ $tz: $steps steps identical"
  else
    echo "TZ $tz: outputs differ ($steps steps)"
    status=1
  fi
done
exit $status
