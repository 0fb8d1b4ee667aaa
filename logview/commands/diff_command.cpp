/*
 * Compares two load test runs metric by metric, tests the differences against user-given gates and
 * renders the outcome. CompareRuns turns the two runs' stats into a flat list of changes.
 * ParseGates turns the gate text into Gate values, and TrippedGates pairs the two by pointer.
 * FormatDiff then prints both lists, so the change and gate vectors must stay alive and unmodified
 * until it returns.
 */
#include "logview/commands/diff_command.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>

#include "logview/stats/load_test_stats.h"

namespace logview {
namespace {

struct MetricName {
  const char* name;
  DiffMetric metric;
};

// Serves both directions, parsing a gate's metric and printing a metric's name, and its order is
// the row order for the whole test. A metric without an entry here could not be gated and would
// print an empty name.
const MetricName kMetrics[] = {
    {"count", DiffMetric::kCount},
    {"fail%", DiffMetric::kFailPercent},
    {"p50", DiffMetric::kP50},
    {"p90", DiffMetric::kP90},
    {"p99", DiffMetric::kP99},
    {"mean", DiffMetric::kMean},
    {"throughput", DiffMetric::kThroughput},
};

// Throughput is left out because its divisor is the span of the whole run, not of one command
// name.
const DiffMetric kCommandMetrics[] = {DiffMetric::kCount, DiffMetric::kFailPercent,
                                      DiffMetric::kP50,   DiffMetric::kP90,
                                      DiffMetric::kP99,   DiffMetric::kMean};

const char kAll[] = "all";

// The caller passes the span of the whole run, which only throughput uses. A span of zero or less
// counts as one second, which keeps the division defined: 120 commands over 60 s give 2, over 0 s
// give 120.
double Value(const StatsGroup& g, DiffMetric metric, long span) {
  switch (metric) {
    case DiffMetric::kCount:
      return static_cast<double>(g.commands);
    case DiffMetric::kFailPercent:
      return g.commands > 0
                 ? 100.0 * static_cast<double>(g.failed_commands) / static_cast<double>(g.commands)
                 : 0.0;
    case DiffMetric::kP50:
      return static_cast<double>(g.durations.Percentile(50));
    case DiffMetric::kP90:
      return static_cast<double>(g.durations.Percentile(90));
    case DiffMetric::kP99:
      return static_cast<double>(g.durations.Percentile(99));
    case DiffMetric::kMean:
      return g.durations.mean();
    case DiffMetric::kThroughput:
      return static_cast<double>(g.commands) / static_cast<double>(span > 0 ? span : 1);
  }
  return 0;
}

// One metric of a group present in base, next or both.
MetricChange Change(const std::string& name, DiffMetric metric, const StatsGroup* base,
                    long base_span, const StatsGroup* next, long next_span) {
  MetricChange c;
  c.name = name;
  c.metric = metric;
  // A missing group means zero commands, so a count exists on both sides even for a name only one
  // run holds. Other metrics have no value without a group, and has_change() is then false for
  // them.
  c.has_base = base != nullptr || metric == DiffMetric::kCount;
  c.has_new = next != nullptr || metric == DiffMetric::kCount;
  if (base != nullptr) c.base = Value(*base, metric, base_span);
  if (next != nullptr) c.next = Value(*next, metric, next_span);
  return c;
}

// An empty scope matches every name. A change that lacks one side never trips.
bool Trips(const Gate& gate, const MetricChange& c) {
  if (gate.metric != c.metric || !c.has_change()) return false;
  if (!gate.scope.empty() && gate.scope != c.name) return false;
  double change = c.change();
  // Since has_change() held above, Relative fails only for a base of 0 with a nonzero next.
  // Infinity then trips a gate in that direction at any finite threshold: a count going from 0 to
  // 5 trips count>+500%.
  if (gate.relative && !c.Relative(&change)) {
    change = c.next > c.base ? std::numeric_limits<double>::infinity()
                             : -std::numeric_limits<double>::infinity();
  }
  // A change equal to the threshold does not trip it, also when rounding
  // moved it by a few units in the last place.
  const double slack = 1e-9 * std::max(1.0, std::fabs(gate.threshold));
  return gate.above ? change > gate.threshold + slack : change < gate.threshold - slack;
}

// Fills *gate step by step, so after a false return its contents are partial and must not be used.
// Example: "login:p90>+20%" gives scope "login", metric p90, above, relative, threshold 20.
bool ParseGate(const std::string& text, Gate* gate, std::string* error) {
  gate->text = text;
  std::string rest = text;
  const std::size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    gate->scope = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
  }
  const std::size_t op = rest.find_first_of("<>");
  bool known = false;
  if (op != std::string::npos) {
    for (const MetricName& m : kMetrics) {
      // compare matches the text before the operator against the whole name.
      if (rest.compare(0, op, m.name) == 0 && op == std::string(m.name).size()) {
        gate->metric = m.metric;
        known = true;
      }
    }
  }
  std::string number = op == std::string::npos ? "" : rest.substr(op + 1);
  // Only a percent sign at the very end makes the gate relative. The one in "fail%>1" stands
  // before the operator and never reaches this string.
  gate->relative = !number.empty() && number.back() == '%';
  if (gate->relative) number.pop_back();
  char* end = nullptr;
  const double threshold = std::strtod(number.c_str(), &end);
  // The character check rejects forms strtod would accept, such as leading blanks, hex and
  // exponents, so "1e3" is refused. The check on *end rejects leftovers such as "1-2".
  const bool numeric = !number.empty() && *end == '\0' && std::isfinite(threshold) &&
                       number.find_first_not_of("+-.0123456789") == std::string::npos;
  if (!known || !numeric || (colon != std::string::npos && gate->scope.empty())) {
    *error = "--fail-on: '" + text +
             "' is not a gate ([NAME:]METRIC>THRESHOLD or <THRESHOLD, METRIC one of count, "
             "fail%, p50, p90, p99, mean, throughput, THRESHOLD a number, with % relative: "
             "p90>+20%)";
    return false;
  }
  // op is a valid index here, because a known metric is found only when an operator was.
  gate->above = rest[op] == '>';
  gate->threshold = threshold;
  return true;
}

// Counts and percentiles are whole numbers; rates and means are not.
int Decimals(DiffMetric metric) {
  return metric == DiffMetric::kCount || metric == DiffMetric::kP50 || metric == DiffMetric::kP90 ||
                 metric == DiffMetric::kP99
             ? 0
             : 3;
}

Cell ValueCell(const MetricChange& c, bool has, double v, bool bad = false) {
  return has ? Cell::Real(v, Decimals(c.metric), bad) : Cell::None();
}

Table ChangesTable(const std::vector<MetricChange>& changes) {
  Table t;
  t.name = "changes";
  t.title = "BASE -> NEW";
  t.columns = {"name", "metric", "base", "new", "change", "change_pct"};
  t.labels = {"name", "metric", "base", "new", "change", "change%"};
  for (const MetricChange& c : changes) {
    double relative = 0;
    const bool has_relative = c.Relative(&relative);
    t.rows.push_back({Cell::Text(c.name), Cell::Text(DiffMetricName(c.metric)),
                      ValueCell(c, c.has_base, c.base), ValueCell(c, c.has_new, c.next),
                      ValueCell(c, c.has_change(), c.change()),
                      has_relative ? Cell::Real(relative, 1) : Cell::None()});
  }
  return t;
}

// Values are shown without checking for presence, since a gate trips only on a change that has
// both sides.
Table TrippedTable(const std::vector<TrippedGate>& tripped) {
  Table t;
  t.name = "tripped";
  t.title = "gates tripped";
  t.columns = {"gate", "name", "metric", "base", "new", "change", "change_pct"};
  t.labels = {"gate", "name", "metric", "base", "new", "change", "change%"};
  for (const TrippedGate& g : tripped) {
    const MetricChange& c = *g.change;
    double relative = 0;
    const bool has_relative = c.Relative(&relative);
    t.rows.push_back({Cell::Text(g.gate->text), Cell::Text(c.name),
                      Cell::Text(DiffMetricName(c.metric)), ValueCell(c, true, c.base),
                      ValueCell(c, true, c.next), ValueCell(c, true, c.change(), true),
                      has_relative ? Cell::Real(relative, 1, true) : Cell::None()});
  }
  return t;
}

}  // namespace

const char* DiffMetricName(DiffMetric metric) {
  for (const MetricName& m : kMetrics) {
    if (m.metric == metric) return m.name;
  }
  return "";
}

// Empty text yields no gates and succeeds, while an empty item between commas fails. On failure
// the gates parsed before the bad one remain in *gates.
bool ParseGates(const std::string& text, std::vector<Gate>* gates, std::string* error) {
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    Gate gate;
    if (!ParseGate(item, &gate, error)) return false;
    gates->push_back(gate);
  }
  return true;
}

// Leaves *percent untouched when it returns false. From 0 to 0 counts as a change of 0 percent;
// from 50 to 60 gives 20.
bool MetricChange::Relative(double* percent) const {
  if (!has_change()) return false;
  if (base == 0) {
    if (next != 0) return false;
    *percent = 0;
    return true;
  }
  *percent = 100.0 * (next - base) / std::fabs(base);
  return true;
}

std::vector<MetricChange> CompareRuns(const LoadTestStats& base, const LoadTestStats& next) {
  const long base_span = base.total().span_seconds();
  const long next_span = next.total().span_seconds();
  std::vector<MetricChange> out;
  for (const MetricName& m : kMetrics) {
    out.push_back(Change(kAll, m.metric, &base.total(), base_span, &next.total(), next_span));
  }
  // A new entry starts with two null pointers, so a name found in one run keeps null for the
  // other, which Change takes as absent. The map also yields the names in sorted order.
  std::map<std::string, std::pair<const StatsGroup*, const StatsGroup*>> names;
  for (const auto& c : base.commands()) names[c.first].first = &c.second;
  for (const auto& c : next.commands()) names[c.first].second = &c.second;
  for (const auto& n : names) {
    for (DiffMetric metric : kCommandMetrics) {
      out.push_back(Change(n.first, metric, n.second.first, base_span, n.second.second, next_span));
    }
  }
  return out;
}

// The result points into both arguments, so neither may be a temporary or be resized while it is
// in use. One change can appear several times, once for each gate it trips.
std::vector<TrippedGate> TrippedGates(const std::vector<MetricChange>& changes,
                                      const std::vector<Gate>& gates) {
  std::vector<TrippedGate> out;
  for (const Gate& gate : gates) {
    for (const MetricChange& c : changes) {
      if (Trips(gate, c)) out.push_back(TrippedGate{&gate, &c});
    }
  }
  return out;
}

std::string FormatDiff(const std::vector<MetricChange>& changes,
                       const std::vector<TrippedGate>& tripped, const DiffSource& source,
                       TableFormat format, const Style& style) {
  const std::vector<Table> tables = {ChangesTable(changes), TrippedTable(tripped)};
  Table head;
  head.name = "diff";
  head.columns = {"schema", "base", "new", "gates_tripped"};
  head.rows.push_back({Cell::Integer(kDiffSchema), Cell::Text(source.base), Cell::Text(source.next),
                       Cell::Integer(static_cast<long>(tripped.size()))});
  switch (format) {
    case TableFormat::kJson:
      return TablesJson(head, tables);
    case TableFormat::kCsv:
      return TablesCsv({head, tables[0], tables[1]});
    case TableFormat::kText:
      break;
  }
  std::string out = style.Bold("BASE " + source.base) + "\n" + style.Bold("NEW  " + source.next) +
                    "\n" + TablesText({tables[0]}, style);
  // Text output drops the gates table when nothing tripped; JSON and CSV are handed it even when
  // it has no rows.
  if (!tripped.empty()) {
    out += TablesText({tables[1]}, style);
  }
  return out;
}

}  // namespace logview
