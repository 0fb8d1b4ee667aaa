// `logview stats`: gathers LoadTestStats over the events the walker hands over
// and prints them as tables: the input and its time span, then the tables
// that ranking picks (stats_ranking.h): totals, per agent, per user log and
// per command name the event counts, failed events, verification points
// passed and failed, and command durations (count, min, mean, p50, p90,
// p99, max, in seconds) and the failed share; failures by reason;
// verification points by VP type. With a by-time width, the series of the
// commands over time follow (test_time_series.h): for the whole input, and
// per agent / per command name when those tables are asked for.
//
// Formats: aligned text, CSV, and JSON (schema kStatsSchema).
#ifndef FIXLOG_LOGVIEW_STATS_COMMAND_H_
#define FIXLOG_LOGVIEW_STATS_COMMAND_H_

#include <cstdio>
#include <string>
#include <vector>

#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/render/event_texts.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"
#include "logview/render/text_format.h"
#include "logview/stats/command_names.h"
#include "logview/stats/load_test_stats.h"
#include "logview/stats/stats_ranking.h"

class CBlobConvert;

namespace logview {

// The version of the JSON document of `stats`; it grows when a field
// changes meaning or goes away.
constexpr int kStatsSchema = 1;

// Parses a bucket width: "auto" (0), or a whole number of seconds with an
// optional unit s, m (min), h, d: "10s", "1m", "90". False with a message.
bool ParseBucketWidth(const std::string& text, long* seconds, std::string* error);

class StatsCollector : public EventVisitor {
 public:
  // series_width: as LoadTestStats takes it; damage is reported on `err`;
  // `board`: see LoadTestStats::ShareSeriesResolutions (null: none).
  explicit StatsCollector(CBlobConvert* blob_convert, long series_width = 0,
                          std::FILE* err = stderr, StatsParts parts = StatsParts(),
                          ResolutionBoard* board = nullptr)
      : err_(err), decoder_(blob_convert), stats_(series_width, parts) {
    stats_.ShareSeriesResolutions(board);
  }

  void BeginLog(const LogUnit& unit) override { stats_.BeginLog(unit); }
  bool Visit(const LogUnit& unit, const WalkedEvent& event) override;
  bool TakesFields() const override { return true; }
  bool VisitFields(const LogUnit& unit, const WalkedFields& event) override;
  void EndLog(const LogUnit& unit, int code) override;

  const LoadTestStats& stats() const { return stats_; }
  int damaged_logs() const { return damaged_; }
  // Takes in what `other` gathered from the logs after those read here.
  void Merge(const StatsCollector& other);

 private:
  std::FILE* err_;
  EventDecoder decoder_;
  EventRecord record_;
  CommandNames names_;
  std::string id_, description_;  // of the failed event being counted
  LoadTestStats stats_;
  int damaged_ = 0;
};

struct StatsView {
  RankOptions rank;
  bool by_time = false;  // the series too
  long width = 0;        // of their buckets; 0: AutoBucketWidth
  TableFormat format = TableFormat::kText;
};

struct StatsSource {
  std::string path;  // the input as given
  std::string kind;  // InputKindName
  int damaged_logs = 0;
};

// The tables of `stats` (view.rank, view.by_time) in the order shown.
std::vector<Table> StatsTables(const LoadTestStats& stats, const StatsView& view,
                               EventTexts* texts);
// The whole output of `stats` in view.format.
std::string FormatStats(const LoadTestStats& stats, const StatsSource& source,
                        const StatsView& view, EventTexts* texts, const Style& style);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_COMMAND_H_
