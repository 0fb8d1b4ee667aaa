/*
 * Turns each event of two merged agent logs into a block of text lines and compares the blocks, so
 * that a mismatch can be shown as the first pair of lines that differ. Compare reads both indexes,
 * then for each listed user opens one UserSide per directory at a running start offset and walks
 * the two logs in step. Each side's offset grows by that user's size only after the user is done,
 * so the users must be taken in index order. An index or log that cannot be read ends the whole
 * comparison, while differing records are noted for that user and the next user follows.
 */
#include "loggen/agent_log_comparer.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"

namespace loggen {
namespace {

constexpr int kTextSize = 33000;  // above the longest text a record holds

// One user log as the index lists it; size is what moves the start offset on to the next user in
// the same agent log.
struct IndexLine {
  std::string name;
  long size = 0;
};

// Appends to *lines without clearing it, so the caller passes an empty vector. A line that does
// not give a name followed by a number, such as a blank one, is passed over without an error.
bool ReadIndex(const std::string& directory, int host, std::vector<IndexLine>* lines,
               std::string* error) {
  char name[16];
  std::snprintf(name, sizeof name, "c%02d", host);
  const std::string path = directory + "/" + name;
  std::ifstream index(path);
  if (!index) {
    *error = "cannot read the index " + path;
    return false;
  }
  std::string line;
  // Read only to step past it: the number of users comes from the lines that follow.
  std::getline(index, line);  // the count line
  while (std::getline(index, line)) {
    std::istringstream words(line);
    IndexLine entry;
    if (words >> entry.name >> entry.size) lines->push_back(entry);
  }
  return true;
}

// One side: an agent log opened at one user's start offset.
class UserSide {
 public:
  int Open(const std::string& directory, const std::string& agent_log, int host, long start) {
    log_.SetBLOBConvert(&converter_);
    log_.SetLogFilePath((directory + "/").c_str());
    log_.SetComputerNumber(host);
    int rc = log_.Open(agent_log.c_str(), QEL_LOG_FILE_READ_MAPPED, start);
    if (rc != 0) return rc;
    start_ = start;
    long data_offset = 0;
    // The converter needs the user's data offset to find command data. When the log gives none,
    // the offset is left unset and Open still succeeds.
    if (log_.GetVTDataOffset(0, &data_offset) == 0) log_.SetVTBLOBConvertOffset(data_offset);
    coding::ByteOrder order;
    rc = log_.GetRecordByteOrder(&order);
    // An unreadable byte order does not fail Open either; the side is then listed as "none".
    order_ = rc != 0 ? "none" : order == coding::ByteOrder::kBig ? "big-endian" : "little-endian";
    return 0;
  }
  CLogFile& log() { return log_; }
  long start() const { return start_; }
  const std::string& order() const { return order_; }

 private:
  // Declared before log_, so it is destroyed after it: log_ holds a pointer to this converter.
  CBlobConvert converter_;
  CLogFile log_;
  long start_ = 0;
  std::string order_ = "none";
};

// The values of one event as texts, "name=value" per line, in a fixed order.
std::string Describe(CLogEvent& event, long start) {
  std::ostringstream out;
  // A getter that fails adds a line with its code instead of ending the description. Two sides
  // that fail alike therefore still compare equal, and a failure on one side shows up as a
  // difference.
  auto code = [&out](const char* what, int rc) {
    if (rc != 0) out << what << " failed with " << rc << "\n";
    return rc == 0;
  };
  QEL_LOG_EVENT_TYPE type;
  QEL_LOG_EVENT_CATEGORY category;
  QEL_LOG_EVENT_RESULT result;
  QEL_LOG_EVENT_FAILURE_REASON reason;
  long index = 0, config = 0, size = 0;
  CLogDateTime begin, end;
  if (code("type", event.GetEventType(&type))) out << "type=" << type << "\n";
  if (code("category", event.GetEventCategory(&category))) out << "category=" << category << "\n";
  if (code("index", event.GetRecordIndex(&index))) out << "record index=" << index << "\n";
  if (code("start", event.GetStartDateTime(&begin)))
    out << "start=" << begin.ConvertToTimeT() << "\n";
  if (code("end", event.GetEndDateTime(&end))) out << "end=" << end.ConvertToTimeT() << "\n";
  if (code("result", event.GetResult(&result))) out << "result=" << result << "\n";
  if (code("reason", event.GetFailureReason(&reason))) out << "failure reason=" << reason << "\n";
  if (code("config", event.GetConfigEventPosition(&config)))
    out << "config position=" << config << "\n";
  if (code("size", event.GetEventSize(&size))) out << "size=" << size << "\n";
  char id[300];
  event.GetUniqueID(id, sizeof id);
  const char* dash = std::strrchr(id, '-');
  // The number after the last dash counts from the start of the agent log, where the two sides may
  // hold this user at different places. Taking the start off makes them comparable: 5120 with a
  // start of 5000 gives 120.
  if (dash != nullptr) out << "offset in the user log=" << std::atol(dash + 1) - start << "\n";

  std::unique_ptr<char[]> name(new char[kTextSize]);
  std::unique_ptr<char[]> value(new char[kTextSize]);
  if (code("description", event.GetFailureDescription(value.get(), kTextSize))) {
    out << "description=" << value.get() << "\n";
  }
  short count = 0;
  if (code("property count", event.GetEventSpecificPropertyCount(&count))) {
    out << "properties=" << count << "\n";
    for (int i = 0; i < count; ++i) {
      if (code("property", event.GetEventSpecificPropertyAt(i, name.get(), kTextSize, value.get(),
                                                            kTextSize))) {
        out << "property " << name.get() << "=" << value.get() << "\n";
      }
    }
  }
  short blob_size = 0;
  if (code("BLOB size", event.GetBLOBSize(&blob_size))) {
    out << "BLOB size=" << blob_size << "\n";
    // The size is a signed short, so zero or a negative value becomes an empty string here, and
    // the test below then skips the read.
    std::string bytes(static_cast<size_t>(blob_size > 0 ? blob_size : 0), '\0');
    if (blob_size > 0 && code("BLOB", event.GetBLOBData(&bytes[0], blob_size))) {
      out << "BLOB bytes=";
      // As unsigned char a byte from 0x80 up is not sign-extended, so 0xe4 prints as "e4" and not
      // "ffffffe4", and two digits with the terminator fit in hex.
      for (unsigned char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", c);
        out << hex;
      }
      out << "\n";
    }
    // A conversion that throws ends the slot loop, but its message becomes a line of the text, so
    // the same failure on both sides counts as the same reading.
    try {
      for (int slot = 0; slot < kNameValueCount; ++slot) {
        if (code("BLOB slot", event.GetBLOBEventSpecificPropertyAt(slot, name.get(), kTextSize,
                                                                   value.get(), kTextSize))) {
          // Ends both texts within their buffers before they are read as C strings.
          name[kTextSize - 1] = '\0';
          value[kTextSize - 1] = '\0';
          if (name[0] != '\0' || value[0] != '\0') {
            out << "BLOB " << name.get() << "=" << value.get() << "\n";
          }
        }
      }
    } catch (const std::runtime_error& e) {
      out << "BLOB conversion: " << e.what() << "\n";
    }
  }
  return out.str();
}

// The first line where the two descriptions differ.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream la(a), lb(b);
  std::string x, y;
  while (true) {
    const bool more_a = static_cast<bool>(std::getline(la, x));
    const bool more_b = static_cast<bool>(std::getline(lb, y));
    // Both texts ended together without a difference; the empty string is what callers test for.
    if (!more_a && !more_b) return "";
    // When one text is shorter, the other's extra line is set against this placeholder: "a", "b"
    // against "a" alone gives 'b' against '(nothing)'.
    if (!more_a) x = "(nothing)";
    if (!more_b) y = "(nothing)";
    if (x != y) return "'" + x + "' against '" + y + "'";
  }
}

// The path of a per-host file: directory "m", letter 'u' and host 1 give "m/u01".
std::string HostFile(const std::string& directory, char letter, int host) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%02d", letter, host);
  return directory + "/" + name;
}

}  // namespace

bool AgentLogComparer::Compare(const std::string& directory_a, const std::string& directory_b,
                               int host, Comparison* result, std::string* error) {
  *result = Comparison();
  std::vector<IndexLine> index[2];
  if (!ReadIndex(directory_a, host, &index[0], error) ||
      !ReadIndex(directory_b, host, &index[1], error)) {
    return false;
  }
  // Checked before the loop, which uses one position u for both vectors.
  if (index[0].size() != index[1].size()) {
    *error = "the indexes list " + std::to_string(index[0].size()) + " and " +
             std::to_string(index[1].size()) + " user logs";
    return false;
  }
  const std::string directories[2] = {directory_a, directory_b};
  long starts[2] = {0, 0};
  bool all_same = true;
  for (size_t u = 0; u < index[0].size(); ++u) {
    if (index[0][u].name != index[1][u].name) {
      *error = "the indexes name " + index[0][u].name + " and " + index[1][u].name;
      return false;
    }
    ComparedUser user;
    user.name = index[0][u].name;
    UserSide sides[2];
    for (int s = 0; s < 2; ++s) {
      const int rc =
          sides[s].Open(directories[s], HostFile(directories[s], 'u', host), host, starts[s]);
      if (rc != 0) {
        *error = "cannot open " + HostFile(directories[s], 'u', host) + " at " +
                 std::to_string(starts[s]) + ": code " + std::to_string(rc);
        return false;
      }
      user.orders[s] = sides[s].order();
    }
    CLogEvent events[2];
    int codes[2];
    for (int s = 0; s < 2; ++s) codes[s] = sides[s].log().GetFirstLogEvent(&events[s]);
    while (codes[0] == 0 && codes[1] == 0 && user.difference.empty()) {
      // Counted before the comparison, so the number in a difference message starts at 1 and
      // includes the event that differs.
      ++user.events;
      const std::string difference = FirstDifference(Describe(events[0], sides[0].start()),
                                                     Describe(events[1], sides[1].start()));
      if (!difference.empty()) {
        user.difference = "event " + std::to_string(user.events) + ": " + difference;
        break;
      }
      for (int s = 0; s < 2; ++s) codes[s] = sides[s].log().GetNextLogEvent(&events[s], &events[s]);
    }
    if (user.difference.empty() && codes[0] != codes[1]) {
      user.difference = "reading ended with " + std::to_string(codes[0]) + " against " +
                        std::to_string(codes[1]) + " after " + std::to_string(user.events) +
                        " events";
    }
    // Here both codes are equal, but 183 is the ordinary end of a log; stopping alike with another
    // code means the rest was not read.
    if (user.difference.empty() && codes[0] != 183) {
      user.difference = "reading ended with " + std::to_string(codes[0]);
    }
    all_same = all_same && user.difference.empty();
    result->users.push_back(user);
    // Each side adds the size from its own index: sizes 400 and 300 put the first three users at
    // 0, 400 and 700.
    starts[0] += index[0][u].size;
    starts[1] += index[1][u].size;
  }
  // Two indexes without users agree trivially, which is not reported as a success.
  result->ok = all_same && !result->users.empty();
  return true;
}

void PrintComparison(std::FILE* out, const std::string& directory_a, const std::string& directory_b,
                     const Comparison& r) {
  std::fprintf(out, "comparing the agent logs of %s (a) and %s (b), record by record\n",
               directory_a.c_str(), directory_b.c_str());
  std::fprintf(out, "%-8s %8s  %-14s %-14s  %s\n", "user", "events", "records (a)", "records (b)",
               "check");
  for (const ComparedUser& u : r.users) {
    // The "DIFFERENT" text is a temporary that lives until the fprintf call ends, so its c_str()
    // stays valid for the call.
    std::fprintf(out, "%-8s %8ld  %-14s %-14s  %s\n", u.name.c_str(), u.events, u.orders[0].c_str(),
                 u.orders[1].c_str(),
                 u.difference.empty() ? "same" : ("DIFFERENT: " + u.difference).c_str());
  }
  if (r.users.empty()) std::fprintf(out, "no user logs to compare\n");
}

}  // namespace loggen
