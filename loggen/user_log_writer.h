// UserLogWriter: writes the log and the data file of one virtual user, as an
// agent would during a load test, through the library's event-writing
// function (LogFileWriteEvent) in the current single-file context.
//
// The log (after its log start record) holds exactly `events` events:
//   configuration event (type 1)
//   user start (type 12, user record of code 43)     opens the user's level
//     3 environment events (type 16, records of code 33)
//     scripts: script start (type 14, script record of code 35), then
//       commands (types 40 and 49, command records of kinds 1, 2 and 3 whose
//       data_offset / data_length point into the user's data file) and
//       verification points (type 20, property "_QEL37" = VP type), some of
//       them failing with a failure reason and a description,
//     script end (type 15)
//     a few loose commands at the user's level when the count asks for them
//   user end (type 13, user record of code 44)
// The data file holds the commands' data, back to back, in command order.
// Everything follows from the seed: same seed, same bytes (the stored time
// values depend on the host's time zone, as for any log).
#ifndef FIXLOG_LOGGEN_USER_LOG_WRITER_H_
#define FIXLOG_LOGGEN_USER_LOG_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "loggen/load_profile.h"
#include "loggen/protocol_records.h"
#include "loggen/random.h"
#include "loggen/sim_clock.h"

struct LogEventData;

namespace loggen {

// Fewest events a user log can hold: configuration, user start, three
// environment events, one script of begin, one command and end, user end.
constexpr int kMinEventsPerUser = 9;

struct UserLogPlan {
  int user = 1;                  // the user's number
  int users = 1;                 // users of the agent (the ramp-up spreads them)
  long events = 100;             // events after the log start record (no duration)
  long average_data_size = 256;  // mean data bytes per command
  uint64_t seed = 1;
  LoadProfile profile;
};

// The command names loggen writes, in its table's order.
const std::vector<std::string>& CommandNames();

struct UserLogTotals {
  long events = 0;      // events written after the log start record
  long data_bytes = 0;  // size of the data file
};

class UserLogWriter {
 public:
  explicit UserLogWriter(const UserLogPlan& plan);
  ~UserLogWriter();
  UserLogWriter(const UserLogWriter&) = delete;
  UserLogWriter& operator=(const UserLogWriter&) = delete;

  // Writes the log at log_path and the data file at data_path (both created
  // or replaced). False with a message in *error when anything fails; the
  // files may then be incomplete.
  bool Write(const std::string& log_path, const std::string& data_path, std::string* error);

  const UserLogTotals& totals() const { return totals_; }

 private:
  static constexpr int kPropertySlots = 3;

  // One event in the plain record, then LogFileWriteEvent. The properties
  // are the first `property_count` pairs, filled by the caller through
  // SetProperty; the BLOB may be null.
  bool Emit(int type, int category, int result, int failure_reason, const char* description,
            int property_count, const ProtocolRecord* blob, int duration);
  void SetProperty(int index, const char* name, const std::string& value);
  bool EmitCommand(int line);
  bool EmitVerificationPoint(int line);
  bool EmitScript(int script, long body);
  // The realistic profile's duration, result and description of a command.
  bool EmitRealisticCommand(int type, const char* name, const ProtocolRecord& blob);
  // Moves the user's clock on.
  void Advance(int seconds) {
    clock_.Advance(seconds);
    elapsed_ += seconds;
  }
  // Whether a test of fixed duration has reached its end.
  bool TimeIsUp() const { return spec_.profile.duration > 0 && elapsed_ >= end_; }
  // The record's pool of property pairs and its description buffer, reused
  // by every event (EventClear releases them); false without the memory.
  bool MakeRecordPool();
  // Every event of the log, from the configuration event to the user end,
  // for the user `user_name` of the user record values `user_values` (5).
  bool EmitEvents(const char* user_name, const long (&user_values)[5]);
  // Appends n bytes of data to the data file.
  bool WriteData(long n);

  UserLogPlan spec_;
  Random random_;
  SimClock clock_;
  ResponseModel model_;
  long elapsed_ = 0;  // seconds since the first user's start
  long end_ = 0;      // with a duration: the test's end, in the same seconds
  UserLogTotals totals_;
  LogEventData* record_ = nullptr;
  std::FILE* data_ = nullptr;
  std::string error_;
};

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_USER_LOG_WRITER_H_
