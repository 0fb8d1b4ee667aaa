// HtmlReport: the report of a test as one self-contained HTML page.
//
// Everything the page shows is drawn from a LoadTestStats (the object `logview
// stats` prints), so the two always agree: the test's span, agents, user
// logs and events; events and failed events per time bucket and the active
// user logs over time (the bucket chosen from the span, kMaxBuckets at
// most); per command name the count, failures, durations and its share; the
// verification points per VP type; the failures by reason with their first
// events; a section per agent with its user logs.
//
// The page needs nothing from anywhere: no script, no font, no image file;
// the charts are inline SVG (svg_chart.h) and its content security policy
// forbids every fetch. Its size depends on the numbers of buckets, command
// names, VP types, reasons, agents and user logs, never on the number of
// events.
#ifndef FIXLOG_LOGVIEW_HTML_REPORT_H_
#define FIXLOG_LOGVIEW_HTML_REPORT_H_

#include <string>

#include "logview/stats/test_time_series.h"

namespace logview {

class EventTexts;
class LoadTestStats;

struct ReportSource {
  std::string path;      // the input as given
  std::string kind;      // InputKindName
  int damaged_logs = 0;  // logs whose reading stopped early
  std::string version;   // logview's
};

constexpr long kMaxBuckets = kMaxChartBuckets;
// Rows of the tables of command names and of user logs per agent; the rest
// is summed up in one line.
constexpr std::size_t kMaxCommandRows = 200;
constexpr std::size_t kMaxUserRows = 500;

// With `jobs` above 1, the larger sections are drawn on threads of their
// own meanwhile; the page is the same.
std::string HtmlReport(const LoadTestStats& stats, const ReportSource& source, EventTexts* texts,
                       int jobs = 1);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_HTML_REPORT_H_
