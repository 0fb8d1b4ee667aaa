// `logview diff BASE NEW`: two runs of a test compared, per command name and
// for the whole test, from the LoadTestStats of each.
//
// Metrics (per command name, and for the whole test under the name "all"):
//   count       command events
//   fail%       failed commands / commands * 100
//   p50 p90 p99 nearest-rank percentiles of the command durations (s)
//   mean        mean command duration (s)
//   throughput  commands per second of the test's span (whole test only)
// Each with the BASE and NEW values, the change NEW - BASE and the change
// relative to BASE in percent (none when BASE is 0 and NEW is not). A
// command name only one run holds has count 0 in the other and no other
// metric there.
//
// Gates (--fail-on), comma separated:
//   GATE      := [SCOPE ":"] METRIC OP THRESHOLD
//   METRIC    := count | fail% | p50 | p90 | p99 | mean | throughput
//   OP        := ">" | "<"
//   THRESHOLD := ["+" | "-"] NUMBER ["%"]
// A gate trips when the change is above (">") or below ("<") the threshold:
// with "%" the relative change in percent, without it the absolute change
// in the metric's unit (commands, percentage points, seconds, commands per
// second). A relative change from 0 to more is taken as +infinity. SCOPE
// "all" is the whole test, any other SCOPE a command name; without SCOPE a
// gate holds for the whole test and every command name both runs hold.
//   p90>+20%         some p90 grew by more than a fifth
//   fail%>+1         some failure rate rose by more than one point
//   all:throughput<-10%   the test's throughput fell by more than 10 %
#ifndef FIXLOG_LOGVIEW_DIFF_COMMAND_H_
#define FIXLOG_LOGVIEW_DIFF_COMMAND_H_

#include <string>
#include <vector>

#include "logview/render/terminal.h"
#include "logview/render/text_format.h"

namespace logview {

class LoadTestStats;

constexpr int kDiffSchema = 1;

enum class DiffMetric { kCount, kFailPercent, kP50, kP90, kP99, kMean, kThroughput };

const char* DiffMetricName(DiffMetric metric);

struct Gate {
  std::string text;   // as given
  std::string scope;  // "" every name, "all" the test, else a command name
  DiffMetric metric = DiffMetric::kP90;
  bool above = true;  // ">"; false: "<"
  double threshold = 0;
  bool relative = false;
};

// Parses the gates of --fail-on. False with a message in *error.
bool ParseGates(const std::string& text, std::vector<Gate>* gates, std::string* error);

struct MetricChange {
  std::string name;  // "all" or a command name
  DiffMetric metric = DiffMetric::kCount;
  bool has_base = false, has_new = false;
  double base = 0, next = 0;
  bool has_change() const { return has_base && has_new; }
  double change() const { return next - base; }
  // In percent of base; false when there is none (no values, or base 0 and
  // next not).
  bool Relative(double* percent) const;
};

// The metrics of both runs: the whole test first, then the command names
// in name order.
std::vector<MetricChange> CompareRuns(const LoadTestStats& base, const LoadTestStats& next);

struct TrippedGate {
  const Gate* gate = nullptr;
  const MetricChange* change = nullptr;
};

std::vector<TrippedGate> TrippedGates(const std::vector<MetricChange>& changes,
                                      const std::vector<Gate>& gates);

struct DiffSource {
  std::string base, next;  // the inputs as given
};

// The output of diff in `format`: a table of the changes and one of the
// gates that tripped.
std::string FormatDiff(const std::vector<MetricChange>& changes,
                       const std::vector<TrippedGate>& tripped, const DiffSource& source,
                       TableFormat format, const Style& style);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_DIFF_COMMAND_H_
