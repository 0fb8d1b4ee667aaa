/*
 * Generates one virtual user's log together with the data file its commands point into. Write
 * opens both files, EmitEvents lays out the sequence, and the methods below it fill the property
 * pairs and the BLOB that Emit hands to the library in one reused record. They share one random
 * generator and one simulated clock, so the order of calls decides the output: an added or moved
 * draw changes what is generated after it. A step that fails leaves its message in error_ and
 * returns false, which ends the sequence.
 */
#include "loggen/user_log_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/api/log_file_write_event.h"
#include "loglib/blob/blob_records.h"
#include "loglib/event/log_event_types.h"
#include "loglib/util/coding.h"

namespace loggen {
namespace {

// The code selects the record layout, while the name goes into the properties and the command id,
// so both must describe the same command.
struct Command {
  unsigned char code;  // kind 1, 2 or 3 in the command table
  unsigned char protocol;
  const char* name;  // for descriptions; the table's name of the code
};

// A mix of the three command kinds over several protocols.
const Command kCommands[] = {
    {52, 1, "erecv"},        {57, 1, "recv"},       {58, 1, "send"},        {60, 2, "buttonclick"},
    {64, 2, "keypress"},     {81, 4, "http_nrecv"}, {82, 4, "http_recv"},   {86, 4, "http_send"},
    {96, 6, "sock_recv"},    {101, 3, "sqlexec"},   {116, 5, "tux_tpcall"}, {78, 4, "http_connect"},
    {85, 4, "http_request"}, {28, 0, "sync_point"},
};

// The description of a failed command: one of four kinds, with the
// command's name and a number (seconds or a status).
std::string FailureText(int kind, const char* command, int number) {
  char text[256];
  switch (kind) {
    case 0:
      std::snprintf(text, sizeof text, "Timeout after %d s waiting for %s", number, command);
      break;
    case 1:
      // EmitCommand passes a number from 1 to 60, so the status runs from 401 to 460.
      std::snprintf(text, sizeof text, "Unexpected response to %s (status %d)", command,
                    400 + number);
      break;
    case 2:
      std::snprintf(text, sizeof text, "Connection reset during %s", command);
      break;
    default:
      std::snprintf(text, sizeof text, "%s returned no data", command);
      break;
  }
  return text;
}

}  // namespace

const std::vector<std::string>& CommandNames() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Command& c : kCommands) v.push_back(c.name);
    return v;
  }();
  return names;
}

// Members are initialized in their order in the class, and model_ reads spec_.profile, so spec_
// must stay declared before it. Multiplying the seed gives seed 1 with user 2 and seed 2 with user
// 1 different random states; a plain sum would give both the same.
UserLogWriter::UserLogWriter(const UserLogPlan& plan)
    : spec_(plan),
      random_(plan.seed * 0x100000001B3ull + static_cast<uint64_t>(plan.user)),
      clock_(LogDateTimeData{9, 10, 2001, 8, 0, 0}),
      model_(spec_.profile) {
  // With a ramp-up of 60, user 3 of 4 starts at 2 * 60 / 4 = 30 seconds. A negative ramp-up
  // selects the fixed spacing of 7 seconds instead.
  const int ramp_up = spec_.profile.ramp_up;
  if (ramp_up < 0) {
    Advance(plan.user * 7);  // users start a few seconds apart
  } else {
    // Evenly over the ramp-up, the first user at its start.
    Advance(static_cast<int>(static_cast<long long>(plan.user - 1) * ramp_up /
                             (plan.users > 0 ? plan.users : 1)));
  }
  // Counted from the first user's start, as elapsed_ is, so the users share one end and a late
  // starter gets less time. With a negative ramp-up and a duration of 120, user 20 starts at 140
  // and writes no script at all.
  end_ = (ramp_up > 0 ? ramp_up : 0) + static_cast<long>(spec_.profile.duration);
}

UserLogWriter::~UserLogWriter() {
  // Non-null here only when Write returned before its own fclose.
  if (data_ != nullptr) std::fclose(data_);
  if (record_ != nullptr) {
    // Hand the pool back in full for EventClear to release.
    record_->property_count = record_->properties == nullptr ? 0 : kPropertySlots;
    EventClear(&record_);
  }
}

// Needs the pool from MakeRecordPool and an index below kPropertySlots. Longer texts are cut to
// the size of the pair's buffers.
void UserLogWriter::SetProperty(int index, const char* name, const std::string& value) {
  SpecificPropertyPair* pair = record_->properties[index];
  std::snprintf(pair->name, kSpecificPropertyTextSize, "%s", name);
  std::snprintf(pair->value, kSpecificPropertyTextSize, "%s", value.c_str());
}

// The start time is taken before the clock moves by duration and the end time after it, so without
// think time the next event starts when this one ends. An event is counted only once the library
// has accepted it.
bool UserLogWriter::Emit(int type, int category, int result, int failure_reason,
                         const char* description, int property_count, const ProtocolRecord* blob,
                         int duration) {
  *record_->start = clock_.now();
  Advance(duration);
  *record_->end = clock_.now();
  record_->category = static_cast<QEL_LOG_EVENT_CATEGORY>(category);
  record_->type = static_cast<QEL_LOG_EVENT_TYPE>(type);
  record_->result = static_cast<QEL_LOG_EVENT_RESULT>(result);
  record_->failure_reason = static_cast<QEL_LOG_EVENT_FAILURE_REASON>(failure_reason);
  std::snprintf(record_->failure_description, kSpecificPropertyTextSize, "%s", description);
  record_->property_count = static_cast<short>(property_count);
  // Set on every event, null included, because the reused record would otherwise keep the previous
  // event's BLOB. The bytes are not copied here, so the caller's record must live through the
  // write.
  record_->blob = blob == nullptr ? nullptr : const_cast<char*>(blob->bytes);
  record_->blob_size = static_cast<short>(blob == nullptr ? 0 : blob->size);
  const int code = LogFileWriteEvent(record_);
  if (code != 0) {
    error_ = "writing event " + std::to_string(totals_.events + 1) + " (type " +
             std::to_string(type) + ") failed with code " + std::to_string(code);
    return false;
  }
  ++totals_.events;
  return true;
}

// Each random number supplies 8 bytes, and the last one is cut: n = 10 takes two draws, copying 8
// bytes and then 2. With n = 0 nothing is drawn or written.
bool UserLogWriter::WriteData(long n) {
  char chunk[4096];
  while (n > 0) {
    const long take = n < static_cast<long>(sizeof chunk) ? n : static_cast<long>(sizeof chunk);
    // Least significant byte first, so that a seed gives the same data file
    // on every host.
    for (long i = 0; i < take; i += 8) {
      char bits[8];
      coding::EncodeLittle64(bits, random_.Next());
      std::memcpy(chunk + i, bits, static_cast<std::size_t>(take - i < 8 ? take - i : 8));
    }
    if (std::fwrite(chunk, 1, static_cast<std::size_t>(take), data_) !=
        static_cast<std::size_t>(take)) {
      error_ = "writing the data file failed";
      return false;
    }
    // This count is also the offset of the next command's data, so it grows only after a complete
    // write.
    totals_.data_bytes += take;
    n -= take;
  }
  return true;
}

bool UserLogWriter::EmitCommand(int line) {
  // Each table entry is equally likely; changing the table's size or order gives a seed other
  // commands.
  const Command& command = kCommands[random_.Below(sizeof kCommands / sizeof kCommands[0])];
  CommandFields fields;
  fields.code = command.code;
  fields.protocol = command.protocol;
  fields.value_a = random_.Between(0, 100000);
  fields.value_b = random_.Between(0, 65535);
  fields.value_c = random_.Between(0, 65535);
  // Must be read before WriteData, which moves the total past this command's data.
  fields.data_offset = totals_.data_bytes;
  // About one command in ten has no data; the others draw from 0 to twice the average, so 256
  // gives 0 to 512 bytes.
  fields.data_length =
      random_.Chance(10) ? 0 : random_.Between(0, static_cast<int>(2 * spec_.average_data_size));
  fields.value_d = random_.Between(-1000, 1000);
  fields.value_e = random_.Between(0, 5000);
  // Drawn for every kind, even where the record has no room for it, so the number of draws does
  // not depend on the command's kind.
  fields.value_f = random_.Between(0, 10);
  fields.value_g = random_.Between(0, 5000);
  fields.value_h = random_.Between(0, 99);
  char id[32];
  std::snprintf(id, sizeof id, "%s_%05d", command.name, line);
  fields.command_id = id;
  const ProtocolRecord blob = MakeCommandRecord(fields);
  // The data goes first, so a failed write leaves no event that refers to it.
  if (!WriteData(fields.data_length)) return false;
  if (spec_.profile.realistic) {
    SetProperty(0, "Line", std::to_string(line));
    SetProperty(1, "Command", command.name);
    // The model decides result and duration here, so none of the draws below are made for a
    // realistic profile.
    return EmitRealisticCommand(random_.Chance(70) ? 40 : 49, command.name, blob);
  }

  const bool failed = random_.Chance(4);
  std::string description;
  if (failed) {
    const int kind = static_cast<int>(random_.Below(4));
    description = FailureText(kind, command.name, random_.Between(1, 60));
  }
  SetProperty(0, "Line", std::to_string(line));
  SetProperty(1, "Command", command.name);
  const int type = random_.Chance(70) ? QEL_TYPE_COMMAND : QEL_TYPE_TIMED_COMMAND;
  // One draw per statement: the order in which a call's arguments are
  // evaluated differs between compilers and hosts.
  const int duration = random_.Between(0, 2);
  const int failure_reason =
      failed ? random_.Between(QEL_FAILURE_TIMEOUT, QEL_FAILURE_CONNECTION_LOST) : QEL_FAILURE_NONE;
  return Emit(type, QEL_CATEGORY_COMMAND, failed ? QEL_RESULT_FAIL : QEL_RESULT_PASS,
              failure_reason, description.c_str(), 2, &blob, duration);
}

// Expects the caller to have set properties 0 and 1. The think time passes after the event's end
// has been stamped, so it shows as a gap before the next event and not as part of the command.
bool UserLogWriter::EmitRealisticCommand(int type, const char* name, const ProtocolRecord& blob) {
  const CommandOutcome outcome = model_.Command(name, &random_);
  const bool failed = outcome.reason != QEL_FAILURE_NONE;
  if (!Emit(type, QEL_CATEGORY_COMMAND, failed ? QEL_RESULT_FAIL : QEL_RESULT_PASS, outcome.reason,
            outcome.description.c_str(), 2, &blob, outcome.duration)) {
    return false;
  }
  Advance(ResponseModel::ThinkTime(&random_));
  return true;
}

// Uses all three property slots, and takes no time itself: start and end are equal.
bool UserLogWriter::EmitVerificationPoint(int line) {
  const bool failed = random_.Chance(8);
  SetProperty(0, "_QEL37", std::to_string(random_.Between(1, 4)));
  SetProperty(1, "Line", std::to_string(line));
  SetProperty(2, "Expected", "Welcome");
  const bool ok =
      Emit(QEL_TYPE_VERIFICATION_POINT, QEL_CATEGORY_VERIFICATION,
           failed ? QEL_RESULT_FAIL : QEL_RESULT_PASS,
           failed ? QEL_FAILURE_VERIFICATION_FAILED : QEL_FAILURE_NONE,
           failed ? "Verification failed: 'Welcome' not found on the page" : "", 3, nullptr, 0);
  if (ok && spec_.profile.realistic) Advance(ResponseModel::ThinkTime(&random_));
  return ok;
}

// Writes body + 2 events, the start and end included, unless a fixed duration runs out first. The
// end event is written in that case too, so a started script is closed.
bool UserLogWriter::EmitScript(int script, long body) {
  char name[32];
  std::snprintf(name, sizeof name, "script_%03d.kv", script);
  const ProtocolRecord start = MakeScriptRecord(name, script, random_.Between(1, 9));
  SetProperty(0, "Script", name);
  if (!Emit(QEL_TYPE_SCRIPT_START, QEL_CATEGORY_SCRIPT, QEL_RESULT_PASS, QEL_FAILURE_NONE, "", 1,
            &start, 0))
    return false;
  for (long i = 0; i < body && !TimeIsUp(); ++i) {
    const int line = static_cast<int>(10 * (i + 1));
    const bool ok = random_.Chance(85) ? EmitCommand(line) : EmitVerificationPoint(line);
    if (!ok) return false;
  }
  // Set again because the commands in between have overwritten slot 0.
  SetProperty(0, "Script", name);
  return Emit(QEL_TYPE_SCRIPT_END, QEL_CATEGORY_SCRIPT, QEL_RESULT_PASS, QEL_FAILURE_NONE, "", 1,
              nullptr, 0);
}

bool UserLogWriter::MakeRecordPool() {
  // A pool of property pairs and a description buffer, reused by every event
  // (the record releases them with EventClear).
  record_->properties = static_cast<SpecificPropertyPair**>(
      std::calloc(kPropertySlots, sizeof(SpecificPropertyPair*)));
  record_->failure_description = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
  bool pool_made = record_->properties != nullptr && record_->failure_description != nullptr;
  for (int i = 0; pool_made && i < kPropertySlots; ++i) {
    auto* pair = static_cast<SpecificPropertyPair*>(std::calloc(1, sizeof(SpecificPropertyPair)));
    // Stored before the check, so that whatever was allocated can be reached from the record.
    // calloc leaves the remaining slots null, and the destructor releases a half-made pool.
    record_->properties[i] = pair;
    if (pair == nullptr) {
      pool_made = false;
      break;
    }
    pair->name = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
    pair->value = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
    pool_made = pair->name != nullptr && pair->value != nullptr;
  }
  return pool_made;
}

// Once ok is false, the && and the loop conditions keep further events from being written, so
// error_ keeps the first failure.
bool UserLogWriter::EmitEvents(const char* user_name, const long (&user_values)[5]) {
  bool ok = true;
  SetProperty(0, "Test", "fixlog sample load test");
  SetProperty(1, "Users", std::to_string(spec_.user));
  SetProperty(2, "Seed", std::to_string(spec_.seed));
  ok = ok && Emit(QEL_TYPE_CONFIGURATION, QEL_CATEGORY_CONFIGURATION, QEL_RESULT_PASS,
                  QEL_FAILURE_NONE, "", 3, nullptr, 0);
  const ProtocolRecord user_start = MakeUserRecord(kUserRecordCode, user_name, user_values, 1);
  SetProperty(0, "User", user_name);
  ok = ok && Emit(QEL_TYPE_USER_START, QEL_CATEGORY_USER, QEL_RESULT_PASS, QEL_FAILURE_NONE, "", 1,
                  &user_start, 1);

  const ProtocolRecord environment[] = {
      MakeEnvRecord(97, random_.Between(1, 10), ""),  // Think_avg, a number
      MakeEnvRecord(100, 2, ""),                      // Think_dist, "UNIFORM"
      MakeEnvRecord(83, 0, "stack64"),                // Mysstack, a text
  };
  for (const ProtocolRecord& env : environment) {
    ok = ok && Emit(QEL_TYPE_ENVIRONMENT, QEL_CATEGORY_ENVIRONMENT, QEL_RESULT_PASS,
                    QEL_FAILURE_NONE, "", 0, &env, 0);
  }

  if (spec_.profile.duration > 0) {
    // Scripts until the test's end; the one running then stops there.
    for (int script = 1; ok && !TimeIsUp(); ++script) {
      ok = EmitScript(script, random_.Between(8, 40));
    }
  } else {
    long remaining = spec_.events - 6;  // all but the events above and the user end
    for (int script = 1; ok && remaining >= 3; ++script) {
      // Leaves room for the script's start and end. With 9 events in all, 3 remain here, so body
      // is 1 and the script uses them up exactly.
      const long body = std::min<long>(random_.Between(8, 40), remaining - 2);
      ok = EmitScript(script, body);
      remaining -= body + 2;
    }
    for (; ok && remaining > 0; --remaining) ok = EmitCommand(0);
  }

  const ProtocolRecord user_end = MakeUserRecord(44, user_name, user_values, 1);
  SetProperty(0, "User", user_name);
  ok = ok && Emit(QEL_TYPE_USER_END, QEL_CATEGORY_USER, QEL_RESULT_PASS, QEL_FAILURE_NONE, "", 1,
                  &user_end, 1);
  return ok;
}

// Meant for one call per writer: only the totals start afresh, while the clock, elapsed time and
// random state carry on. Early returns leave the data file and the record to the destructor.
bool UserLogWriter::Write(const std::string& log_path, const std::string& data_path,
                          std::string* error) {
  totals_ = UserLogTotals();
  if (spec_.profile.duration <= 0 && spec_.events < kMinEventsPerUser) {
    *error = "a user log needs at least " + std::to_string(kMinEventsPerUser) + " events";
    return false;
  }
  // Binary mode, so that no newline translation shifts the offsets stored in the command records.
  data_ = std::fopen(data_path.c_str(), "wb");
  if (data_ == nullptr) {
    *error = "cannot create " + data_path;
    return false;
  }
  if (EventInit(&record_) != 0) {
    *error = "out of memory";
    return false;
  }
  if (!MakeRecordPool()) {
    *error = "out of memory";
    return false;
  }

  const int opened = LogFileOpen(log_path.c_str(), QEL_LOG_FILE_WRITE);
  if (opened != 0) {
    LogFileClose();
    *error = "cannot create " + log_path + " (code " + std::to_string(opened) + ")";
    return false;
  }
  char user_name[32];
  std::snprintf(user_name, sizeof user_name, "user%03d", spec_.user);
  const long user_values[5] = {spec_.user, 1, random_.Between(1, 1000), 0, spec_.user - 1};

  bool ok = EmitEvents(user_name, user_values);

  // Closed even after a failed event; a close error is reported only if nothing failed before it.
  const int closed = LogFileClose();
  if (ok && closed != 0) {
    ok = false;
    error_ = "closing the log failed with code " + std::to_string(closed);
  }
  // Buffered data may reach the disk only now, so a full disk can first show up here.
  const bool data_closed = std::fclose(data_) == 0;
  // Keeps the destructor from closing the file a second time.
  data_ = nullptr;
  if (ok && !data_closed) {
    ok = false;
    error_ = "writing the data file failed";
  }
  if (!ok) *error = log_path + ": " + error_;
  return ok;
}

}  // namespace loggen
