/*
 * Builds the whole test report as one HTML string, with style sheet and charts inside it.
 * HtmlReport first derives one set of time buckets from the test's span, so that the charts share
 * an axis, then has each section drawn as a string and joins them in page order. The timeline and
 * agent sections may be drawn on threads of their own while the caller draws the rest; they read
 * the same LoadTestStats, which must not change until both are taken. The sections that look up
 * EventTexts stay on the calling thread, since a lookup alters its cache.
 */
#include "logview/render/html_report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "logview/render/event_texts.h"
#include "logview/render/svg_chart.h"
#include "logview/render/text_format.h"
#include "logview/stats/load_test_stats.h"
#include "logview/stats/test_time_series.h"

namespace logview {
namespace {

// The class names are shared with the functions below and must be changed in both places, or
// elements lose their style without any error. The command table depends on this sheet for its
// behaviour too: all its orders are in the page, and the :target rules decide which one shows, so
// no script is needed.
const char kStyle[] =
    ":root{color-scheme:light}"
    "body{font:14px/1.45 system-ui,-apple-system,'Segoe UI',Roboto,'DejaVu Sans',sans-serif;"
    "margin:0;color:#1f2937;background:#fff}"
    "main{max-width:1120px;margin:0 auto;padding:12px 24px 40px}"
    "h1{font-size:22px;margin:8px 0 2px}"
    "h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #e5e7eb;padding-bottom:4px}"
    "h3{font-size:15px;margin:18px 0 6px}"
    ".sub,.note{color:#6b7280;margin:0 0 10px}.note{font-size:12px}"
    ".cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(140px,1fr));gap:8px;"
    "margin:0}"
    ".card{border:1px solid #e5e7eb;border-radius:6px;padding:5px 10px;background:#f9fafb}"
    ".card dt{color:#6b7280;font-size:12px}.card dd{margin:0;font-size:18px;font-weight:600}"
    ".card.wide{grid-column:span 2}.card.wide dd{font-size:14px}"
    ".bad{color:#b91c1c}"
    ".warn{background:#fef3c7;border:1px solid #f59e0b;padding:6px 10px;border-radius:6px}"
    "table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums;margin:4px 0}"
    "th,td{padding:3px 8px;border-bottom:1px solid #eef0f3;text-align:right;white-space:nowrap}"
    "th{background:#f3f4f6;font-weight:600;font-size:12px}"
    ".name{text-align:left}td.text{text-align:left;white-space:normal}"
    "svg.chart{width:100%;height:auto;display:block;margin:4px 0 8px}"
    "svg.share{width:120px;height:10px;vertical-align:middle;margin-right:6px}"
    "figcaption{font-size:12px;color:#6b7280}"
    ".grid line{stroke:#e5e7eb}.xaxis line{stroke:#9ca3af}"
    ".grid text,.xaxis text,.legend text{font-size:11px;fill:#4b5563}"
    ".ylabel{text-anchor:end}.xaxis text{text-anchor:middle}"
    ".ok{fill:#3b82f6}.fail{fill:#dc2626}.cmd{fill:#6366f1}.vp{fill:#0ea5e9}.reason{fill:#f87171}"
    ".track{fill:#e5e7eb}"
    ".users{fill:#10b981;fill-opacity:.35;stroke:#059669;stroke-width:1.5}"
    ".hit{fill:transparent}g:hover>.hit,.hit:hover{fill:rgba(0,0,0,.06)}"
    "section.agent{border-top:1px dashed #e5e7eb;margin-top:14px}"
    "footer{color:#6b7280;font-size:12px;margin-top:32px}"
    ".line{fill:none;stroke-width:2}"
    ".l0{stroke:#2563eb}.l0.key{fill:#2563eb}.l1{stroke:#dc2626}.l1.key{fill:#dc2626}"
    ".l2{stroke:#059669}.l2.key{fill:#059669}.l3{stroke:#d97706}.l3.key{fill:#d97706}"
    ".l4{stroke:#7c3aed}.l4.key{fill:#7c3aed}.l5{stroke:#0891b2}.l5.key{fill:#0891b2}"
    ".l6{stroke:#db2777}.l6.key{fill:#db2777}.l7{stroke:#4b5563}.l7.key{fill:#4b5563}"
    ".key{stroke:none}"
    ".multiples{display:grid;grid-template-columns:repeat(auto-fill,minmax(340px,1fr));gap:8px}"
    ".multiples figure{margin:0}"
    "th a{color:inherit;text-decoration:none}th a[aria-current]{text-decoration:underline}"
    ".flag{display:inline-block;font-size:11px;font-weight:600;color:#fff;background:#b91c1c;"
    "border-radius:3px;padding:0 4px;margin-left:4px}"
    "tr.marked td{background:#fef2f2}tr.rest td{color:#6b7280;font-style:italic}"
    // Only one order of the command table shows: the one a heading's link
    // chose, else the default.
    ".sorted{display:none}.sorted.default,.sorted:target{display:block}"
    ".variants:has(.sorted:target) .sorted.default:not(:target){display:none}"
    // On paper: the page's width, no chart or table row cut between pages.
    "@page{margin:12mm}"
    "@media print{main{max-width:none;padding:0}body{font-size:11px}"
    "svg.chart,figure,.cards,tr{break-inside:avoid}h2,h3{break-after:avoid}"
    "th,td{padding:2px 4px}.sorted{display:none!important}"
    ".sorted.default{display:block!important}.multiples{grid-template-columns:1fr 1fr}}";

std::string Str(long v) { return std::to_string(v); }

constexpr std::size_t kLineClasses = 8;  // l0 .. l7 in the style sheet
// Tied to the number of line classes so that no two lines of one chart get the same colour.
// Raising it alone would make the ninth line look like the first.
constexpr std::size_t kMaxLinesPerChart = kLineClasses;

std::string LineClass(std::size_t i) { return "l" + Str(static_cast<long>(i % kLineClasses)); }

// A count with thousands separators: "3,600,002".
std::string Grouped(long v) {
  // The sign is set apart first so that it does not count as a digit. A comma goes before each
  // digit that has a multiple of three digits left, itself included: in 3600002 that is at index 1
  // (six left) and index 4 (three left).
  const std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out = v < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// "1 h 02 min 03 s", "4 min 10 s", "12 s".
std::string SpanText(long seconds) {
  // Each unit is taken from the remainder of the next larger one. From one day up the seconds are
  // dropped: 90061 s gives "1 d 01 h 01 min", without the last second.
  const long d = seconds / 86400, h = seconds % 86400 / 3600, m = seconds % 3600 / 60,
             s = seconds % 60;
  if (d > 0) return Format("%ld d %02ld h %02ld min", d, h, m);
  if (h > 0) return Format("%ld h %02ld min %02ld s", h, m, s);
  if (m > 0) return Format("%ld min %02ld s", m, s);
  return Format("%ld s", s);
}

// A bucket's width: "5 s", "10 min", "3 h", "4 d".
std::string StepText(long seconds) {
  // Picks the largest unit that divides the width without remainder, so nothing is rounded: 7200
  // gives "2 h", but 5400 gives "90 min".
  if (seconds % 86400 == 0) return Format("%ld d", seconds / 86400);
  if (seconds % 3600 == 0) return Format("%ld h", seconds / 3600);
  if (seconds % 60 == 0) return Format("%ld min", seconds / 60);
  return Format("%ld s", seconds);
}

// An empty whole gives "-" rather than 0.0%, so a reader can tell "nothing to measure" from "none
// of them".
std::string Percent(long part, long whole) {
  return whole > 0 ? Format("%.1f%%", 100.0 * static_cast<double>(part) / whole) : "-";
}

// Unlike Percent this has to stay a number, since it feeds bar widths and sorting; an empty whole
// therefore counts as 0.
double Fraction(long part, long whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Label and value go into the page as they are, so a caller must pass text that is already fit for
// HTML, as SpanOf does. An empty id leaves the attribute out, which the agent cards need because
// the same labels come back for every agent.
std::string Card(const std::string& id, const std::string& label, const std::string& value,
                 bool bad = false, bool wide = false) {
  return std::string("<div class=\"card") + (wide ? " wide" : "") + "\"><dt>" + label + "</dt><dd" +
         (id.empty() ? "" : " id=\"" + id + "\"") + (bad ? " class=\"bad\"" : "") + ">" + value +
         "</dd></div>";
}

std::string Cell(long v, bool bad_when_positive = false) {
  return std::string(bad_when_positive && v > 0 ? "<td class=\"bad\">" : "<td>") + Grouped(v) +
         "</td>";
}

// Escapes the text itself, so callers pass it raw; text escaped beforehand would show its entities
// on the page.
std::string NameCell(const std::string& text) {
  return "<td class=\"name\">" + HtmlEscape(text) + "</td>";
}

// Host 3 and user "anna" give "03/anna"; a negative host, meaning a log read without an agent,
// gives the bare name. The result is not escaped yet, which is left to NameCell.
std::string UserName(int host, const std::string& user) {
  return host >= 0 ? Format("%02d/", host) + user : user;
}

// Without a span the start and end times mean nothing, so they are not formatted at all.
std::string SpanOf(const StatsGroup& g) {
  if (!g.has_span) return "no events";
  return HtmlEscape(LocalTimeText(g.first_start)) + " .. " + HtmlEscape(LocalTimeText(g.last_end)) +
         " (" + SpanText(g.span_seconds()) + ")";
}

// A section drawn on a thread of its own while the caller draws others
// (here, when `own_thread` is false or no thread can be started).
class SectionDrawing {
 public:
  // The drawing starts at once, in the constructor. When std::thread cannot start, its
  // system_error is swallowed and control falls through to the plain call below, so the text gets
  // made either way and only the parallel drawing is lost.
  SectionDrawing(bool own_thread, std::function<std::string()> draw) : draw_(std::move(draw)) {
    if (own_thread) {
      try {
        thread_ = std::thread([this] { text_ = draw_(); });
        return;
      } catch (const std::system_error&) {
      }
    }
    text_ = draw_();
  }
  // The thread writes to text_ through this, so the object must stay where it was built; with
  // copying deleted and no move declared, it does.
  SectionDrawing(const SectionDrawing&) = delete;
  SectionDrawing& operator=(const SectionDrawing&) = delete;
  // Joins even when Take was never reached, for example because another section threw. Destroying
  // a joinable std::thread would end the program, and the drawing may still be reading locals of
  // the caller by reference.
  ~SectionDrawing() {
    if (thread_.joinable()) thread_.join();
  }

  // The join has to come before text_ is touched, as the thread may still be writing it. The text
  // is moved out, so call this once per drawing.
  std::string Take() {
    if (thread_.joinable()) thread_.join();
    return std::move(text_);
  }

 private:
  std::function<std::string()> draw_;
  std::string text_;
  std::thread thread_;
};

// With this many jobs and more, the larger sections are drawn in parts on
// threads of their own too.
constexpr int kJobsForParts = 4;

// The buckets of the test's charts.
struct Buckets {
  // The axis is filled in only when any is true. Code that uses the axis checks that flag first,
  // since a default axis has no usable bucket width.
  TimeAxis axis;
  long first = 0, last = 0;
  bool any = false;
};

// Aligns the axis to whole multiples of the bucket width. With a width of 10, a first start of
// 1003 and a last end of 1025, the axis starts at 1000 and has 102 - 100 + 1 = 3 buckets: 1000,
// 1010 and 1020. Taking the later of last end and first start keeps the count at one or more even
// if the end lies before the start.
Buckets BucketsFor(const LoadTestStats& stats) {
  Buckets b;
  const StatsGroup& total = stats.total();
  if (!total.has_span) return b;
  b.any = true;
  b.first = total.first_start;
  b.last = std::max(total.last_end, total.first_start);
  b.axis.bucket = AutoBucketWidth(stats);
  b.axis.first = FloorDiv(b.first, b.axis.bucket) * b.axis.bucket;
  b.axis.buckets = static_cast<std::size_t>(FloorDiv(b.last, b.axis.bucket) -
                                            FloorDiv(b.first, b.axis.bucket) + 1);
  return b;
}

// Users and logs are different figures: the logs are all entries of stats.users(), while the users
// are the timeline entries for which is_user() holds. The bucket card is left out for a test
// without events, which has no bucket width.
std::string Summary(const LoadTestStats& stats, const Buckets& buckets) {
  const StatsGroup& t = stats.total();
  const std::pair<long, long> peak = stats.timeline().PeakActiveUsers();
  std::string out = "<section id=\"summary\"><dl class=\"cards\">";
  out += Card("sum-span", "Span", SpanOf(t), false, true);
  out += Card("sum-agents", "Agents", Grouped(static_cast<long>(stats.agents().size())));
  long users = 0;
  for (const auto& u : stats.timeline().users()) users += u.second.is_user() ? 1 : 0;
  out += Card("sum-users", "Users", Grouped(users));
  out += Card("sum-logs", "Logs", Grouped(static_cast<long>(stats.users().size())));
  out += Card("sum-events", "Events", Grouped(t.events));
  out += Card("sum-failed", "Failed events", Grouped(t.failed), t.failed > 0);
  out += Card("sum-commands", "Commands", Grouped(t.commands));
  out += Card("sum-failed-commands", "Failed commands", Grouped(t.failed_commands),
              t.failed_commands > 0);
  out += Card("sum-vp-passed", "VPs passed", Grouped(t.vp_passed));
  out += Card("sum-vp-failed", "VPs failed", Grouped(t.vp_failed), t.vp_failed > 0);
  out += Card("sum-peak-users", "Peak active users", Grouped(peak.first));
  if (buckets.any) out += Card("sum-bucket", "Bucket", StepText(buckets.axis.bucket));
  return out + "</dl></section>";
}

// How many of the slowest commands (by p90) get a line of their own.
constexpr std::size_t kSlowestCommandLines = 5;

// A figure of each bucket on the chart's axis; NaN for the buckets that
// have no value (`has` false) or that the series does not hold.
template <typename Value, typename Has>
std::vector<double> Line(const std::vector<BucketFigures>& figures, const TimeAxis& axis,
                         Value value, Has has) {
  // Starts with a gap in every bucket and fills in the figures that exist. On an axis from 1000
  // with width 10, a figure starting at 1020 lands in slot 2. Figures before or beyond the axis
  // are dropped, as writing them would run outside the vector.
  std::vector<double> out(axis.buckets, NAN);
  for (const BucketFigures& f : figures) {
    const long i = FloorDiv(f.start - axis.first, axis.bucket);
    if (i < 0 || i >= static_cast<long>(axis.buckets) || !has(f)) continue;
    out[static_cast<std::size_t>(i)] = value(f);
  }
  return out;
}

// Used for throughput, where a bucket without commands is a real value to draw and not a gap.
bool Always(const BucketFigures&) { return true; }
// Error rates and percentiles have no meaning without commands. Drawing them as 0 would suggest
// fast, faultless buckets, so Line leaves a gap there.
bool HasCommands(const BucketFigures& f) { return f.commands > 0; }

std::vector<double> Throughput(const std::vector<BucketFigures>& f, const TimeAxis& axis) {
  return Line(
      f, axis, [](const BucketFigures& b) { return b.commands_per_second; }, Always);
}
std::vector<double> ErrorPercent(const std::vector<BucketFigures>& f, const TimeAxis& axis) {
  return Line(
      f, axis, [](const BucketFigures& b) { return b.error_percent; }, HasCommands);
}
// Knows three percentiles: any p other than 50 and 90 gives the p99 figure, so a new percentile
// needs a branch here as well as a field to read.
std::vector<double> Percentile(const std::vector<BucketFigures>& f, const TimeAxis& axis, int p) {
  return Line(
      f, axis,
      [p](const BucketFigures& b) {
        return static_cast<double>(p == 50 ? b.p50 : p == 90 ? b.p90 : b.p99);
      },
      HasCommands);
}

// The command names with the largest p90 over the whole test, slowest first.
std::vector<std::string> SlowestCommands(const LoadTestStats& stats) {
  // Names without a command are skipped before ranking, as they have no durations to compare. The
  // stable sort keeps names with equal p90 in the order stats.commands() yields them, so the
  // choice at the cut does not vary between runs on the same data.
  std::vector<std::pair<long, std::string>> ranked;
  for (const auto& c : stats.commands()) {
    if (c.second.commands > 0) ranked.emplace_back(c.second.durations.Percentile(90), c.first);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < ranked.size() && i < kSlowestCommandLines; ++i) {
    names.push_back(ranked[i].second);
  }
  return names;
}

// The whole test's series as a table, bucket by bucket: the figures the
// charts draw, to read off exactly.
std::string SeriesTable(const TestTimeSeries& series) {
  // Writes the stored figures of each bucket as they are, including error rate and percentiles of
  // buckets without commands, where the charts leave a gap.
  std::string out =
      "<details><summary>The figures per bucket</summary><table id=\"series-table\"><thead><tr>"
      "<th class=\"name\">bucket start</th><th>commands</th><th>per second</th><th>failed</th>"
      "<th>error %</th><th>active users</th><th>p50</th><th>p90</th><th>p99</th></tr></thead>"
      "<tbody>";
  for (const BucketFigures& b : series.total) {
    out += "<tr>" + NameCell(LocalTimeText(b.start)) + Cell(b.commands) + "<td>" +
           Format("%.3f", b.commands_per_second) + "</td>" + Cell(b.failed, true) + "<td>" +
           Format("%.2f", b.error_percent) + "</td>" + Cell(b.active_users) + Cell(b.p50) +
           Cell(b.p90) + Cell(b.p99) + "</tr>";
  }
  return out + "</tbody></table></details>";
}

// Computes the series once, then starts up to three drawings that read it by reference. The series
// is declared before them on purpose: locals are destroyed in reverse order, so the drawings are
// joined before the series goes away.
std::string TimelineSection(const LoadTestStats& stats, const Buckets& b, int jobs) {
  std::string out = "<section id=\"timeline\"><h2>Over time</h2>";
  if (!b.any) return out + "<p>No events.</p></section>";
  const TestTimeSeries series = MakeTestTimeSeries(stats, b.axis.bucket);
  // With fewer jobs the three drawings below run right here in their constructors, one after the
  // other; the page comes out the same.
  const bool parts = jobs >= kJobsForParts;
  SectionDrawing response(parts, [&series, &b] {
    return "<h3>Response times</h3>" +
           LineChart(b.axis,
                     {{"p50", "l2", Percentile(series.total, b.axis, 50)},
                      {"p90", "l3", Percentile(series.total, b.axis, 90)},
                      {"p99", "l1", Percentile(series.total, b.axis, 99)}},
                     "s", "Command durations per bucket: p50, p90 and p99");
  });
  // Names ranked over the whole test are looked up again in the bucketed series, and one that is
  // not there is passed over. The colour is taken from the number of lines kept so far, so a
  // skipped name uses up no colour.
  SectionDrawing slowest_chart(parts, [&stats, &series, &b] {
    std::vector<LineSeries> slowest;
    for (const std::string& name : SlowestCommands(stats)) {
      const auto found = series.commands.find(name);
      if (found == series.commands.end()) continue;
      slowest.push_back({name, LineClass(slowest.size()), Percentile(found->second, b.axis, 90)});
    }
    // An empty string drops the heading along with the chart, instead of leaving a heading with
    // nothing under it.
    if (slowest.empty()) return std::string();
    return "<h3>The slowest commands</h3><p class=\"note\">p90 per bucket of the " +
           Str(static_cast<long>(slowest.size())) + " commands with the largest p90.</p>" +
           LineChart(b.axis, slowest, "s", "p90 per bucket of the slowest commands");
  });
  SectionDrawing active(parts, [&stats, &series, &b] {
    return "<h3 id=\"active-users\">Active users</h3>"
           "<p class=\"note\">User logs active in each bucket: from the user start event to the "
           "user end event.</p>" +
           StepAreaChart(b.axis,
                         {"active users", "users",
                          stats.timeline().ActiveUsers(b.axis.bucket, b.first, b.last)},
                         "Active user logs per bucket") +
           SeriesTable(series);
  });
  out += "<p class=\"note\">Commands by their start time, in buckets of " +
         StepText(b.axis.bucket) +
         "; durations are end - start in whole seconds, percentiles nearest-rank. Every chart "
         "has the same time axis.</p>";
  out += "<h3>Throughput</h3>" +
         LineChart(b.axis, {{"commands per second", "l0", Throughput(series.total, b.axis)}}, "1/s",
                   "Commands started per second");
  out += "<h3>Errors</h3>" +
         LineChart(b.axis, {{"failed commands (%)", "l1", ErrorPercent(series.total, b.axis)}}, "%",
                   "Failed commands, percent of the commands of each bucket");
  // The order of the Take calls, not the order in which drawings start or finish, sets the order
  // on the page.
  out += response.Take();
  out += slowest_chart.Take();
  out += active.Take();
  return out + "</section>";
}

// The orders the command table can be read in; the first is the default.
struct CommandOrder {
  // The key ties three places together: the anchor of the table, the links written by the headings
  // in CommandTable, and the branch in SortCommands. A key added here without a branch there would
  // quietly sort by p90.
  const char* key;    // anchor "commands-by-<key>"
  const char* label;  // the column heading that links to it
};
// The first entry becomes the default table, which is the one shown when no link was followed and
// the one printed on paper.
constexpr CommandOrder kCommandOrders[] = {
    {"p90", "p90"},       {"name", "command"},  {"count", "count"},
    {"failed", "failed"}, {"fail", "failed %"}, {"p50", "p50"},
    {"p99", "p99"},       {"max", "max"},       {"mean", "mean"},
};

using CommandRow = std::pair<std::string, const StatsGroup*>;

// A group without commands counts as rate 0 and so sorts to the end of the "failed %" order.
double FailRate(const StatsGroup& g) { return Fraction(g.failed_commands, g.commands); }

// Rows in the order of `key`: the largest first (names alphabetical), ties by name.
void SortCommands(const char* key, std::vector<CommandRow>* rows) {
  // The key becomes a std::string so that == compares characters; on two const char* it would
  // compare addresses.
  const std::string k = key;
  const auto value = [&k](const StatsGroup& g) -> double {
    if (k == "count") return static_cast<double>(g.commands);
    if (k == "failed") return static_cast<double>(g.failed_commands);
    if (k == "fail") return FailRate(g);
    if (k == "p50") return static_cast<double>(g.durations.Percentile(50));
    if (k == "p99") return static_cast<double>(g.durations.Percentile(99));
    if (k == "max") return static_cast<double>(g.durations.max());
    if (k == "mean") return g.durations.mean();
    // Reached for "p90" and for any key not named above.
    return static_cast<double>(g.durations.Percentile(90));
  };
  // Breaking ties by name makes the result independent of the order the rows came in. That matters
  // because CommandSection sorts the same vector again for each order, so the previous order would
  // otherwise show through among equal rows.
  std::stable_sort(rows->begin(), rows->end(), [&](const CommandRow& a, const CommandRow& b) {
    if (k == "name") return a.first < b.first;
    const double va = value(*a.second), vb = value(*b.second);
    return va != vb ? va > vb : a.first < b.first;
  });
}

// The commands far slower or failing far more than the rest, each measured
// against the upper quartile of all commands (nearest rank), so that a group
// slower or failing more often by nature stands unmarked and the one far
// beyond it does not: a p90 above four times the upper quartile of the
// commands' p90 (and above 1 s); a failure rate above twice the upper
// quartile of the commands' failure rates, and above twice the whole test's,
// with at least kMinFailuresMarked failures.
struct CommandMarks {
  static constexpr long kMinFailuresMarked = 3;
  long quartile_p90 = 0;
  double quartile_fail_rate = 0;
  double test_fail_rate = 0;

  // With an upper quartile of 2 s, a p90 of 8 s is not marked and one of 9 s is. The last
  // condition matters when the quartile is 0: four times 0 would let a p90 of 1 s through, and
  // durations in whole seconds are too coarse to call that slow.
  bool Slow(const StatsGroup& g) const {
    const long p90 = g.durations.Percentile(90);
    return g.commands > 0 && p90 > 4 * quartile_p90 && p90 > 1;
  }
  // All three conditions must hold. With a quartile of 1% and a test rate of 2%, the rate must
  // exceed 4%: 3 failures in 50 commands (6%) are marked, while 2 in 10 (20%) are not, as there
  // are too few failures to judge by.
  bool FailsOften(const StatsGroup& g) const {
    const double rate = FailRate(g);
    return g.failed_commands >= kMinFailuresMarked && rate > 2 * quartile_fail_rate &&
           rate > 2 * test_fail_rate;
  }
};

// The upper quartile (nearest rank) of `values`, 0 for none.
template <typename T>
T UpperQuartile(std::vector<T> values) {
  // The empty case must return first, since the index below would wrap around for size 0. The
  // index is three quarters of the size rounded up, less one: 8 values give (24 + 3) / 4 = 6, the
  // sixth smallest; 5 values give 18 / 4 = 4, the fourth.
  if (values.empty()) return T();
  std::sort(values.begin(), values.end());
  return values[(3 * values.size() + 3) / 4 - 1];
}

// Names without commands are left out, because their zeros would pull both quartiles down and
// cause marks on ordinary commands. The test's own failure rate comes from the totals, so there
// each command weighs by its count.
CommandMarks MarksFor(const LoadTestStats& stats) {
  CommandMarks marks;
  std::vector<long> p90s;
  std::vector<double> rates;
  for (const auto& c : stats.commands()) {
    if (c.second.commands == 0) continue;
    p90s.push_back(c.second.durations.Percentile(90));
    rates.push_back(FailRate(c.second));
  }
  marks.quartile_p90 = UpperQuartile(p90s);
  marks.quartile_fail_rate = UpperQuartile(rates);
  marks.test_fail_rate = FailRate(stats.total());
  return marks;
}

// Makes one complete table for one order. The rows must already be sorted that way, since the
// first kMaxCommandRows are shown and the others summed up; which names fall into the rest
// therefore differs from table to table. The parameter all is the number of commands in the whole
// test and the base of the share column.
std::string CommandTable(const std::vector<CommandRow>& rows, const CommandOrder& order,
                         const CommandMarks& marks, long all, bool is_default) {
  std::string out = std::string("<div class=\"sorted") + (is_default ? " default" : "") +
                    "\" id=\"commands-by-" + order.key + "\"><table id=\"command-table" +
                    (is_default ? std::string() : std::string("-by-") + order.key) +
                    "\"><thead><tr>";
  // Each heading links to the anchor of the table sorted by that column, so its key must be one of
  // kCommandOrders. The column the table is sorted by gets the arrow and aria-current, which the
  // style sheet underlines.
  const auto heading = [&](const char* key, const char* label, bool name) {
    const bool current = std::string(key) == order.key;
    out += std::string("<th") + (name ? " class=\"name\"" : "") + "><a href=\"#commands-by-" + key +
           "\"" + (current ? " aria-current=\"true\"" : "") + ">" + label +
           (current ? " &#9660;" : "") + "</a></th>";
  };
  heading("name", "command", true);
  heading("count", "count", false);
  heading("failed", "failed", false);
  heading("fail", "failed %", false);
  // Share, min and mark are plain headings because no order exists for them to link to.
  out += "<th class=\"name\">share</th><th>min</th>";
  heading("p50", "p50", false);
  heading("p90", "p90", false);
  heading("p99", "p99", false);
  heading("max", "max", false);
  heading("mean", "mean", false);
  out += "<th class=\"name\">mark</th></tr></thead><tbody>";
  long rest = 0, rest_failed = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StatsGroup& g = *rows[i].second;
    if (i >= kMaxCommandRows) {
      rest += g.commands;
      rest_failed += g.failed_commands;
      continue;
    }
    // Each mark also colours the figure that caused it: the p90 cell for a slow command, the
    // "failed %" cell for one that fails often.
    const bool slow = marks.Slow(g), fails = marks.FailsOften(g);
    std::string flags;
    if (slow) flags += "<span class=\"flag\">slow</span>";
    if (fails) flags += "<span class=\"flag\">fails often</span>";
    out += std::string("<tr") + (slow || fails ? " class=\"marked\"" : "") + ">" +
           NameCell(rows[i].first) + Cell(g.commands) + Cell(g.failed_commands, true) + "<td" +
           (fails ? " class=\"bad\"" : "") + ">" + Percent(g.failed_commands, g.commands) +
           "</td><td class=\"name\">" + ShareBar(Fraction(g.commands, all), "cmd") +
           Percent(g.commands, all) + "</td>" + Cell(g.durations.min()) +
           Cell(g.durations.Percentile(50)) + "<td" + (slow ? " class=\"bad\"" : "") + ">" +
           Grouped(g.durations.Percentile(90)) + "</td>" + Cell(g.durations.Percentile(99)) +
           Cell(g.durations.max()) + "<td>" + Format("%.2f", g.durations.mean()) +
           "</td><td class=\"name\">" + flags + "</td></tr>";
  }
  if (rows.size() > kMaxCommandRows) {
    // Percentiles, minima and means of separate groups cannot be added up, so this row gives just
    // the two counts. Its three cells and the span of 9 make up the 12 columns; a new column means
    // changing the span as well.
    out += "<tr><td class=\"name\">" + Grouped(static_cast<long>(rows.size() - kMaxCommandRows)) +
           " more names</td>" + Cell(rest) + Cell(rest_failed, true) +
           "<td colspan=\"9\"></td></tr>";
  }
  return out + "</tbody></table></div>";
}

std::string CommandSection(const LoadTestStats& stats) {
  std::string out =
      "<section id=\"commands\"><h2>Commands</h2><p class=\"note\">Per command name: count, "
      "failed commands, share of all commands, and durations (end - start, whole "
      "seconds), the slowest p90 first; a column heading orders the table by it. Marked: "
      "p90 above four times the upper quartile of the commands' p90; failing more than "
      "twice as often as the upper quartile of the commands and as all commands together (at "
      "least 3 failures).</p>";
  if (stats.commands().empty()) return out + "<p>No commands.</p></section>";
  // The rows point into stats.commands() rather than copying the groups, so sorting moves small
  // pairs and the statistics must outlive the vector.
  std::vector<CommandRow> rows;
  for (const auto& c : stats.commands()) rows.emplace_back(c.first, &c.second);
  const CommandMarks marks = MarksFor(stats);
  out += "<div class=\"variants\">";
  bool first = true;
  for (const CommandOrder& order : kCommandOrders) {
    // Sorts in place before each table is drawn. Marks are computed once outside the loop, so a
    // command carries the same marks in every order.
    SortCommands(order.key, &rows);
    out += CommandTable(rows, order, marks, stats.total().commands, first);
    first = false;
  }
  return out + "</div></section>";
}

// A negative key stands for verification points without a type; it is shown as "-" and "(no type)"
// and never looked up in the catalog. The share is taken from passed and failed together: 3 passed
// and 1 failed give 75.0%.
std::string VPSection(const LoadTestStats& stats, EventTexts* texts) {
  std::string out = "<section id=\"vps\"><h2>Verification points</h2>";
  if (stats.vp_types().empty()) return out + "<p>No verification points.</p></section>";
  out +=
      "<table id=\"vp-table\"><thead><tr><th>VP type</th><th class=\"name\">name</th>"
      "<th>passed</th><th>failed</th><th class=\"name\">passed share</th></tr></thead><tbody>";
  for (const auto& v : stats.vp_types()) {
    const StatsGroup& g = v.second;
    const std::string name = v.first >= 0 ? texts->VPType(v.first) : "(no type)";
    out += "<tr><td>" + (v.first >= 0 ? Str(v.first) : std::string("-")) + "</td>" +
           NameCell(name) + Cell(g.vp_passed) + Cell(g.vp_failed, true) + "<td class=\"name\">" +
           ShareBar(Fraction(g.vp_passed, g.vp_passed + g.vp_failed), "vp") +
           Percent(g.vp_passed, g.vp_passed + g.vp_failed) + "</td></tr>";
  }
  return out + "</tbody></table></section>";
}

// Goes through the reasons twice, first for the overall table and then for the samples, so the
// summary stands above the details. Shares are of all failed events: 120 of 480 give 25.0%.
std::string FailureSection(const LoadTestStats& stats, EventTexts* texts) {
  const StatsGroup& t = stats.total();
  std::string out = "<section id=\"failures\"><h2>Failures by reason</h2>";
  if (t.failures_by_reason.empty()) return out + "<p>No failed events.</p></section>";
  out +=
      "<table id=\"failure-table\"><thead><tr><th>reason</th><th class=\"name\">name</th>"
      "<th>events</th><th class=\"name\">share of failed events</th></tr></thead><tbody>";
  for (const auto& r : t.failures_by_reason) {
    out += "<tr><td>" + Str(r.first) + "</td>" + NameCell(texts->FailureReason(r.first)) +
           Cell(r.second, true) + "<td class=\"name\">" +
           ShareBar(Fraction(r.second, t.failed), "reason") + Percent(r.second, t.failed) +
           "</td></tr>";
  }
  out += "</tbody></table>";
  const auto& samples = stats.failure_samples();
  for (const auto& r : t.failures_by_reason) {
    const auto found = samples.find(r.first);
    // A reason can be counted without having samples kept; it then stays in the table above and
    // gets no list here.
    if (found == samples.end()) continue;
    out += "<h3>" + HtmlEscape(texts->FailureReason(r.first)) + ": the first " +
           Str(static_cast<long>(found->second.size())) + " of " + Str(r.second) +
           " in time</h3><table class=\"samples\"><thead><tr><th class=\"name\">event</th>"
           "<th class=\"name\">user log</th><th class=\"name\">start</th><th class=\"name\">type"
           "</th><th class=\"name\">command</th><th class=\"name\">description</th></tr></thead>"
           "<tbody>";
    for (const FailureSample& s : found->second) {
      out += "<tr>" + NameCell(s.id) + NameCell(UserName(s.host, s.user)) +
             NameCell(LocalTimeText(s.start_time)) + NameCell(texts->Type(s.type)) +
             NameCell(s.command) + "<td class=\"text\">" + HtmlEscape(s.description) + "</td></tr>";
    }
    out += "</tbody></table>";
  }
  return out + "</section>";
}

// The user logs of agent `host` (-1: those read without an agent), the worst
// first: most failed events, then the slowest p90, then by name; at most
// kMaxUserRows, the rest summed up in one row.
std::string UserTable(const LoadTestStats& stats, int host, const std::string& id, int jobs) {
  std::string out = "<table id=\"" + id +
                    "\"><thead><tr><th class=\"name\">user log</th><th>events</th>"
                    "<th>failed</th><th>commands</th><th>cmd failed</th><th>VPs passed</th>"
                    "<th>VPs failed</th><th>p50</th><th>p90</th><th>max</th>"
                    "<th class=\"name\">active</th></tr></thead><tbody>";
  // Pointers into stats.users() avoid copying a StatsGroup per log, which holds durations as well
  // as counts.
  std::vector<std::pair<const UserKey*, const StatsGroup*>> users;
  for (const auto& u : stats.users()) {
    if (u.first.first == host) users.emplace_back(&u.first, &u.second);
  }
  // Logs equal in both failed events and p90 keep the order in which stats.users() yields them;
  // the sort has to be stable for that.
  std::stable_sort(users.begin(), users.end(), [](const auto& a, const auto& b) {
    if (a.second->failed != b.second->failed) return a.second->failed > b.second->failed;
    const long pa = a.second->durations.Percentile(90), pb = b.second->durations.Percentile(90);
    return pa > pb;
  });
  const auto& spans = stats.timeline().users();
  // The rows of users[from .. to - 1].
  const auto rows = [&users, &spans](std::size_t from, std::size_t to) {
    // Each call builds a string of its own and just reads users and spans, so two calls may run at
    // the same time. The list must be completely sorted by then.
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
      const StatsGroup& g = *users[i].second;
      // Stays empty for a log that has no span in the timeline or is not a user's, and the cell is
      // then blank.
      std::string active;
      const auto span = spans.find(*users[i].first);
      if (span != spans.end() && span->second.is_user()) {
        active = TimeOfDayText(span->second.active_from()) + " .. " +
                 TimeOfDayText(span->second.active_to());
      }
      text += "<tr>" + NameCell(users[i].first->second) + Cell(g.events) + Cell(g.failed, true) +
              Cell(g.commands) + Cell(g.failed_commands, true) + Cell(g.vp_passed) +
              Cell(g.vp_failed, true) + Cell(g.durations.Percentile(50)) +
              Cell(g.durations.Percentile(90)) + Cell(g.durations.max()) + NameCell(active) +
              "</tr>";
    }
    return text;
  };
  const std::size_t shown = std::min(users.size(), kMaxUserRows);
  // Many rows: the second half drawn meanwhile on a thread of its own.
  const std::size_t half = jobs >= kJobsForParts && shown >= 200 ? shown / 2 : shown;
  // Must be started before the first half is drawn, or the two would run one after the other. The
  // text is appended after the first half, which keeps the sorted order.
  SectionDrawing second_half(half < shown, [&rows, half, shown] { return rows(half, shown); });
  out += rows(0, half);
  out += second_half.Take();
  // Gathers counts alone, since percentiles cannot be summed. The seven cells and the span of 4
  // below match the table's 11 columns.
  StatsGroup rest;
  std::size_t more = 0;
  for (std::size_t i = shown; i < users.size(); ++i) {
    const StatsGroup& g = *users[i].second;
    ++more;
    rest.events += g.events;
    rest.failed += g.failed;
    rest.commands += g.commands;
    rest.failed_commands += g.failed_commands;
    rest.vp_passed += g.vp_passed;
    rest.vp_failed += g.vp_failed;
  }
  if (more > 0) {
    out += "<tr class=\"rest\"><td class=\"name\">" + Grouped(static_cast<long>(more)) +
           " more user logs</td>" + Cell(rest.events) + Cell(rest.failed, true) +
           Cell(rest.commands) + Cell(rest.failed_commands, true) + Cell(rest.vp_passed) +
           Cell(rest.vp_failed, true) + "<td colspan=\"4\"></td></tr>";
  }
  return out + "</tbody></table>";
}

// One chart with a line per agent when they are few, else one chart per
// agent (small multiples), every one with the same scale.
std::string AgentCharts(const std::vector<LineSeries>& lines, const TimeAxis& axis,
                        const std::string& unit, const std::string& title) {
  std::string out = "<h3>" + HtmlEscape(title) + "</h3>";
  // More lines than colours would be ambiguous in one chart, so from nine lines on each gets its
  // own.
  if (lines.size() <= kMaxLinesPerChart) return out + LineChart(axis, lines, unit, title);
  // The largest value over all the lines is passed to each small chart. If every chart scaled
  // itself, a quiet agent would look as busy as a loaded one.
  const double max = LineMax(lines);
  out += "<div class=\"multiples\">";
  for (const LineSeries& line : lines) {
    out += "<figure>" + LineChart(axis, {line}, unit, title + ", " + line.label, max) + "</figure>";
  }
  return out + "</div>";
}

// The agents' series side by side on the test's time axis: commands per
// second, the share of failed commands, p90 and active users.
std::string AgentComparison(const LoadTestStats& stats, const Buckets& b) {
  // A comparison needs at least two agents, and without events there is no axis to draw on; in
  // both cases nothing is added to the page.
  if (!b.any || stats.agents().size() < 2) return "";
  // Makes its own series instead of borrowing the one in TimelineSection, as the two sections may
  // run on different threads. The bucket width is the same, so the charts still line up.
  const TestTimeSeries series = MakeTestTimeSeries(stats, b.axis.bucket);
  std::vector<LineSeries> rate, failed, p90, active;
  std::size_t i = 0;
  for (const auto& a : series.agents) {
    const std::string label = "agent " + Format("%02d", a.first);
    // Advances once per agent and not per chart, so an agent has the same colour in all four
    // comparisons.
    const std::string css = LineClass(i++);
    rate.push_back({label, css, Throughput(a.second, b.axis)});
    failed.push_back({label, css, ErrorPercent(a.second, b.axis)});
    p90.push_back({label, css, Percentile(a.second, b.axis, 90)});
    // A negative count means that the figure does not exist and leaves a gap, whereas 0 active
    // users is a real value and is drawn.
    active.push_back(
        {label, css,
         Line(
             a.second, b.axis,
             [](const BucketFigures& f) { return static_cast<double>(f.active_users); },
             [](const BucketFigures& f) { return f.active_users >= 0; })});
  }
  return "<p class=\"note\">Each agent a line, on the same axes; buckets of " +
         StepText(b.axis.bucket) + ".</p>" +
         AgentCharts(rate, b.axis, "1/s", "Commands per second, by agent") +
         AgentCharts(failed, b.axis, "%", "Failed commands (%), by agent") +
         AgentCharts(p90, b.axis, "s", "p90 of command durations, by agent") +
         AgentCharts(active, b.axis, "users", "Active users, by agent");
}

// One row per agent with its totals.
std::string AgentTable(const LoadTestStats& stats) {
  std::string out =
      "<table id=\"agent-table\"><thead><tr><th class=\"name\">agent</th><th>user logs</th>"
      "<th>events</th><th>failed</th><th>commands</th><th>cmd failed</th><th>failed %</th>"
      "<th>p50</th><th>p90</th><th>p99</th><th>max</th></tr></thead><tbody>";
  for (const auto& a : stats.agents()) {
    const StatsGroup& g = a.second;
    long users = 0;
    // Counts the logs whose key carries this agent's number, which takes one pass over all the
    // logs for each agent.
    for (const auto& u : stats.users()) users += u.first.first == a.first ? 1 : 0;
    out += "<tr>" + NameCell(Format("%02d", a.first)) + Cell(users) + Cell(g.events) +
           Cell(g.failed, true) + Cell(g.commands) + Cell(g.failed_commands, true) + "<td>" +
           Percent(g.failed_commands, g.commands) + "</td>" + Cell(g.durations.Percentile(50)) +
           Cell(g.durations.Percentile(90)) + Cell(g.durations.Percentile(99)) +
           Cell(g.durations.max()) + "</tr>";
  }
  return out + "</tbody></table>";
}

std::string AgentSection(const LoadTestStats& stats, const Buckets& b, int jobs) {
  std::string out = "<section id=\"agents\"><h2>Agents</h2>";
  if (!stats.agents().empty()) out += AgentTable(stats) + AgentComparison(stats, b);
  for (const auto& a : stats.agents()) {
    const int host = a.first;
    const StatsGroup& g = a.second;
    const std::string nn = Format("%02d", host);
    long users = 0;
    for (const auto& u : stats.users()) users += u.first.first == host ? 1 : 0;
    out += "<section class=\"agent\" id=\"agent-" + nn + "\"><h3>Agent " + nn + "</h3>";
    // The cards get empty ids because the same labels appear for every agent, and an id may occur
    // just once in a page. The section and its table carry the agent's number in their ids
    // instead.
    out += "<dl class=\"cards\">" + Card("", "Span", SpanOf(g), false, true) +
           Card("", "Users", Grouped(users)) + Card("", "Events", Grouped(g.events)) +
           Card("", "Failed events", Grouped(g.failed), g.failed > 0) +
           Card("", "Commands", Grouped(g.commands)) +
           Card("", "Failed commands", Grouped(g.failed_commands), g.failed_commands > 0) +
           Card("", "VPs passed", Grouped(g.vp_passed)) +
           Card("", "VPs failed", Grouped(g.vp_failed), g.vp_failed > 0) +
           Card("", "Peak active users", Grouped(stats.timeline().PeakActiveUsers(host).first)) +
           "</dl>";
    out += "<p class=\"note\">User logs, the most failed events first, then the slowest p90.</p>" +
           UserTable(stats, host, "users-" + nn, jobs) + "</section>";
  }
  // Logs read without an agent have a negative host and belong to none of the sections above, so
  // they get one of their own. It is headed "User logs" when the test has no agents at all, as
  // there is then nothing to set them apart from.
  bool unhosted = false;
  for (const auto& u : stats.users()) unhosted = unhosted || u.first.first < 0;
  if (unhosted) {
    out += "<section class=\"agent\" id=\"logs\"><h3>" +
           std::string(stats.agents().empty() ? "User logs" : "Logs read without an agent") +
           "</h3>" + UserTable(stats, -1, "users-logs", jobs) + "</section>";
  }
  return out + "</section>";
}

}  // namespace

std::string HtmlReport(const LoadTestStats& stats, const ReportSource& source, EventTexts* texts,
                       int jobs) {
  // Declared before the two drawings, which hold it by reference and may read it on their threads
  // until they are joined.
  const Buckets buckets = BucketsFor(stats);
  // The charts over time and the tables of the user logs take most of the
  // drawing; neither reads the texts of the catalog.
  SectionDrawing timeline(
      jobs > 1, [&stats, &buckets, jobs] { return TimelineSection(stats, buckets, jobs); });
  // With one job both large sections are drawn here in turn; with two the timeline gets a thread
  // and the agents are drawn here before the code goes on; from three on both run beside the
  // caller.
  SectionDrawing agents(jobs > 2,
                        [&stats, &buckets, jobs] { return AgentSection(stats, buckets, jobs); });
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      // Nothing may be fetched: no script, image, font, style sheet, frame or
      // connection; the page's own style element is all it has.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Test report: " +
      HtmlEscape(source.path) + "</title>\n<style>" + kStyle + "</style></head>\n<body><main>\n";
  out += "<h1>Test report</h1><p class=\"sub\">" + HtmlEscape(source.path) + " (" +
         HtmlEscape(source.kind) + ")</p>\n";
  // Shown near the top so that a reader knows the figures are partial before reading any of them.
  if (source.damaged_logs > 0) {
    out += "<p class=\"warn\" id=\"damaged\">" + Str(source.damaged_logs) +
           " logs could not be read to their end; the figures cover what was read (logview "
           "verify shows where).</p>\n";
  }
  // These four are drawn before the first Take, while the threads are busy; taking the timeline
  // earlier would leave this thread waiting. The texts pointer is used here and not handed to a
  // thread, because EventTexts fills its cache without a lock.
  const std::string summary = Summary(stats, buckets);
  const std::string commands = CommandSection(stats);
  const std::string vps = VPSection(stats, texts);
  const std::string failures = FailureSection(stats, texts);
  out += summary + "\n";
  // Waits for the timeline's thread if it is still drawing. From here on the strings are just
  // joined, in the order the page shows them.
  out += timeline.Take() + "\n";
  out += commands + "\n";
  out += vps + "\n";
  out += failures + "\n";
  out += agents.Take() + "\n";
  // The version is optional: when it is empty the brackets around it go too.
  out += "<footer>Made by logview report" +
         (source.version.empty() ? "" : " (logview " + HtmlEscape(source.version) + ")") +
         "; the figures are those of logview stats on the same input. Failed "
         "events: result not 0, begin events excepted. Durations: end - start of command "
         "events, whole seconds; percentiles nearest-rank.</footer>\n</main></body></html>\n";
  return out;
}

}  // namespace logview
