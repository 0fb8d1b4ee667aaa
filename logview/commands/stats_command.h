// `logview stats`: gathers LoadTestStats over the events the walker hands over
// and prints them as tables: the input and its time span, then per agent,
// per user log and per command name the event counts, failed events,
// verification points passed and failed, and command durations (count, min,
// mean, p50, p90, p99, max, in seconds); failures by reason and
// verification points by VP type follow.
#ifndef FIXLOG_LOGVIEW_STATS_COMMAND_H_
#define FIXLOG_LOGVIEW_STATS_COMMAND_H_

#include <string>

#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/render/event_texts.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"
#include "logview/stats/load_test_stats.h"

class CBlobConvert;

namespace logview {

class StatsCollector : public EventVisitor {
 public:
  explicit StatsCollector(CBlobConvert* blob_convert) : decoder_(blob_convert) {}

  bool Visit(const LogUnit& unit, const WalkedEvent& event) override;
  void EndLog(const LogUnit& unit, int code) override;

  const LoadTestStats& stats() const { return stats_; }
  int damaged_logs() const { return damaged_; }

 private:
  EventDecoder decoder_;
  EventRecord record_;
  LoadTestStats stats_;
  int damaged_ = 0;
};

// The tables of `stats` for an input described by `title`.
std::string FormatStats(const LoadTestStats& stats, const std::string& title, EventTexts* texts,
                        const Style& style);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_COMMAND_H_
