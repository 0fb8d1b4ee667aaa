#include "loggen/agent_inspector.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include "loglib/blob/blob_records.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"
#include "tool/file_list.h"

namespace loggen {
namespace {

std::string HostName(char letter, int host) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%02d", letter, host);
  return name;
}

long FileSize(const std::string& path, bool* present) {
  struct stat st;
  *present = ::stat(path.c_str(), &st) == 0;
  return *present ? static_cast<long>(st.st_size) : 0;
}

}  // namespace

LogReadBack ReadBackLog(const std::string& path, long start, BlobOrder blob_order) {
  LogReadBack back;
  CLogFile file;
  back.code = file.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED, start);
  if (back.code != 0) return back;
  back.order_known = file.GetRecordByteOrder(&back.order) == 0;
  CLogEvent event;
  int code = file.GetFirstLogEvent(&event);
  while (code == 0) {
    ++back.events;
    QEL_LOG_EVENT_TYPE type;
    short blob_size = 0;
    char* blob = nullptr;
    if (!back.has_user_record && event.GetEventType(&type) == 0 && type == QEL_TYPE_USER_START &&
        event.GetBLOBSize(&blob_size) == 0 && blob_size >= user_str::kFixedSize &&
        event.GetBLOBStartPointer(&blob) == 0 && blob != nullptr &&
        LoadBlobField(blob, user_str::code) == kUserRecordCode) {
      back.has_user_record = true;
      back.data_offset =
          blob_order == BlobOrder::kHost
              ? LoadBlobField(blob, user_str::user_data_offset)
              : coding::ToLong(coding::DecodeLittle32(blob + user_str::user_data_offset.offset));
    }
    code = file.GetNextLogEvent(&event, &event);
  }
  back.code = code == QEL_ERR_NO_MORE_EVENTS ? 0 : code;
  file.Close();
  return back;
}

namespace {

// The users whose data the merge appended to the agent data file, in list
// order: every user log name of the list file (the names before its first
// 'd' entry), merged or skipped, but for names too long to be taken and for
// the agent log's own name, which the merge skips whole. False when the
// directory has no readable list file.
bool ListedUsers(const std::string& directory, const std::string& agent_log_name,
                 std::vector<std::string>* users) {
  FileList list;
  if (!list.Load((directory + "/logfiles.txt").c_str())) return false;
  std::string name;
  for (;;) {
    const FileList::Step step = list.Next('u', &name);
    if (step == FileList::Step::kTooLong) continue;
    if (step != FileList::Step::kName) break;
    if (name != agent_log_name) users->push_back(name);
  }
  return true;
}

// Where each merged user's data begins: after the data of every user before
// it in the list, skipped users included, whose data the merge appends all
// the same; without a list, after the merged users' data. Marks the users
// whose data the merge left out, and answers which users the list placed.
std::vector<bool> PlaceUserData(const std::string& directory, int host,
                                std::vector<InspectedUser>* users) {
  auto data_size = [&directory](const std::string& user_name) {
    std::string data_name = user_name;
    data_name[0] = 'd';
    bool data_present = false;
    return FileSize(directory + "/" + data_name, &data_present);
  };
  std::vector<bool> placed(users->size(), false);
  std::vector<std::string> listed;
  if (ListedUsers(directory, HostName('u', host), &listed)) {
    long data_before = 0;
    std::size_t next = 0;
    for (const std::string& name : listed) {
      InspectedUser* merged = nullptr;
      if (next < users->size() && (*users)[next].name == name) {
        merged = &(*users)[next];
        merged->expected_data_offset = data_before;
        placed[next++] = true;
      }
      // The merge leaves out a data file that would carry the agent data
      // file past what a 32-bit data offset can address.
      const long size = data_size(name);
      if (size <= std::numeric_limits<int32_t>::max() - data_before) {
        data_before += size;
      } else if (merged != nullptr) {
        merged->data_left_out = true;
      }
    }
  } else {
    long data_before = 0;
    for (std::size_t i = 0; i < users->size(); ++i) {
      (*users)[i].expected_data_offset = data_before;
      placed[i] = true;
      data_before += data_size((*users)[i].name);
    }
  }
  return placed;
}

}  // namespace

bool AgentInspector::Inspect(const std::string& directory, int host, Inspection* result,
                             std::string* error) {
  *result = Inspection();
  const std::string index_path = directory + "/" + HostName('c', host);
  std::ifstream index(index_path);
  if (!index) {
    *error = "cannot read the index " + index_path;
    return false;
  }
  std::string count_line;
  std::getline(index, count_line);
  result->declared_count = std::atoi(count_line.c_str());
  const std::string agent_log = directory + "/" + HostName('u', host);
  bool present = false;
  result->agent_log_size = FileSize(agent_log, &present);
  if (!present) {
    *error = "no agent log " + agent_log;
    return false;
  }

  std::string line;
  long start = 0;
  while (std::getline(index, line)) {
    std::istringstream words(line);
    InspectedUser user;
    if (!(words >> user.name >> user.size)) continue;
    user.start = start;
    start += user.size;
    result->users.push_back(user);
  }

  const std::vector<bool> placed = PlaceUserData(directory, host, &result->users);
  bool all_ok = true;
  for (std::size_t i = 0; i < result->users.size(); ++i) {
    InspectedUser& user = result->users[i];
    user.merged = ReadBackLog(agent_log, user.start, BlobOrder::kLittle);
    FileSize(directory + "/" + user.name, &user.own_present);
    if (user.own_present) user.own = ReadBackLog(directory + "/" + user.name, 0, BlobOrder::kHost);
    user.ok = user.merged.code == 0 && user.merged.has_user_record &&
              user.merged.data_offset == user.expected_data_offset &&
              (!user.own_present || (user.own.code == 0 && user.own.events == user.merged.events));
    // An index line for a user the list does not name, or out of its order.
    user.ok = user.ok && placed[i] && !user.data_left_out;
    all_ok = all_ok && user.ok;
  }
  result->ok = all_ok && result->declared_count == static_cast<int>(result->users.size()) &&
               start == result->agent_log_size;
  return true;
}

void PrintInspection(std::FILE* out, int host, const Inspection& r) {
  std::fprintf(out, "index c%02d: %d user logs merged into u%02d (%ld bytes, %s)\n", host,
               r.declared_count, host, r.agent_log_size,
               static_cast<long>(r.users.size()) == r.declared_count ? "count line agrees"
                                                                     : "COUNT LINE DISAGREES");
  std::fprintf(out, "%-8s %12s %10s %8s %10s %12s %12s  %-8s  %s\n", "user", "start", "bytes",
               "events", "own log", "data offset", "expected", "check", "records");
  for (const InspectedUser& u : r.users) {
    char own[32] = "-";
    if (u.own_present) std::snprintf(own, sizeof own, "%ld", u.own.events);
    char offset[32] = "-";
    if (u.merged.has_user_record) std::snprintf(offset, sizeof offset, "%ld", u.merged.data_offset);
    const char* order = !u.merged.order_known                          ? "-"
                        : u.merged.order == coding::ByteOrder::kLittle ? "little-endian"
                                                                       : "big-endian";
    std::fprintf(out, "%-8s %12ld %10ld %8ld %10s %12s %12ld  %-8s  %s", u.name.c_str(), u.start,
                 u.size, u.merged.events, own, offset, u.expected_data_offset,
                 u.ok              ? "ok"
                 : u.data_left_out ? "NO DATA"
                                   : "MISMATCH",
                 order);
    if (u.merged.code != 0) std::fprintf(out, " (reading stopped with code %d)", u.merged.code);
    if (u.data_left_out) {
      std::fprintf(out, " (its data was left out: the agent data file would pass 2 GiB)");
    }
    std::fprintf(out, "\n");
  }
  long sum = 0;
  for (const InspectedUser& u : r.users) sum += u.size;
  if (sum != r.agent_log_size) {
    std::fprintf(out, "the index sizes add up to %ld, the agent log holds %ld bytes\n", sum,
                 r.agent_log_size);
  }
}

}  // namespace loggen
