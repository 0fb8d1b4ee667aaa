// LoadProfile: how the virtual users of a generated test behave over time.
//
// The plain profile (the default) keeps loggen's original output: users 7 s
// apart, commands of 0 to 2 s back to back, failures drawn apart from the
// commands' durations. The realistic profile gives every command name a
// response-time distribution of its own with a long tail (a few names much
// slower than the rest), think times between the steps of a script, and
// failures that agree with their reasons and durations: a command that takes
// longer than kCommandTimeout seconds fails with the reason Timeout and
// "Timeout after D s waiting for NAME", D its own duration; other failures
// are Unexpected response or Connection lost with their own texts.
//
// ramp_up spreads the users' starts evenly over that many seconds; duration
// lets every user run until ramp_up + duration seconds after the first
// user's start (the event count then follows from the time).
#ifndef FIXLOG_LOGGEN_LOAD_PROFILE_H_
#define FIXLOG_LOGGEN_LOAD_PROFILE_H_

#include <string>

#include "loggen/random.h"
#include "loglib/event/log_event_types.h"

namespace loggen {

struct LoadProfile {
  bool realistic = false;
  int ramp_up = -1;             // seconds over which the users start; -1: 7 s apart
  int duration = 0;             // seconds of load after the ramp-up; 0: by event count
  std::string slow_command;     // realistic: this name much slower, often timing out
  std::string failing_command;  // realistic: this name failing often
};

// A realistic command slower than this fails with the reason Timeout.
constexpr int kCommandTimeout = 30;
// No realistic command waits longer than this many seconds (and a few
// hundredths): the user's tool gives up there.
constexpr int kCommandGiveUp = 60;

// The outcome of one command of the realistic profile.
struct CommandOutcome {
  int duration = 0;  // seconds
  int reason = QEL_FAILURE_NONE;
  std::string description;  // "" when it passed
};

// Draws durations, failures and think times of the realistic profile.
class ResponseModel {
 public:
  explicit ResponseModel(const LoadProfile& profile) : profile_(profile) {}

  // One command of that name. Uses only integer arithmetic, so a seed gives
  // the same draws on every host.
  CommandOutcome Command(const char* name, Random* random) const;
  // Seconds a user waits between two steps of a script.
  static int ThinkTime(Random* random) { return random->Between(1, 5); }

 private:
  // Median response time in milliseconds and the chance in 100 of a tail
  // draw (several times the median) for a command name.
  void Shape(const char* name, int* median_ms, int* tail_percent) const;

  const LoadProfile& profile_;
};

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_LOAD_PROFILE_H_
