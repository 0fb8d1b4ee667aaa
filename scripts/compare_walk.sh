#!/usr/bin/env bash
# Compares the main log walk (LogOpen, LogGetFirstEvent, LogGetNextEvent to
# the end, LogClose) between two source trees: per step the result code,
# every field the step leaves in a LogEventData (dates, category, type,
# result, reason, description, every pair's whole 256-byte buffers), the
# BLOB's size and bytes, the event's unique identifier and record location
# (as an offset in its file),
# which file it was read from (main log or the entry's agent log) and the
# main log's offset; before that LogOpen's totals and table; after it a walk
# backwards (the first event's last child, then LogGetPrevSiblingEvent to
# the end), which enters the logical logs in reverse order. TZ=UTC and TZ
# unset.
#
# Usage: scripts/compare_walk.sh OLD_COMMIT MAIN_LOG...
#   OLD_COMMIT  the commit to compare the working tree with (e.g. main)
#   MAIN_LOG    main logs of multi-agent tests (damaged ones too)
# Builds the library of both in a temporary directory; prints one line per
# setting and exit status 1 when any output differs.
set -euo pipefail
export LC_ALL=C
old=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/compare-walk.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

cat >"$tmp/dump.cpp" <<'CPP'
#include <cstdio>
#include <cstring>

#include "loglib/api/log_api.h"
#include "loglib/api/log_event_data.h"
#include "loglib/api/log_event_data_fill.h"
#include "loglib/api/log_file_context.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/agent_log_file_information.h"
#include "loglib/multilog/log.h"

static void Put(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) std::printf("%02x", b[i]);
}

// Which file the current event came from: m for the main log, the first
// entry whose file it is, or ? for neither.
static void PutFile() {
  CLogFile* file = nullptr;
  if (g_pLogEvent_1 == nullptr || g_pLogEvent_1->GetLogFilePtr(file) != 0) {
    std::printf(" f-");
    return;
  }
  if (file == g_pLog->GetMainLogFile()) {
    std::printf(" fm");
    return;
  }
  for (int i = 0; i < g_pLog->GetAgentLogFileCount(); ++i) {
    if (g_pLog->GetAgentLogFileInformation(i)->GetLogFile() == file) {
      long start = 0;
      file->GetFileStartOffset(&start);
      std::printf(" f%d@%ld", i, start);
      return;
    }
  }
  std::printf(" f?");
}

static void Dump(int rc, LogEventData* r) {
  std::printf("rc %d", rc);
  if (g_pLogEvent_1 == nullptr) {
    std::printf(" none\n");
    return;
  }
  const int fill = logapi::FillRecordFromEvent(g_pLogEvent_1, r);
  std::printf(" fill %d ", fill);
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
  for (int i = 0; r->properties && i < r->property_count; ++i) {
    if (!r->properties[i]) continue;
    Put(r->properties[i]->name, kSpecificPropertyTextSize);
    Put(r->properties[i]->value, kSpecificPropertyTextSize);
  }
  short size = 0;
  char* blob = nullptr;
  const int s = LogGetBlobSize(&size);
  const int p = LogGetBlobPtr(&blob);
  std::printf(" blob %d %d %d ", s, p, size);
  if (s == 0 && p == 0 && blob != nullptr && size > 0) Put(blob, static_cast<size_t>(size));
  char id[1100];
  g_pLogEvent_1->GetUniqueID(id, sizeof id);
  // In a mapping the location is an address: shown as the offset in its file.
  long location = -1;
  const int l = g_pLogEvent_1->GetRecordBeginLocationInArchive(&location);
  CLogFile* file = nullptr;
  char* base = nullptr;
  if (g_pLogEvent_1->GetLogFilePtr(file) == 0 && file != nullptr &&
      file->GetStartLogFilePtr(&base) == 0 && base != nullptr) {
    location -= reinterpret_cast<long>(base);
  }
  long offset = -1;
  const int o = LogGetCurrentLocation(&offset);
  std::printf(" id %s at %d %ld main %d %ld", id, l, location, o, offset);
  PutFile();
  std::printf("\n");
}

int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    LogEventData* r = nullptr;
    EventInit(&r);
    int rc = LogOpen(argv[a], QEL_LOG_READ_MAPPED);
    std::printf("open %d\n", rc);
    if (rc == 0) {
      long users = 0, computers = 0, size = 0;
      std::printf("totals %d %ld %d %ld %d %ld entries %d\n", LogGetTotalUsers(&users), users,
                  LogGetTotalComputers(&computers), computers, LogGetSize(&size), size,
                  g_pLog->GetAgentLogFileCount());
      for (int i = 0; i < g_pLog->GetAgentLogFileCount(); ++i) {
        CAgentLogFileInformation* e = g_pLog->GetAgentLogFileInformation(i);
        char name[kAgentPropertyBufferSize];
        e->GetFileName(name);
        std::printf("entry %d %s %ld %ld %d\n", i, name, e->GetLogFileStartOffset(),
                    e->GetVTDataOffset(), e->GetLogFileOpen() ? 1 : 0);
      }
      rc = LogGetFirstEvent();
      for (long n = 0;; ++n) {
        Dump(rc, r);
        if (rc != 0) break;
        rc = LogGetNextEvent();
      }
      // Backwards: the first event's last child, then previous siblings,
      // each insert event entered as the walk arrives at it.
      std::printf("backwards\n");
      rc = LogGetFirstEvent();
      Dump(rc, r);
      rc = LogGetLastChildEvent();
      Dump(rc, r);
      for (long n = 0; rc == 0 && n < 10000000; ++n) {
        rc = LogGetPrevSiblingEvent();
        Dump(rc, r);
      }
    }
    LogClose();
    EventClear(&r);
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
for tz in UTC unset; do
  if [ "$tz" = unset ]; then run=(env -u TZ); else run=(env TZ="$tz"); fi
  "${run[@]}" "$tmp/dump-old" "$@" >"$tmp/old.txt" 2>&1 || true
  "${run[@]}" "$tmp/dump-new" "$@" >"$tmp/new.txt" 2>&1 || true
  steps=$(grep -c '^rc ' "$tmp/old.txt" || true)
  if cmp -s "$tmp/old.txt" "$tmp/new.txt"; then
    echo "TZ $tz: $steps steps identical"
  else
    echo "TZ $tz: outputs differ ($steps steps)"
    diff "$tmp/old.txt" "$tmp/new.txt" | head -5
    status=1
  fi
done
exit $status
