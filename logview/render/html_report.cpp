#include "logview/render/html_report.h"

#include <algorithm>
#include <vector>

#include "logview/render/event_texts.h"
#include "logview/render/svg_chart.h"
#include "logview/render/text_format.h"
#include "logview/stats/load_test_stats.h"

namespace logview {
namespace {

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
    "svg.spark{width:300px;height:40px;display:block}"
    ".sparks{display:flex;gap:24px;flex-wrap:wrap;margin:6px 0}.sparks figure{margin:0}"
    "figcaption{font-size:12px;color:#6b7280}"
    ".grid line{stroke:#e5e7eb}.xaxis line{stroke:#9ca3af}"
    ".grid text,.xaxis text,.legend text{font-size:11px;fill:#4b5563}"
    ".ylabel{text-anchor:end}.xaxis text{text-anchor:middle}"
    ".ok{fill:#3b82f6}.fail{fill:#dc2626}.cmd{fill:#6366f1}.vp{fill:#0ea5e9}.reason{fill:#f87171}"
    ".track{fill:#e5e7eb}"
    ".users{fill:#10b981;fill-opacity:.35;stroke:#059669;stroke-width:1.5}"
    ".spark-ok{fill:#3b82f6;fill-opacity:.5;stroke:#3b82f6}"
    ".hit{fill:transparent}g:hover>.hit,.hit:hover{fill:rgba(0,0,0,.06)}"
    "section.agent{border-top:1px dashed #e5e7eb;margin-top:14px}"
    "footer{color:#6b7280;font-size:12px;margin-top:32px}";

std::string Str(long v) { return std::to_string(v); }

// "1 h 02 min 03 s", "4 min 10 s", "12 s".
std::string SpanText(long seconds) {
  const long d = seconds / 86400, h = seconds % 86400 / 3600, m = seconds % 3600 / 60,
             s = seconds % 60;
  if (d > 0) return Format("%ld d %02ld h %02ld min", d, h, m);
  if (h > 0) return Format("%ld h %02ld min %02ld s", h, m, s);
  if (m > 0) return Format("%ld min %02ld s", m, s);
  return Format("%ld s", s);
}

// A bucket's width: "5 s", "10 min", "3 h", "4 d".
std::string StepText(long seconds) {
  if (seconds % 86400 == 0) return Format("%ld d", seconds / 86400);
  if (seconds % 3600 == 0) return Format("%ld h", seconds / 3600);
  if (seconds % 60 == 0) return Format("%ld min", seconds / 60);
  return Format("%ld s", seconds);
}

std::string Percent(long part, long whole) {
  return whole > 0 ? Format("%.1f%%", 100.0 * static_cast<double>(part) / whole) : "-";
}

double Fraction(long part, long whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

std::string Card(const std::string& id, const std::string& label, const std::string& value,
                 bool bad = false, bool wide = false) {
  return std::string("<div class=\"card") + (wide ? " wide" : "") + "\"><dt>" + label + "</dt><dd" +
         (id.empty() ? "" : " id=\"" + id + "\"") + (bad ? " class=\"bad\"" : "") + ">" + value +
         "</dd></div>";
}

std::string Cell(long v, bool bad_when_positive = false) {
  return std::string(bad_when_positive && v > 0 ? "<td class=\"bad\">" : "<td>") + Str(v) + "</td>";
}

std::string NameCell(const std::string& text) {
  return "<td class=\"name\">" + HtmlEscape(text) + "</td>";
}

std::string UserName(int host, const std::string& user) {
  return host >= 0 ? Format("%02d/", host) + user : user;
}

std::string SpanOf(const StatsGroup& g) {
  if (!g.has_span) return "no events";
  return HtmlEscape(LocalTimeText(g.first_start)) + " .. " + HtmlEscape(LocalTimeText(g.last_end)) +
         " (" + SpanText(g.span_seconds()) + ")";
}

// The buckets of the test's charts.
struct Buckets {
  TimeAxis axis;
  long first = 0, last = 0;
  bool any = false;
};

Buckets BucketsFor(const LoadTestStats& stats) {
  Buckets b;
  const StatsGroup& total = stats.total();
  if (!total.has_span) return b;
  b.any = true;
  b.first = total.first_start;
  b.last = std::max(total.last_end, total.first_start);
  b.axis.bucket = ChooseBucket(b.first, b.last, stats.timeline().resolution(), kMaxBuckets);
  b.axis.first = FloorDiv(b.first, b.axis.bucket) * b.axis.bucket;
  b.axis.buckets = static_cast<std::size_t>(FloorDiv(b.last, b.axis.bucket) -
                                            FloorDiv(b.first, b.axis.bucket) + 1);
  return b;
}

// LoadTestStats' counts by start second summed into the chart's buckets.
void BucketCounts(const LoadTestStats& stats, const Buckets& b, std::vector<long>* not_failed,
                  std::vector<long>* failed) {
  not_failed->assign(b.axis.buckets, 0);
  failed->assign(b.axis.buckets, 0);
  const long first_bucket = FloorDiv(b.first, b.axis.bucket);
  for (const auto& second : stats.per_second()) {
    const long i = FloorDiv(second.first, b.axis.bucket) - first_bucket;
    if (i < 0 || i >= static_cast<long>(b.axis.buckets)) continue;
    (*not_failed)[static_cast<std::size_t>(i)] += second.second.events - second.second.failed;
    (*failed)[static_cast<std::size_t>(i)] += second.second.failed;
  }
}

std::string Summary(const LoadTestStats& stats, const Buckets& buckets) {
  const StatsGroup& t = stats.total();
  const std::pair<long, long> peak = stats.timeline().PeakActiveUsers();
  std::string out = "<section id=\"summary\"><dl class=\"cards\">";
  out += Card("sum-span", "Span", SpanOf(t), false, true);
  out += Card("sum-agents", "Agents", Str(static_cast<long>(stats.agents().size())));
  long users = 0;
  for (const auto& u : stats.timeline().users()) users += u.second.is_user() ? 1 : 0;
  out += Card("sum-users", "Users", Str(users));
  out += Card("sum-logs", "Logs", Str(static_cast<long>(stats.users().size())));
  out += Card("sum-events", "Events", Str(t.events));
  out += Card("sum-failed", "Failed events", Str(t.failed), t.failed > 0);
  out += Card("sum-commands", "Commands", Str(t.commands));
  out +=
      Card("sum-failed-commands", "Failed commands", Str(t.failed_commands), t.failed_commands > 0);
  out += Card("sum-vp-passed", "VPs passed", Str(t.vp_passed));
  out += Card("sum-vp-failed", "VPs failed", Str(t.vp_failed), t.vp_failed > 0);
  out += Card("sum-peak-users", "Peak active users", Str(peak.first));
  if (buckets.any) out += Card("sum-bucket", "Bucket", StepText(buckets.axis.bucket));
  return out + "</dl></section>";
}

std::string TimelineSection(const LoadTestStats& stats, const Buckets& b) {
  std::string out = "<section id=\"timeline\"><h2>Events over time</h2>";
  if (!b.any) return out + "<p>No events.</p></section>";
  out += "<p class=\"note\">Events by their start time, in buckets of " + StepText(b.axis.bucket) +
         "; failed events in red.</p>";
  std::vector<long> not_failed, failed;
  BucketCounts(stats, b, &not_failed, &failed);
  out += StackedBarChart(b.axis, {{"not failed", "ok", not_failed}, {"failed", "fail", failed}},
                         "Events and failed events per bucket");
  out +=
      "<h2 id=\"active-users\">Active users</h2>"
      "<p class=\"note\">User logs active in each bucket: from the user start event to the "
      "user end event.</p>";
  out += StepAreaChart(
      b.axis,
      {"active users", "users", stats.timeline().ActiveUsers(b.axis.bucket, b.first, b.last)},
      "Active user logs per bucket");
  return out + "</section>";
}

std::string DurationCells(const DurationSummary& d) {
  return Cell(d.min()) + Cell(d.Percentile(50)) + Cell(d.Percentile(90)) + Cell(d.Percentile(99)) +
         Cell(d.max()) + "<td>" + Format("%.2f", d.mean()) + "</td>";
}

std::string CommandSection(const LoadTestStats& stats) {
  std::string out =
      "<section id=\"commands\"><h2>Commands</h2><p class=\"note\">Per command name: count, "
      "failed commands, share of all commands, and durations (end - start, whole "
      "seconds).</p>";
  if (stats.commands().empty()) return out + "<p>No commands.</p></section>";
  std::vector<std::pair<std::string, const StatsGroup*>> rows;
  for (const auto& c : stats.commands()) rows.emplace_back(c.first, &c.second);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second->commands > b.second->commands;
  });
  const long all = stats.total().commands;
  out +=
      "<table id=\"command-table\"><thead><tr><th class=\"name\">command</th><th>count</th>"
      "<th>failed</th><th>failed %</th><th class=\"name\">share</th><th>min</th><th>p50</th>"
      "<th>p90</th><th>p99</th><th>max</th><th>mean</th></tr></thead><tbody>";
  long rest = 0, rest_failed = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StatsGroup& g = *rows[i].second;
    if (i >= kMaxCommandRows) {
      rest += g.commands;
      rest_failed += g.failed_commands;
      continue;
    }
    out += "<tr>" + NameCell(rows[i].first) + Cell(g.commands) + Cell(g.failed_commands, true) +
           "<td>" + Percent(g.failed_commands, g.commands) + "</td><td class=\"name\">" +
           ShareBar(Fraction(g.commands, all), "cmd") + Percent(g.commands, all) + "</td>" +
           DurationCells(g.durations) + "</tr>";
  }
  if (rows.size() > kMaxCommandRows) {
    out += "<tr><td class=\"name\">" + Str(static_cast<long>(rows.size() - kMaxCommandRows)) +
           " more names</td>" + Cell(rest) + Cell(rest_failed, true) +
           "<td colspan=\"8\"></td></tr>";
  }
  return out + "</tbody></table></section>";
}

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

// The user logs of agent `host` (-1: those read without an agent).
std::string UserTable(const LoadTestStats& stats, int host, const std::string& id) {
  std::string out = "<table id=\"" + id +
                    "\"><thead><tr><th class=\"name\">user log</th><th>events</th>"
                    "<th>failed</th><th>commands</th><th>cmd failed</th><th>VPs passed</th>"
                    "<th>VPs failed</th><th>p50</th><th>p90</th><th>max</th>"
                    "<th class=\"name\">active</th></tr></thead><tbody>";
  std::size_t shown = 0, more = 0;
  const auto& spans = stats.timeline().users();
  for (const auto& u : stats.users()) {
    if (u.first.first != host) continue;
    if (shown >= kMaxUserRows) {
      ++more;
      continue;
    }
    ++shown;
    const StatsGroup& g = u.second;
    std::string active;
    const auto span = spans.find(u.first);
    if (span != spans.end() && span->second.is_user()) {
      active = LocalTimeText(span->second.active_from()).substr(11, 8) + " .. " +
               LocalTimeText(span->second.active_to()).substr(11, 8);
    }
    out += "<tr>" + NameCell(u.first.second) + Cell(g.events) + Cell(g.failed, true) +
           Cell(g.commands) + Cell(g.failed_commands, true) + Cell(g.vp_passed) +
           Cell(g.vp_failed, true) + Cell(g.durations.Percentile(50)) +
           Cell(g.durations.Percentile(90)) + Cell(g.durations.max()) + NameCell(active) + "</tr>";
  }
  if (more > 0) {
    out += "<tr><td class=\"name\" colspan=\"11\">and " + Str(static_cast<long>(more)) +
           " more user logs (logview stats lists them all)</td></tr>";
  }
  return out + "</tbody></table>";
}

std::string AgentSection(const LoadTestStats& stats, const Buckets& b) {
  std::string out = "<section id=\"agents\"><h2>Agents</h2>";
  for (const auto& a : stats.agents()) {
    const int host = a.first;
    const StatsGroup& g = a.second;
    const std::string nn = Format("%02d", host);
    long users = 0;
    for (const auto& u : stats.users()) users += u.first.first == host ? 1 : 0;
    out += "<section class=\"agent\" id=\"agent-" + nn + "\"><h3>Agent " + nn + "</h3>";
    out += "<dl class=\"cards\">" + Card("", "Span", SpanOf(g), false, true) +
           Card("", "Users", Str(users)) + Card("", "Events", Str(g.events)) +
           Card("", "Failed events", Str(g.failed), g.failed > 0) +
           Card("", "Commands", Str(g.commands)) +
           Card("", "Failed commands", Str(g.failed_commands), g.failed_commands > 0) +
           Card("", "VPs passed", Str(g.vp_passed)) +
           Card("", "VPs failed", Str(g.vp_failed), g.vp_failed > 0) +
           Card("", "Peak active users", Str(stats.timeline().PeakActiveUsers(host).first)) +
           "</dl>";
    const auto series = stats.timeline().agents().find(host);
    if (b.any && series != stats.timeline().agents().end()) {
      std::vector<long> events;
      for (const SlotCounts& c : series->second.Buckets(b.axis.bucket, b.first, b.last)) {
        events.push_back(c.events);
      }
      out += "<div class=\"sparks\"><figure>" +
             Sparkline(events, 0, "spark-ok", "Events of agent " + nn + " per bucket") +
             "<figcaption>events per bucket</figcaption></figure><figure>" +
             Sparkline(stats.timeline().ActiveUsers(b.axis.bucket, b.first, b.last, host), 0,
                       "users", "Active users of agent " + nn + " per bucket") +
             "<figcaption>active users</figcaption></figure></div>";
    }
    out += UserTable(stats, host, "users-" + nn) + "</section>";
  }
  bool unhosted = false;
  for (const auto& u : stats.users()) unhosted = unhosted || u.first.first < 0;
  if (unhosted) {
    out += "<section class=\"agent\" id=\"logs\"><h3>" +
           std::string(stats.agents().empty() ? "User logs" : "Logs read without an agent") +
           "</h3>" + UserTable(stats, -1, "users-logs") + "</section>";
  }
  return out + "</section>";
}

}  // namespace

std::string HtmlReport(const LoadTestStats& stats, const ReportSource& source, EventTexts* texts) {
  const Buckets buckets = BucketsFor(stats);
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
  if (source.damaged_logs > 0) {
    out += "<p class=\"warn\" id=\"damaged\">" + Str(source.damaged_logs) +
           " logs could not be read to their end; the figures cover what was read (logview "
           "verify shows where).</p>\n";
  }
  out += Summary(stats, buckets) + "\n";
  out += TimelineSection(stats, buckets) + "\n";
  out += CommandSection(stats) + "\n";
  out += VPSection(stats, texts) + "\n";
  out += FailureSection(stats, texts) + "\n";
  out += AgentSection(stats, buckets) + "\n";
  out += "<footer>Made by logview report" +
         (source.version.empty() ? "" : " (logview " + HtmlEscape(source.version) + ")") +
         "; the figures are those of logview stats on the same input. Failed "
         "events: result not 0, begin events excepted. Durations: end - start of command "
         "events, whole seconds; percentiles nearest-rank.</footer>\n</main></body></html>\n";
  return out;
}

}  // namespace logview
