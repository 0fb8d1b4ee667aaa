#include "loggen/load_profile.h"

#include <cstdio>
#include <cstring>

namespace loggen {
namespace {

// Quantiles of a log-normal response time (sigma 0.6) in thousandths of its
// median, at the middle of 32 equal slices of probability.
const int kLogNormalQuantiles[32] = {
    275,  366,  427,  478,  524,  567,  608,  647,  687,  726,  766,  806,  847,  888,  932,  977,
    1024, 1073, 1126, 1181, 1241, 1306, 1377, 1456, 1545, 1646, 1765, 1909, 2092, 2341, 2733, 3641,
};

struct CommandShape {
  const char* name;
  int median_ms;
};

// The typical response time of each name: most below a second, the database
// and transaction calls and the whole HTTP request much slower.
const CommandShape kShapes[] = {
    {"erecv", 300},         {"recv", 400},       {"send", 200},        {"buttonclick", 500},
    {"keypress", 100},      {"http_nrecv", 600}, {"http_recv", 800},   {"http_send", 300},
    {"sock_recv", 400},     {"sqlexec", 2500},   {"tux_tpcall", 2000}, {"http_connect", 200},
    {"http_request", 1500}, {"sync_point", 50},
};

}  // namespace

void ResponseModel::Shape(const char* name, int* median_ms, int* tail_percent) const {
  *median_ms = 500;
  for (const CommandShape& s : kShapes) {
    if (std::strcmp(s.name, name) == 0) *median_ms = s.median_ms;
  }
  *tail_percent = 2;
  if (profile_.slow_command == name) {
    // Far beyond the slower commands by nature, as a planted fault should be.
    *median_ms = *median_ms * 10 > 15000 ? *median_ms * 10 : 15000;
    *tail_percent = 12;
  }
}

CommandOutcome ResponseModel::Command(const char* name, Random* random) const {
  int median_ms = 0, tail_percent = 0;
  Shape(name, &median_ms, &tail_percent);
  // A quantile slice, a point inside it, and now and then a tail factor.
  const int slice = static_cast<int>(random->Below(32));
  const int low = kLogNormalQuantiles[slice];
  const int high = slice + 1 < 32 ? kLogNormalQuantiles[slice + 1] : low + 2000;
  const int at = random->Between(0, 999);  // also the last hundredths of a wait given up
  long ms = static_cast<long>(median_ms) * (low + (high - low) * at / 1000) / 1000;
  const bool tail = random->Chance(tail_percent);
  const int factor = random->Between(4, 25);
  if (tail) ms *= factor;
  if (ms > kCommandGiveUp * 1000L) ms = kCommandGiveUp * 1000L + at % 500;
  const int failure = static_cast<int>(random->Below(1000));
  const int status = random->Between(0, 3);

  CommandOutcome outcome;
  outcome.duration = static_cast<int>((ms + 500) / 1000);
  char text[256];
  if (outcome.duration > kCommandTimeout) {
    outcome.reason = QEL_FAILURE_TIMEOUT;
    std::snprintf(text, sizeof text, "Timeout after %d s waiting for %s", outcome.duration, name);
    outcome.description = text;
    return outcome;
  }
  // Chances in 1000 of an error response and of a lost connection.
  const bool failing = profile_.failing_command == name;
  const int unexpected = failing ? 200 : 8;
  const int lost = failing ? 60 : 4;
  if (failure < unexpected) {
    static const int kStatus[4] = {500, 502, 503, 504};
    outcome.reason = QEL_FAILURE_UNEXPECTED_RESPONSE;
    std::snprintf(text, sizeof text, "Unexpected response to %s (status %d)", name,
                  kStatus[status]);
    outcome.description = text;
  } else if (failure < unexpected + lost) {
    outcome.reason = QEL_FAILURE_CONNECTION_LOST;
    std::snprintf(text, sizeof text, "Connection reset during %s", name);
    outcome.description = text;
  }
  return outcome;
}

}  // namespace loggen
