// AgentLogComparer: compares the agent logs "u%02d" of two merged agent
// working directories record by record through the library, user log by
// user log, as a reader of the merged logs sees them.
//
// Both indexes "c%02d" must list the same user logs in the same order. Each
// user log is opened in mode 2 at its start offset in its agent log (the sum
// of the sizes before it) and read to its end; the two walks must give the
// same events: for each, the event type, category, record index, start and
// end times, result, failure reason, configuration event position,
// description, every specific property, the record's size and its offset
// from the user log's start, the BLOB's bytes, and the BLOB's 13 name/value
// slots through a CBlobConvert (given the directory as the log file path,
// the host as computer number and the user's data offset, so that command
// data is fetched from "<directory>/perfdata\dNN" when that file exists);
// and both walks must end the same way.
//
// The point: the same users merged on hosts of different byte order give
// agent logs whose records differ in byte order and must read the same.
#ifndef FIXLOG_LOGGEN_AGENT_LOG_COMPARER_H_
#define FIXLOG_LOGGEN_AGENT_LOG_COMPARER_H_

#include <cstdio>
#include <string>
#include <vector>

namespace loggen {

struct ComparedUser {
  std::string name;
  long events = 0;         // events compared
  std::string orders[2];   // record byte order of each side
  std::string difference;  // empty when both sides read the same
};

struct Comparison {
  std::vector<ComparedUser> users;
  bool ok = false;  // same users, every one without difference
};

class AgentLogComparer {
 public:
  // False with a message in *error when an index or an agent log cannot be
  // read at all, or the indexes name different users; differences of the
  // records are reported in the result.
  bool Compare(const std::string& directory_a, const std::string& directory_b, int host,
               Comparison* result, std::string* error);
};

void PrintComparison(std::FILE* out, const std::string& directory_a, const std::string& directory_b,
                     const Comparison& comparison);

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_AGENT_LOG_COMPARER_H_
