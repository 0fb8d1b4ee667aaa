// What a PATH given to logview holds, found from the bytes and the directory.
//
//   user log          a file whose first record is a log start record (type
//                     2) and that holds one logical log, without insert
//                     events: u001 as a virtual user wrote it
//   agent log         the same, but further logical logs follow the first,
//                     each beginning with its own log start record: an agent
//                     log uNN read without its index
//   agent directory   a directory holding, for one or more host numbers NN,
//                     the index "cNN" (a count line, then "name size" lines)
//                     and the agent log "uNN"; the agent data file "dNN" is
//                     used when present. Each user log is read at its start
//                     offset in the agent log, the sum of the sizes before it.
//   multi-file test   a file holding insert events (type 38): the main log of
//                     a test, read with the agent logs it names through CLog
//
// A name alone never decides: a file named u001 that does not start with a
// log start record is refused, and a directory is taken as an agent
// directory only for the index files whose agent log exists.
#ifndef FIXLOG_LOGVIEW_INPUT_KIND_H_
#define FIXLOG_LOGVIEW_INPUT_KIND_H_

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CLogFile;

namespace logview {

enum class InputKind { kUserLog, kAgentLog, kAgentDirectory, kMultiFileTest };

// "user log", "agent log", "agent directory", "multi-file test".
const char* InputKindName(InputKind kind);

// One user log inside an agent log, as the index names it.
struct IndexedUser {
  std::string name;      // "u001"
  long start = 0;        // offset of its log start record in the agent log
  long size = 0;         // its bytes in the agent log, from the index
  int line = 0;          // its line in the index (the count line is 1)
  long line_offset = 0;  // the byte offset of that line in the index
};

// One agent host of an agent directory.
struct AgentFiles {
  int host = 0;               // NN
  std::string index_path;     // dir/cNN
  std::string log_path;       // dir/uNN
  std::string data_path;      // dir/dNN ("" when there is none)
  long declared_count = 0;    // the index's count line
  bool count_line_ok = true;  // the count line is a decimal number
  std::vector<IndexedUser> users;
  std::vector<long> bad_lines;  // byte offsets of index lines that are not "name size"
  // What the reading commands walk: the logical logs of the agent log, each
  // under the name of the index line that names it right (its place among
  // the lines and its size agree with where the log starts and ends), the
  // others under "uNN#<k>" (the k-th log); with one warning per index line
  // that names no log right, telling the line and why.
  std::vector<IndexedUser> logs;
  std::vector<std::string> index_warnings;
  long log_size = 0;  // the agent log's bytes when the index was read
  // AgentLogs::kAssumeIndexed: `logs` are the index's users as they would
  // be found if the agent log holds them as the index says; the walk must
  // have ConfirmIndexedLogs hold them up before anything it found counts,
  // or, log by log, AssumedLogFound hold up each log it writes.
  bool logs_assumed = false;
};

struct Input {
  InputKind kind = InputKind::kUserLog;
  std::string path;                // as given
  std::vector<AgentFiles> agents;  // agent directory: by host number
  // Agent log read without an index: the start offset of every logical log.
  std::vector<long> log_starts;
  // A single file: its first log's records are little-endian, as the merge
  // leaves them on a big-endian host (with little-endian BLOB fields); the
  // library reads records of either order.
  bool little_endian_records = false;
};

// What DetectInput finds of an agent directory.
enum class AgentLogs {
  kLocate,     // its indexes and the logical logs of its agent logs (AgentFiles::logs)
  kIndexOnly,  // only its indexes: `logs` and `index_warnings` stay empty, for a
               // command that holds each agent log against its index itself
  // Where an index is plain (well-formed lines whose sizes add up to its
  // agent log's), its users taken for the logs without looking
  // (AgentFiles::logs_assumed), else kLocate: for a walk that finds what
  // the look would (FindAheadAt) as it goes, and holds what it found
  // until that confirms the logs.
  kAssumeIndexed,
};

// What the search for the logical logs of an agent log asks at a log's
// start offset, found there ahead (FindAheadAt).
struct LogFoundAhead {
  bool looked = false;     // found at all
  bool starts = false;     // a read from there begins with a log start record
  bool end_known = false;  // the log's reading sequence ends without damage,
  long end = 0;            // there,
  bool inserts = false;    // and holds an insert event;
  // and a read from its end begins with a log start record (looked at
  // only where the search would look on: the end past the start and
  // before the file's last byte but one).
  bool next_starts = false;
};

// Finds at `start` of the open `file` (opened in mode 2) what the search
// for an agent log's logs asks there; the file's logical start is left
// anywhere.
void FindAheadAt(CLogFile* file, long start, LogFoundAhead* found);
// The same where the field walk just read the log at `start` and found
// its reading sequence's end as FieldSequenceEnd does (`ends`: without
// damage, then at `end`, with `inserts` as its).
void FindAheadAfterWalk(CLogFile* file, long start, bool ends, long end, bool inserts,
                        LogFoundAhead* found);

// Whether the search for the logs of `agent`'s agent log (AgentLogs::kLocate)
// finds its assumed k-th log (AgentFiles::logs_assumed) where the index
// has it, given what was found at its start (`found`): it starts there,
// its sequence ends where the next begins, and there the search goes on
// to find that next (for the last: the search stops after it). When it
// holds for each of the first k logs, the search finds those k first,
// each under its index line's name, without a warning about any of them
// (the k-th named right because the search goes on past it); when it
// holds for all, the search finds them alone and warns of nothing
// (ConfirmIndexedLogs holds).
bool AssumedLogFound(const AgentFiles& agent, std::size_t k, const LogFoundAhead& found);

// Whether the assumed logs of `agent` (AgentFiles::logs_assumed) are those
// the search finds, given what was found ahead at each log's start
// (`found`: start -> what was found there; where nothing was, the search
// looks itself). True: they are, and `agent` is as kLocate would leave it.
bool ConfirmIndexedLogs(AgentFiles* agent, const std::map<long, LogFoundAhead>& found);

// Finds what `path` holds. False with a message in *error when it is none
// of the kinds above or cannot be read. `jobs`: the threads that may find
// the logical logs of an agent directory's agent logs, or of a file larger
// than 32 MB (the same logs for any number).
bool DetectInput(const std::string& path, Input* input, std::string* error, int jobs = 1,
                 AgentLogs agent_logs = AgentLogs::kLocate);

// Reads the index file of an agent into *agent (users with their start
// offsets, and the logs to walk: see AgentFiles::logs). False with a message
// when the file cannot be read. With `jobs` above 1 the logs are walked on
// that many threads from where the index says they start, and the walk in
// order takes what they found (the same logs as on one thread).
bool ReadAgentIndex(const std::string& index_path, AgentFiles* agent, std::string* error,
                    int jobs = 1, AgentLogs agent_logs = AgentLogs::kLocate);
// The same from the index's text: the count line, then one "name size"
// line per user log (blank lines are skipped).
void ParseAgentIndex(const std::string& text, AgentFiles* agent);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_INPUT_KIND_H_
