// Ranking of the tables of `stats`: which tables are shown, in what order
// their rows come and how many.
//
// Tables: total, agent, user, command, reason (failures by reason), vp
// (verification points by VP type). Without a choice of tables: total,
// agent, command, reason, and the kDefaultTopUsers users with most failures.
//
// Sort keys, every one descending, ties by name: count (events; for a
// command name its commands; for a VP type its verification points),
// failed, fail% (failed / count), p50, p90, p99, max, mean (of the command
// durations). Without a key, agents, users and VP types come in name
// order; commands and reasons by count. Reasons are always by count.
#ifndef FIXLOG_LOGVIEW_STATS_RANKING_H_
#define FIXLOG_LOGVIEW_STATS_RANKING_H_

#include <string>
#include <vector>

#include "logview/stats/load_test_stats.h"

namespace logview {

enum class StatsTable { kTotal, kAgent, kUser, kCommand, kReason, kVp };
enum class SortKey { kNone, kCount, kFailed, kFailPercent, kP50, kP90, kP99, kMax, kMean };

constexpr long kDefaultTopUsers = 10;

struct RankOptions {
  std::vector<StatsTable> tables;  // empty: the default tables
  SortKey sort = SortKey::kNone;
  long top = -1;  // rows per table at most; -1 all
};

// Parses "total,agent,user" / "p90" into *options. False with a message
// in *error naming what is not known.
bool ParseStatsTables(const std::string& text, std::vector<StatsTable>* tables, std::string* error);
bool ParseSortKey(const std::string& text, SortKey* key, std::string* error);
const char* StatsTableName(StatsTable table);

// The tables to show, in the order given (default: see above).
std::vector<StatsTable> ShownTables(const RankOptions& options);

// A row of a ranked table.
struct RankedRow {
  std::string name;
  const StatsGroup* group = nullptr;  // agent, user, command, vp
  long key = 0;                       // agent number, VP type, failure reason
  long count = 0;                     // reason: its failed events
};

// The rows of `table` (not kTotal) in the order and number asked for.
std::vector<RankedRow> RankRows(const LoadTestStats& stats, StatsTable table,
                                const RankOptions& options);

// The name of a user log in the tables: "02/u001", or "u001" without agent.
std::string UserLogName(const UserKey& key);

// The count a row is ranked by for `count` and fail%: events, or for a
// command group its commands, for a VP group its verification points.
long RowCount(StatsTable table, const StatsGroup& group);
double FailPercent(StatsTable table, const StatsGroup& group);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_RANKING_H_
