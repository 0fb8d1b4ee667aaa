#include "logview/commands/stats_command.h"

#include "logview/commands/json_command.h"
#include "logview/render/text_format.h"
#include "logview/render/time_text.h"

namespace logview {
namespace {

std::string LocalIso(long time) { return TimeText(time); }

const char kGroupHeader[] = "%8s %8s %8s %8s %8s %8s  %7s %5s %8s %5s %5s %5s %5s\n";

std::string GroupHeader(const char* first) {
  return Format("%-16s", first) + Format(kGroupHeader, "events", "failed", "vp pass", "vp fail",
                                         "commands", "cmd fail", "n", "min", "mean", "p50", "p90",
                                         "p99", "max");
}

std::string GroupRow(const std::string& name, const StatsGroup& g, const Style& style) {
  const DurationSummary& d = g.durations;
  std::string failed = Format("%8ld", g.failed);
  if (g.failed > 0) failed = style.Bad(failed);
  std::string vp_failed = Format("%8ld", g.vp_failed);
  if (g.vp_failed > 0) vp_failed = style.Bad(vp_failed);
  return Format("%-16s%8ld ", name.c_str(), g.events) + failed + Format(" %8ld ", g.vp_passed) +
         vp_failed +
         Format(" %8ld %8ld  %7ld %5ld %8.2f %5ld %5ld %5ld %5ld\n", g.commands, g.failed_commands,
                d.count(), d.min(), d.mean(), d.Percentile(50), d.Percentile(90), d.Percentile(99),
                d.max());
}

}  // namespace

bool StatsCollector::Visit(const LogUnit& unit, const WalkedEvent& event) {
  if (!DecodeWalked(&decoder_, unit, event, &record_, &damaged_)) return true;
  record_.id = event.id;
  stats_.Add(unit, record_);
  return true;
}

void StatsCollector::EndLog(const LogUnit& unit, int code) { EndLogOf(unit, code, &damaged_); }

std::string FormatStats(const LoadTestStats& stats, const std::string& title, EventTexts* texts,
                        const Style& style) {
  const StatsGroup& total = stats.total();
  std::string out = style.Bold(title) + "\n";
  out += Format("agents: %zu, logs: %zu, events: %ld\n", stats.agents().size(),
                stats.users().size(), total.events);
  if (total.has_span) {
    out += "span: " + LocalIso(total.first_start) + " .. " + LocalIso(total.last_end) +
           Format(" (%ld s)\n", total.span_seconds());
  } else {
    out += "span: no events\n";
  }
  out += "durations: command events, end - start in seconds\n";

  out += "\n" + style.Bold(GroupHeader("total"));
  out += GroupRow("all", total, style);
  if (!stats.agents().empty()) {
    out += "\n" + style.Bold(GroupHeader("agent"));
    for (const auto& a : stats.agents()) out += GroupRow(Format("%02d", a.first), a.second, style);
  }
  out += "\n" + style.Bold(GroupHeader("user log"));
  for (const auto& u : stats.users()) {
    const std::string name =
        u.first.first >= 0 ? Format("%02d/", u.first.first) + u.first.second : u.first.second;
    out += GroupRow(name, u.second, style);
  }
  out += "\n" + style.Bold(GroupHeader("command"));
  for (const auto& c : stats.commands()) out += GroupRow(c.first, c.second, style);

  out += "\n" + style.Bold("failures by reason") + "\n";
  if (total.failures_by_reason.empty()) out += "  none\n";
  for (const auto& r : total.failures_by_reason) {
    out += Format("  %-28s %8ld\n", texts->FailureReason(r.first).c_str(), r.second);
  }
  out += "\n" + style.Bold("verification points by VP type") +
         Format("\n  %-28s %8s %8s\n", "type", "passed", "failed");
  if (stats.vp_types().empty()) out += "  none\n";
  for (const auto& v : stats.vp_types()) {
    const std::string name = v.first >= 0 ? texts->VPType(v.first) : "(no type)";
    out += Format("  %-28s %8ld %8ld\n", name.c_str(), v.second.vp_passed, v.second.vp_failed);
  }
  return out;
}

}  // namespace logview
