/*
 * Gathers the figures of a load test and lays them out as tables for printing. StatsCollector is
 * the gathering half: a log is opened with BeginLog, its events arrive through Visit or
 * VisitFields, EndLog closes it, and Merge joins collectors that read different logs. FormatStats
 * is the entry to the printing half: it has StatsTables build the tables, then renders them as
 * JSON, CSV or text behind the input's own figures. A row is a plain list of cells matched to
 * columns and labels by position, so those three must change together.
 */
#include "logview/commands/stats_command.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_types.h"
#include "logview/commands/json_command.h"
#include "logview/render/text_format.h"
#include "logview/render/time_text.h"
#include "logview/stats/test_time_series.h"

namespace logview {
namespace {

std::string LocalIso(long time) { return TimeText(time); }

// Pairs by position with kGroupLabels and with the cells GroupCells returns: entry i here is label
// i there and cell i + 1 of a row, since the name cell comes first. A new figure has to go into
// all three at the same place.
const char* const kGroupColumns[] = {
    "events", "failed", "vp_passed", "vp_failed", "commands", "failed_commands", "n", "min",
    "mean",   "p50",    "p90",       "p99",       "max",      "fail_pct"};
const char* const kGroupLabels[] = {"events",   "failed", "vp pass", "vp fail", "commands",
                                    "cmd fail", "n",      "min",     "mean",    "p50",
                                    "p90",      "p99",    "max",     "fail%"};

// Makes the header of a table without rows. The first column is "name" in every such table, while
// its label varies with `first` ("agent", "user log", "command").
Table GroupTable(const std::string& name, const std::string& title, const std::string& first) {
  Table t;
  t.name = name;
  t.title = title;
  t.columns.push_back("name");
  t.labels.push_back(first);
  t.columns.insert(t.columns.end(), std::begin(kGroupColumns), std::end(kGroupColumns));
  t.labels.insert(t.labels.end(), std::begin(kGroupLabels), std::end(kGroupLabels));
  return t;
}

// `table` serves only FailPercent, which takes it along with the group. The flag passed with the
// failure counts, and with the failed share, is set only when the count behind it is above zero,
// so a row without failures carries no flagged cell.
std::vector<Cell> GroupCells(StatsTable table, const std::string& name, const StatsGroup& g) {
  const DurationSummary& d = g.durations;
  return {Cell::Text(name),
          Cell::Integer(g.events),
          Cell::Integer(g.failed, g.failed > 0),
          Cell::Integer(g.vp_passed),
          Cell::Integer(g.vp_failed, g.vp_failed > 0),
          Cell::Integer(g.commands),
          Cell::Integer(g.failed_commands, g.failed_commands > 0),
          Cell::Integer(d.count()),
          Cell::Integer(d.min()),
          Cell::Real(d.mean()),
          Cell::Integer(d.Percentile(50)),
          Cell::Integer(d.Percentile(90)),
          Cell::Integer(d.Percentile(99)),
          Cell::Integer(d.max()),
          Cell::Real(FailPercent(table, g), 2, g.failed > 0)};
}

// The title's wording for a sort key. `none` comes back for kNone, which lets a caller name the
// table's default order or pass "" to add nothing.
const char* SortText(SortKey key, const char* none) {
  switch (key) {
    case SortKey::kCount:
      return "by count";
    case SortKey::kFailed:
      return "by failed";
    case SortKey::kFailPercent:
      return "by fail%";
    case SortKey::kP50:
      return "by p50";
    case SortKey::kP90:
      return "by p90";
    case SortKey::kP99:
      return "by p99";
    case SortKey::kMax:
      return "by max";
    case SortKey::kMean:
      return "by mean";
    case SortKey::kNone:
      break;
  }
  return none;
}

// A table of agents, users or command names as ranking leaves it.
Table RankedGroupTable(const LoadTestStats& stats, StatsTable which, const RankOptions& rank) {
  const std::vector<RankedRow> rows = RankRows(stats, which, rank);
  // The user table shown without any tables chosen is the "most failures" list: with no sort key
  // given, its title treats the key as kFailed. With P90 given, the title becomes "user logs by
  // p90" instead. Only the title is worked out here; the rows come from RankRows, which gets
  // `rank` unchanged, so the default order there and the wording here have to agree.
  const bool top_users = which == StatsTable::kUser && rank.tables.empty();
  const SortKey key = top_users && rank.sort == SortKey::kNone ? SortKey::kFailed : rank.sort;
  std::string title, first;
  std::size_t all = 0;
  if (which == StatsTable::kAgent) {
    title = std::string("agents ") + SortText(key, "by number");
    first = "agent";
    all = stats.agents().size();
  } else if (which == StatsTable::kUser) {
    title = top_users && key == SortKey::kFailed
                ? "user logs with most failures"
                : std::string("user logs ") + SortText(key, "by name");
    first = "user log";
    all = stats.users().size();
  } else {
    // Command names without a sort key are titled "by count", so the "" passed to SortText is
    // never what shows here.
    title =
        std::string("command names ") + SortText(key == SortKey::kNone ? SortKey::kCount : key, "");
    first = "command";
    all = stats.commands().size();
  }
  Table t = GroupTable(StatsTableName(which), title, first);
  // Dereferences the group without a check: RankRows has to set it for the agent, user and command
  // tables.
  for (const RankedRow& r : rows) t.rows.push_back(GroupCells(which, r.name, *r.group));
  // Says so when ranking dropped rows: 10 rows out of 37 give "(10 of 37 shown)". A complete table
  // gets no note.
  if (rows.size() < all) t.note = Format("(%zu of %zu shown)", rows.size(), all);
  return t;
}

// Unlike the group tables, this one takes its figures from the ranked row itself: the key is the
// reason's code and the count its failures, and no group is touched. The code stays in a column of
// its own beside the text.
Table ReasonTable(const LoadTestStats& stats, const RankOptions& rank, EventTexts* texts) {
  Table t;
  t.name = "reason";
  t.title = "failures by reason";
  t.columns = {"name", "failed", "reason"};
  t.labels = {"reason", "failed", "code"};
  const std::vector<RankedRow> rows = RankRows(stats, StatsTable::kReason, rank);
  for (const RankedRow& r : rows) {
    t.rows.push_back(
        {Cell::Text(texts->FailureReason(r.key)), Cell::Integer(r.count), Cell::Integer(r.key)});
  }
  if (rows.size() < stats.total().failures_by_reason.size()) {
    t.note = Format("(%zu of %zu shown)", rows.size(), stats.total().failures_by_reason.size());
  }
  return t;
}

Table VpTable(const LoadTestStats& stats, const RankOptions& rank, EventTexts* texts) {
  Table t;
  t.name = "vp";
  t.title = std::string("verification points by VP type ") + SortText(rank.sort, "");
  t.columns = {"name", "passed", "failed", "fail_pct", "vp_type"};
  t.labels = {"type", "passed", "failed", "fail%", "code"};
  for (const RankedRow& r : RankRows(stats, StatsTable::kVp, rank)) {
    const StatsGroup& g = *r.group;
    // A negative key stands for verification points without a VP type. They keep their row, as
    // "(no type)", but the code cell is left empty so that the negative key is not shown as a
    // code.
    t.rows.push_back({Cell::Text(r.key >= 0 ? texts->VPType(r.key) : "(no type)"),
                      Cell::Integer(g.vp_passed), Cell::Integer(g.vp_failed, g.vp_failed > 0),
                      Cell::Real(FailPercent(StatsTable::kVp, g)),
                      r.key >= 0 ? Cell::Integer(r.key) : Cell::None()});
  }
  return t;
}

// Appends to what the table has, so the caller puts its leading columns (agent or command) in
// first. `active_users` must be the same here and in AddSeriesRows, or the percentile cells slide
// under the wrong headings.
void AddSeriesColumns(Table* t, bool active_users) {
  const char* const columns[] = {"start",          "start_epoch", "commands",
                                 "commands_per_s", "failed",      "error_pct"};
  const char* const labels[] = {"start", "epoch", "commands", "per s", "failed", "err%"};
  t->columns.insert(t->columns.end(), std::begin(columns), std::end(columns));
  t->labels.insert(t->labels.end(), std::begin(labels), std::end(labels));
  if (active_users) {
    t->columns.push_back("active_users");
    t->labels.push_back("users");
  }
  for (const char* p : {"p50", "p90", "p99"}) {
    t->columns.push_back(p);
    t->labels.push_back(p);
  }
}

// Buckets without commands are left out when `dense` is false.
void AddSeriesRows(const std::vector<Cell>& lead, const std::vector<BucketFigures>& buckets,
                   bool active_users, bool dense, Table* t) {
  for (const BucketFigures& b : buckets) {
    // The series of the whole input is dense, so a pause in the load shows as rows with 0
    // commands. The series per agent and per command name drop such buckets, which their titles
    // announce.
    if (!dense && b.commands == 0) continue;
    // `lead` fills the columns pushed before AddSeriesColumns and needs one cell for each: none
    // for the whole input, one for an agent or command name.
    std::vector<Cell> row = lead;
    row.insert(row.end(),
               {Cell::Text(LocalIso(b.start)), Cell::Integer(b.start), Cell::Integer(b.commands),
                Cell::Real(b.commands_per_second, 3), Cell::Integer(b.failed, b.failed > 0),
                Cell::Real(b.error_percent, 2, b.failed > 0)});
    if (active_users) row.push_back(Cell::Integer(b.active_users));
    row.insert(row.end(), {Cell::Integer(b.p50), Cell::Integer(b.p90), Cell::Integer(b.p99)});
    t->rows.push_back(row);
  }
}

// The agents and command names whose series are shown: those of their
// tables, in the same order.
struct SeriesRows {
  std::vector<RankedRow> agents, commands;
};

void AddSeriesTables(const LoadTestStats& stats, const StatsView& view, const SeriesRows& shown,
                     std::vector<Table>* tables) {
  // view.width may be 0 for an automatic width; series.width is the one the buckets really have,
  // which is why the titles are built from it.
  const TestTimeSeries series = MakeTestTimeSeries(stats, view.width);
  const std::string width = Format(" (buckets of %ld s)", series.width);
  Table total;
  total.name = "by_time";
  total.title = "commands over time" + width;
  AddSeriesColumns(&total, true);
  AddSeriesRows({}, series.total, true, true, &total);
  tables->push_back(total);
  if (!shown.agents.empty()) {
    Table t;
    t.name = "by_time_agent";
    t.title = "commands over time per agent" + width + ", buckets with commands";
    t.columns = {"agent"};
    t.labels = {"agent"};
    AddSeriesColumns(&t, true);
    for (const RankedRow& a : shown.agents) {
      // Agents are found by number and command names by their text. A ranked row that has no
      // series adds nothing, and the table is still listed with its headings.
      const auto at = series.agents.find(static_cast<int>(a.key));
      if (at != series.agents.end()) {
        AddSeriesRows({Cell::Text(a.name)}, at->second, true, false, &t);
      }
    }
    tables->push_back(t);
  }
  if (!shown.commands.empty()) {
    Table t;
    t.name = "by_time_command";
    t.title = "commands over time per command name" + width + ", buckets with commands";
    t.columns = {"command"};
    t.labels = {"command"};
    AddSeriesColumns(&t, false);
    for (const RankedRow& c : shown.commands) {
      const auto at = series.commands.find(c.name);
      if (at != series.commands.end()) {
        AddSeriesRows({Cell::Text(c.name)}, at->second, false, false, &t);
      }
    }
    tables->push_back(t);
  }
}

// The input's figures: one row.
Table HeadTable(const LoadTestStats& stats, const StatsSource& source, const StatsView& view) {
  // Used for CSV and JSON only; the text format has HeadText instead, and so no labels are set
  // here.
  const StatsGroup& total = stats.total();
  Table t;
  t.name = "input";
  t.title = "input";
  t.columns = {"schema",   "input",          "kind",         "agents",
               "logs",     "events",         "first_start",  "first_start_epoch",
               "last_end", "last_end_epoch", "span_seconds", "damaged_logs"};
  // Without any timed event the four start and end cells are empty rather than 0, which would read
  // as a real time.
  t.rows.push_back({Cell::Integer(kStatsSchema), Cell::Text(source.path), Cell::Text(source.kind),
                    Cell::Integer(static_cast<long>(stats.agents().size())),
                    Cell::Integer(static_cast<long>(stats.users().size())),
                    Cell::Integer(total.events),
                    total.has_span ? Cell::Text(LocalIso(total.first_start)) : Cell::None(),
                    total.has_span ? Cell::Integer(total.first_start) : Cell::None(),
                    total.has_span ? Cell::Text(LocalIso(total.last_end)) : Cell::None(),
                    total.has_span ? Cell::Integer(total.last_end) : Cell::None(),
                    Cell::Integer(total.span_seconds()), Cell::Integer(source.damaged_logs)});
  // Builds the series again just to learn the width in use, so that an automatic width is reported
  // as its number of seconds. The column and the cell are added together, after the row exists.
  if (view.by_time) {
    t.columns.push_back("bucket_seconds");
    t.rows[0].push_back(Cell::Integer(MakeTestTimeSeries(stats, view.width).width));
  }
  return t;
}

std::string HeadText(const LoadTestStats& stats, const StatsSource& source, const Style& style) {
  const StatsGroup& total = stats.total();
  std::string out = style.Bold(source.path + " (" + source.kind + ")") + "\n";
  out += Format("agents: %zu, logs: %zu, events: %ld\n", stats.agents().size(),
                stats.users().size(), total.events);
  // The span's ends mean something only when has_span is set, the same condition HeadTable uses
  // for its empty cells.
  if (total.has_span) {
    out += "span: " + LocalIso(total.first_start) + " .. " + LocalIso(total.last_end) +
           Format(" (%ld s)\n", total.span_seconds());
  } else {
    out += "span: no events\n";
  }
  return out + "durations: command events, end - start in seconds\n";
}

}  // namespace

// Leaves *seconds alone on failure. "auto" yields 0, a value no written width can give, because
// zero and negative numbers are refused below.
bool ParseBucketWidth(const std::string& text, long* seconds, std::string* error) {
  if (text == "auto") {
    *seconds = 0;
    return true;
  }
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise make a good number fail.
  errno = 0;
  const long n = std::strtol(begin, &end, 10);
  const std::string unit(end);
  long factor = 0;
  // An unknown unit leaves the factor at 0, which the check below refuses. "90" and "90s" both
  // give 90, "2h" gives 7200.
  if (unit.empty() || unit == "s") factor = 1;
  if (unit == "m" || unit == "min") factor = 60;
  if (unit == "h") factor = 3600;
  if (unit == "d") factor = 86400;
  // The first character must be a digit because strtol itself would accept leading blanks and a
  // sign, as in " 10" or "+10". factor == 0 has to be tested before the division. The limit is 100
  // years of 365 days, divided by the factor so that the product is not formed until it is known
  // to fit: 36500d passes and 36501d is refused.
  if (end == begin || !(*begin >= '0' && *begin <= '9') || errno != 0 || factor == 0 || n <= 0 ||
      n > 100L * 365 * 86400 / factor) {
    *error = "--by-time: '" + text +
             "' is not a width (auto, or a whole number of seconds with s, m, h or d: 10s, 1m)";
    return false;
  }
  *seconds = n * factor;
  return true;
}

// Counts an event by way of the decoded record. One that does not decode is left out of the
// figures, and the result is true all the same. The identifier comes from the walk and is set
// after decoding, before the record is counted.
bool StatsCollector::Visit(const LogUnit& unit, const WalkedEvent& event) {
  if (!DecodeWalked(&decoder_, unit, event, &record_, &damaged_, err_, true)) {
    return true;
  }
  record_.id = event.id;
  stats_.Add(unit, record_);
  return true;
}

// Counts an event straight from its raw fields, without filling an EventRecord. It must lead to
// the same figures as Visit, so a value that LoadTestStats starts to use has to be supplied on
// both paths.
bool StatsCollector::VisitFields(const LogUnit& unit, const WalkedFields& w) {
  const event_record::RecordFields& f = *w.fields;
  // The values as the event's getters give them.
  CountedEvent e;
  e.type = static_cast<QEL_LOG_EVENT_TYPE>(f.type);
  e.result = static_cast<QEL_LOG_EVENT_RESULT>(f.result);
  e.failure_reason = static_cast<QEL_LOG_EVENT_FAILURE_REASON>(f.failure_reason);
  e.start_time = f.start_time;
  e.end_time = f.end_time;
  // A record without a BLOB is passed as a null pointer, whatever f.blob holds. The call also
  // fills in the command code.
  e.command = names_.NameOf(f.blob_size > 0 ? f.blob : nullptr, f.blob_size, &e.command_code);
  if (e.type == QEL_TYPE_VERIFICATION_POINT) {
    const char* value = nullptr;
    int length = 0;
    static const char kVPType[] = "_QEL37";
    // sizeof counts the literal's closing zero byte, hence the - 1. When the property is absent,
    // vp_type keeps its initial value.
    if (CLogEventStorageRead::FindFieldProperty(f, w.order, kVPType, sizeof kVPType - 1, &value,
                                                &length)) {
      // As atol reads the value up to its first zero byte.
      description_.assign(value, strnlen(value, static_cast<std::size_t>(length)));
      e.vp_type = std::atol(description_.c_str());
    }
  }
  // The identifier and description are built for failed events only, which spares the others the
  // copying. The identifier is the log's prefix followed by the record's offset in decimal.
  if (IsFailedEvent(e.type, e.result)) {
    char digits[24];
    id_.assign(*w.id_prefix);
    // to_chars writes no closing zero byte, so the text is appended as the range from `digits` to
    // the returned end. 24 characters hold any 64-bit number.
    id_.append(digits, std::to_chars(digits, digits + sizeof digits, w.offset).ptr);
    // Reuses the buffer that held the VP type's text above; that number has been read by now. The
    // description ends at its first zero byte or at its stated length, whichever comes first.
    description_.assign(f.description,
                        strnlen(f.description, static_cast<std::size_t>(f.description_length)));
    // Points into members that the next failed event overwrites, so the pointers are good only for
    // the Add call below.
    e.id = &id_;
    e.description = &description_;
  }
  stats_.Add(unit, e);
  return true;
}

// The statistics close the log whatever `code` says; the code goes to EndLogOf together with the
// damage counter.
void StatsCollector::EndLog(const LogUnit& unit, int code) {
  stats_.EndLog();
  EndLogOf(unit, code, &damaged_, err_);
}

// Only results are joined. The decoder, the command names and the text buffers are working state
// and stay with their collector.
void StatsCollector::Merge(const StatsCollector& other) {
  stats_.Merge(other.stats_);
  damaged_ += other.damaged_;
}

std::vector<Table> StatsTables(const LoadTestStats& stats, const StatsView& view,
                               EventTexts* texts) {
  std::vector<Table> tables;
  // With tables chosen, the series of the agents and command names shown.
  const bool chosen = !view.rank.tables.empty();
  SeriesRows shown;
  for (StatsTable which : ShownTables(view.rank)) {
    switch (which) {
      case StatsTable::kTotal: {
        Table t = GroupTable("total", "total", "total");
        t.rows.push_back(GroupCells(which, "all", stats.total()));
        tables.push_back(t);
        break;
      }
      case StatsTable::kAgent:
        tables.push_back(RankedGroupTable(stats, which, view.rank));
        // Ranks again with the same arguments as the table just built, so the series cover the
        // same agents in the same order. Without chosen tables the list stays empty, and only the
        // series of the whole input appears.
        if (chosen) shown.agents = RankRows(stats, which, view.rank);
        break;
      case StatsTable::kUser:
        tables.push_back(RankedGroupTable(stats, which, view.rank));
        break;
      case StatsTable::kCommand:
        tables.push_back(RankedGroupTable(stats, which, view.rank));
        if (chosen) shown.commands = RankRows(stats, which, view.rank);
        break;
      case StatsTable::kReason:
        tables.push_back(ReasonTable(stats, view.rank, texts));
        break;
      case StatsTable::kVp:
        tables.push_back(VpTable(stats, view.rank, texts));
        break;
    }
  }
  // Has to follow the loop, which fills `shown`.
  if (view.by_time) AddSeriesTables(stats, view, shown, &tables);
  return tables;
}

std::string FormatStats(const LoadTestStats& stats, const StatsSource& source,
                        const StatsView& view, EventTexts* texts, const Style& style) {
  const std::vector<Table> tables = StatsTables(stats, view, texts);
  switch (view.format) {
    case TableFormat::kJson:
      // JSON takes the input's figures as a separate argument, while CSV gets them as the first
      // table of the list.
      return TablesJson(HeadTable(stats, source, view), tables);
    case TableFormat::kCsv: {
      std::vector<Table> all = {HeadTable(stats, source, view)};
      all.insert(all.end(), tables.begin(), tables.end());
      return TablesCsv(all);
    }
    case TableFormat::kText:
      break;
  }
  return HeadText(stats, source, style) + TablesText(tables, style);
}

}  // namespace logview
