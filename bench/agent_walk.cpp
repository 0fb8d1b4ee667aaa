// agent_walk: the library's plain walk of the events of an agent directory,
// the reference `logview json` is measured against
// (bench/logview_json_bench.sh). Per user of the index cNN it opens the agent
// log uNN in mode 2 at the user's start offset and reads every event in
// sequence (GetFirstLogEvent, GetNextLogEvent).
//
//   agent_walk DIR HOST bare     the walk alone, each event's type taken
//   agent_walk DIR HOST values   also every value that `logview json`
//                                shows, through the event's getters and the
//                                BLOB converter, without formatting it
//   agent_walk DIR HOST hop      no library: the agent log mapped, each
//                                user's records hopped over by their sizes
//                                (the floor of any walk)
//
// Prints the number of events and a checksum of the values taken.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/default_time_zone.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_record.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"

namespace {

using event_record::kFixedPartSize;
using event_record::kHeaderOffsetAt;

// The records of each user log, hopped over by their EventSize in the order
// the log's first record lays out in (its HeaderOffset is 26).
int Hop(const std::string& log_path, const std::vector<long>& starts) {
  const int fd = ::open(log_path.c_str(), O_RDONLY);
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size < kFixedPartSize) {
    std::fprintf(stderr, "cannot open %s\n", log_path.c_str());
    return 1;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return 1;
  const char* bytes = static_cast<const char*>(map);
  const bool big = coding::DecodeBig16(bytes + kHeaderOffsetAt) == kFixedPartSize;
  long events = 0;
  unsigned long checksum = 0;
  for (std::size_t u = 0; u < starts.size(); ++u) {
    std::size_t at = static_cast<std::size_t>(starts[u]);
    const std::size_t end = u + 1 < starts.size() ? static_cast<std::size_t>(starts[u + 1]) : size;
    while (at + kFixedPartSize <= end) {
      const std::size_t record =
          big ? coding::DecodeBig16(bytes + at) : coding::DecodeLittle16(bytes + at);
      if (record < kFixedPartSize || record > end - at) break;
      checksum += static_cast<unsigned char>(bytes[at + kFixedPartSize]);
      at += record;
      ++events;
    }
  }
  ::munmap(map, size);
  events -= static_cast<long>(starts.size());  // the log start records
  std::printf("%ld events, checksum %lu\n", events, checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  NameTheDefaultTimeZone();
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR HOST bare|values|hop\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int host = std::atoi(argv[2]);
  const bool values = std::strcmp(argv[3], "values") == 0;
  char name[16];
  std::snprintf(name, sizeof name, "/c%02d", host);
  std::ifstream index(dir + name);
  std::snprintf(name, sizeof name, "/u%02d", host);
  const std::string log_path = dir + name;
  std::string line;
  std::getline(index, line);
  std::vector<long> starts;
  std::string user;
  long size = 0, start = 0;
  while (index >> user >> size) {
    starts.push_back(start);
    start += size;
  }
  if (std::strcmp(argv[3], "hop") == 0) return Hop(log_path, starts);
  CLogFile file;
  if (file.Open(log_path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) {
    std::fprintf(stderr, "cannot open %s\n", log_path.c_str());
    return 1;
  }
  CBlobConvert convert;
  CLogEvent event;
  std::vector<char> a(32768), b(32768);
  long events = 0;
  unsigned long checksum = 0;
  for (long at : starts) {
    file.SetFileStartOffset(at);
    for (int rc = file.GetFirstLogEvent(&event); rc == 0;
         rc = file.GetNextLogEvent(&event, &event)) {
      ++events;
      QEL_LOG_EVENT_TYPE type{};
      event.GetEventType(&type);
      checksum += static_cast<unsigned long>(type);
      if (!values) continue;
      CLogDateTime start_time, end_time;
      QEL_LOG_EVENT_CATEGORY category{};
      QEL_LOG_EVENT_RESULT result{};
      QEL_LOG_EVENT_FAILURE_REASON reason{};
      event.GetHeaderAndResult(&start_time, &category, &type, &end_time, &result, &reason);
      checksum +=
          static_cast<unsigned long>(start_time.ConvertToTimeT() + end_time.ConvertToTimeT());
      long index_value = 0, event_size = 0;
      event.GetRecordIndex(&index_value);
      event.GetEventSize(&event_size);
      char id[1024];
      event.GetUniqueID(id, sizeof id);
      event.GetFailureDescription(a.data(), static_cast<int>(a.size()));
      short count = 0;
      event.GetEventSpecificPropertyCount(&count);
      for (int i = 0; i < count; ++i) {
        event.GetEventSpecificPropertyAt(i, a.data(), static_cast<int>(a.size()), b.data(),
                                         static_cast<int>(b.size()));
        checksum += static_cast<unsigned char>(a[0]) + static_cast<unsigned char>(b[0]);
      }
      short blob_size = 0;
      char* blob = nullptr;
      event.GetBLOBSize(&blob_size);
      event.GetBLOBStartPointer(&blob);
      if (blob_size > 0 && blob != nullptr) {
        try {
          char** nv = convert.GetNameValue(blob, blob_size);
          for (int slot = 0; slot < 13; ++slot) checksum += nv[slot] != nullptr ? 1u : 0u;
        } catch (const std::exception&) {
          ++checksum;
        }
      }
    }
  }
  file.Close();
  std::printf("%ld events, checksum %lu\n", events, checksum);
  return 0;
}
