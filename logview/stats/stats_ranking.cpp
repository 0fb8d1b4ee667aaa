/*
 * Turns the text of table and sort choices into enum values, and collects, orders and cuts the
 * rows of one table of the stats. RankRows takes the rows from AllRows, settles the key and the
 * row limit, sorts through SortValue and cuts last, so the cut keeps the highest rows. Rows point
 * at the groups inside the stats, which must therefore outlive them unchanged. RowCount and Failed
 * choose their counters by table, and both the sorting and FailPercent go through them.
 */
#include "logview/stats/stats_ranking.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace logview {
namespace {

struct Named {
  const char* name;
  int value;
};

// Read both ways: by name when parsing, by value in StatsTableName. The order here is the order of
// the choices in the error messages.
const Named kTables[] = {
    {"total", static_cast<int>(StatsTable::kTotal)},
    {"agent", static_cast<int>(StatsTable::kAgent)},
    {"user", static_cast<int>(StatsTable::kUser)},
    {"command", static_cast<int>(StatsTable::kCommand)},
    {"reason", static_cast<int>(StatsTable::kReason)},
    {"vp", static_cast<int>(StatsTable::kVp)},
};

// SortKey::kNone has no entry, so no text can ask for it; it stands for an absent choice.
const Named kSortKeys[] = {
    {"count", static_cast<int>(SortKey::kCount)},
    {"failed", static_cast<int>(SortKey::kFailed)},
    {"fail%", static_cast<int>(SortKey::kFailPercent)},
    {"p50", static_cast<int>(SortKey::kP50)},
    {"p90", static_cast<int>(SortKey::kP90)},
    {"p99", static_cast<int>(SortKey::kP99)},
    {"max", static_cast<int>(SortKey::kMax)},
    {"mean", static_cast<int>(SortKey::kMean)},
};

// Matches whole names, case included. *value keeps its old content when nothing matches.
template <std::size_t N>
bool Lookup(const Named (&names)[N], const std::string& text, int* value) {
  for (const Named& n : names) {
    if (text == n.name) {
      *value = n.value;
      return true;
    }
  }
  return false;
}

template <std::size_t N>
std::string Choices(const Named (&names)[N]) {
  std::string out;
  for (const Named& n : names) out += std::string(out.empty() ? "" : ", ") + n.name;
  return out;
}

// Must choose by table just as RowCount does, or fail% would divide counters of different things.
long Failed(StatsTable table, const StatsGroup& g) {
  if (table == StatsTable::kVp) return g.vp_failed;
  if (table == StatsTable::kCommand) return g.failed_commands;
  return g.failed;
}

double SortValue(StatsTable table, const RankedRow& row, SortKey key) {
  // Reason rows have no group; their own count is the value whatever the key.
  if (row.group == nullptr) return static_cast<double>(row.count);
  const StatsGroup& g = *row.group;
  switch (key) {
    case SortKey::kCount:
      return static_cast<double>(RowCount(table, g));
    case SortKey::kFailed:
      return static_cast<double>(Failed(table, g));
    case SortKey::kFailPercent:
      return FailPercent(table, g);
    case SortKey::kP50:
      return static_cast<double>(g.durations.Percentile(50));
    case SortKey::kP90:
      return static_cast<double>(g.durations.Percentile(90));
    case SortKey::kP99:
      return static_cast<double>(g.durations.Percentile(99));
    case SortKey::kMax:
      return static_cast<double>(g.durations.max());
    case SortKey::kMean:
      return g.durations.mean();
    case SortKey::kNone:
      break;
  }
  return 0;
}

// Descending by `key`, ties in the order the rows came (name order).
void SortRows(StatsTable table, SortKey key, std::vector<RankedRow>* rows) {
  if (key == SortKey::kNone) return;
  // The strict > keeps equal rows unordered to each other, as the sort requires; its stability
  // then leaves them in the order AllRows gave.
  std::stable_sort(rows->begin(), rows->end(), [&](const RankedRow& a, const RankedRow& b) {
    return SortValue(table, a, key) > SortValue(table, b, key);
  });
}

std::vector<RankedRow> AllRows(const LoadTestStats& stats, StatsTable table) {
  std::vector<RankedRow> rows;
  char name[32];
  switch (table) {
    case StatsTable::kAgent:
      for (const auto& a : stats.agents()) {
        // At least two digits: agent 7 gives "07", agent 112 gives "112".
        std::snprintf(name, sizeof name, "%02d", a.first);
        rows.push_back(RankedRow{name, &a.second, a.first, 0});
      }
      break;
    case StatsTable::kUser:
      for (const auto& u : stats.users()) {
        rows.push_back(RankedRow{UserLogName(u.first), &u.second, u.first.first, 0});
      }
      break;
    case StatsTable::kCommand:
      for (const auto& c : stats.commands()) rows.push_back(RankedRow{c.first, &c.second, 0, 0});
      break;
    case StatsTable::kVp:
      // The name stays empty here and for reasons; the number in key identifies the row.
      for (const auto& v : stats.vp_types()) {
        rows.push_back(RankedRow{"", &v.second, v.first, 0});
      }
      break;
    case StatsTable::kReason:
      for (const auto& r : stats.total().failures_by_reason) {
        rows.push_back(RankedRow{"", nullptr, r.first, r.second});
      }
      break;
    case StatsTable::kTotal:
      break;
  }
  return rows;
}

}  // namespace

const char* StatsTableName(StatsTable table) {
  for (const Named& n : kTables) {
    if (n.value == static_cast<int>(table)) return n.name;
  }
  return "";
}

// Appends to *tables, dropping repeats: "user,agent,user" adds user, then agent. On an unknown
// name the tables before it have already been added.
bool ParseStatsTables(const std::string& text, std::vector<StatsTable>* tables,
                      std::string* error) {
  std::istringstream in(text);
  std::string item;
  // Items are not trimmed, so "total, user" fails on " user". An empty item, as in "total,,user",
  // is refused too, but a trailing comma yields no item.
  while (std::getline(in, item, ',')) {
    int value = 0;
    if (!Lookup(kTables, item, &value)) {
      *error = "--group: '" + item + "' is not a table (" + Choices(kTables) + ")";
      return false;
    }
    const StatsTable table = static_cast<StatsTable>(value);
    if (std::find(tables->begin(), tables->end(), table) == tables->end()) tables->push_back(table);
  }
  // An empty text gives no item at all and ends here if the list came in empty.
  if (tables->empty()) {
    *error = "--group needs a table (" + Choices(kTables) + ")";
    return false;
  }
  return true;
}

bool ParseSortKey(const std::string& text, SortKey* key, std::string* error) {
  int value = 0;
  if (!Lookup(kSortKeys, text, &value)) {
    *error = "--sort: '" + text + "' is not a key (" + Choices(kSortKeys) + ")";
    return false;
  }
  *key = static_cast<SortKey>(value);
  return true;
}

// VP types are not among the defaults; they appear when asked for.
std::vector<StatsTable> ShownTables(const RankOptions& options) {
  if (!options.tables.empty()) return options.tables;
  return {StatsTable::kTotal, StatsTable::kAgent, StatsTable::kCommand, StatsTable::kReason,
          StatsTable::kUser};
}

std::vector<RankedRow> RankRows(const LoadTestStats& stats, StatsTable table,
                                const RankOptions& options) {
  std::vector<RankedRow> rows = AllRows(stats, table);
  SortKey key = options.sort;
  long top = options.top;
  const bool default_tables = options.tables.empty();
  // The order of the branches matters: reasons override even a given key, since their rows hold
  // nothing but a count. Commands get a key just when none was given. Users get a default key and
  // a limit when no tables were chosen; a user table asked for by name keeps its name order and
  // all rows.
  if (table == StatsTable::kReason) {
    key = SortKey::kCount;
  } else if (key == SortKey::kNone && table == StatsTable::kCommand) {
    key = SortKey::kCount;
  } else if (default_tables && table == StatsTable::kUser) {
    if (key == SortKey::kNone) key = SortKey::kFailed;
    // Caps a larger request as well: -1 and 25 both become 10, while 3 stays 3.
    if (top < 0 || top > kDefaultTopUsers) top = kDefaultTopUsers;
  }
  SortRows(table, key, &rows);
  // A top of 0 empties the table; a negative one leaves all rows.
  if (top >= 0 && static_cast<long>(rows.size()) > top) rows.resize(static_cast<std::size_t>(top));
  return rows;
}

std::string UserLogName(const UserKey& key) {
  // A negative agent number marks a log without agent, which gets no prefix.
  if (key.first < 0) return key.second;
  char host[16];
  std::snprintf(host, sizeof host, "%02d/", key.first);
  return host + key.second;
}

long RowCount(StatsTable table, const StatsGroup& g) {
  if (table == StatsTable::kVp) return g.vp_passed + g.vp_failed;
  if (table == StatsTable::kCommand) return g.commands;
  return g.events;
}

// 3 failed of 8 give 37.5; a group with a count of 0 gives 0 instead of a division by zero.
double FailPercent(StatsTable table, const StatsGroup& g) {
  const long count = RowCount(table, g);
  return count > 0 ? 100.0 * static_cast<double>(Failed(table, g)) / static_cast<double>(count)
                   : 0.0;
}

}  // namespace logview
