// Inline SVG charts of the report, drawn by the program: no script, no font
// and nothing fetched; the page's style sheet gives the colours through the
// classes named here. Each chart has a fixed number of elements per bucket
// (a test's series are aggregated into at most a few hundred buckets), never
// one per event.
#ifndef FIXLOG_LOGVIEW_SVG_CHART_H_
#define FIXLOG_LOGVIEW_SVG_CHART_H_

#include <string>
#include <vector>

namespace logview {

// Bucket i covers [first + i * bucket, first + (i + 1) * bucket) seconds.
struct TimeAxis {
  long first = 0;
  long bucket = 1;
  std::size_t buckets = 0;
};

struct ChartSeries {
  std::string label;         // "events", for the tooltips and the legend
  std::string css_class;     // fill class of its bars or area
  std::vector<long> values;  // one per bucket
};

// Escapes &, <, >, " and ' for HTML text and attribute values, and replaces
// every byte sequence that is not UTF-8 (and every control character but tab
// and newline) with U+FFFD, so that any bytes a log holds make a valid page.
std::string HtmlEscape(const std::string& text);

// The text of a time value as every command prints it (time_text.h):
// "2026-12-22T09:15:00+01:00".
std::string LocalTimeText(long time);
// Its time of day alone, "09:15:00".
std::string TimeOfDayText(long time);

// Bars per bucket, the series stacked bottom up, with a time axis, a value
// axis, a legend and a tooltip per bucket (an SVG title).
std::string StackedBarChart(const TimeAxis& axis, const std::vector<ChartSeries>& stack,
                            const std::string& aria_label);

// A stepped area of one series (a value per bucket), with axes and a
// tooltip per bucket.
std::string StepAreaChart(const TimeAxis& axis, const ChartSeries& series,
                          const std::string& aria_label);

// A series of a line chart: a value per bucket; NaN where the bucket has
// none (the line breaks there).
struct LineSeries {
  std::string label;
  std::string css_class;  // stroke class of its line
  std::vector<double> values;
};

// Lines over the time axis with a value axis of `unit` ("1/s", "%", "s"),
// a legend and a tooltip per bucket listing every line's value. The value
// axis reaches at least `max` (0: the largest value), so that charts meant
// to be compared can share one scale.
std::string LineChart(const TimeAxis& axis, const std::vector<LineSeries>& lines,
                      const std::string& unit, const std::string& aria_label, double max = 0);

// The largest value of the lines (NaN left out), 0 for none.
double LineMax(const std::vector<LineSeries>& lines);

// A horizontal bar filled to `fraction` (0 .. 1).
std::string ShareBar(double fraction, const std::string& css_class);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_SVG_CHART_H_
