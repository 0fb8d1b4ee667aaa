// AgentInspector: reads back what fixlog_agent merged in an agent working
// directory. It takes the index "c%02d" (a count line, then "name size"
// lines), and for each merged user log opens the agent log "u%02d" in mode 2
// (QEL_LOG_FILE_READ_MAPPED) at the user's logical start offset, the sum of
// the sizes before it: it counts the events read there and takes the data
// offset from the user start record (the first event of type 12 whose BLOB
// is a user record of code 43). The same is done for the user's own log and
// its data file, for comparison: the counts must agree, and the data offset
// must be the sum of the data file sizes of the users before it in the list
// file, merged or skipped (the merge appends a skipped user's data all the
// same); a merged user the list does not name, or not in its order, is a
// mismatch. Without a list file, the sum over the users merged before.
//
// The library reads each user log in the byte order of its start record, so
// merges of either host are read back on either host: records are
// big-endian after a merge on a little-endian host and little-endian after
// one on a big-endian host. The merged BLOBs are little-endian after both
// (in the writing host's order, converted on a big-endian one), so the
// merged data offset is decoded least significant byte first.
#ifndef FIXLOG_LOGGEN_AGENT_INSPECTOR_H_
#define FIXLOG_LOGGEN_AGENT_INSPECTOR_H_

#include <cstdio>
#include <string>
#include <vector>

#include "loglib/util/coding.h"

namespace loggen {

struct LogReadBack {
  int code = 0;  // 0, or the code that ended reading other than 183
  bool order_known = false;
  coding::ByteOrder order = coding::ByteOrder::kBig;  // of the records read
  long events = 0;                                    // events after the log start record
  bool has_user_record = false;
  long data_offset = 0;  // user_data_offset of the user start record
};

struct InspectedUser {
  std::string name;
  long start = 0;      // logical start offset in the agent log
  long size = 0;       // bytes in the agent log, from the index
  LogReadBack merged;  // read from the agent log
  LogReadBack own;     // read from the user's own log
  bool own_present = false;
  long expected_data_offset = 0;
  bool data_left_out = false;  // the merge left its data out (past 2 GiB)
  bool ok = false;
};

struct Inspection {
  int declared_count = 0;  // the index's count line
  long agent_log_size = 0;
  std::vector<InspectedUser> users;
  bool ok = false;  // every user ok and the count line matches
};

// The order of the multi-byte fields of the BLOBs of the log read back.
enum class BlobOrder { kHost, kLittle };

// Reads one log at a logical start offset (mode 2).
LogReadBack ReadBackLog(const std::string& path, long start, BlobOrder blob_order);

class AgentInspector {
 public:
  // False with a message in *error when the index or the agent log cannot
  // be read at all; mismatches are reported in the result instead.
  bool Inspect(const std::string& directory, int host, Inspection* result, std::string* error);
};

// The inspection as a table.
void PrintInspection(std::FILE* out, int host, const Inspection& inspection);

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_AGENT_INSPECTOR_H_
