/*
 * Builds each chart as one string of SVG markup. A time chart first finds its largest value and
 * derives a value scale from it, then writes the opening tag, grid, axes, legend and shapes, with
 * one full-height rectangle per bucket for the tooltip. BucketX and the scale's Y turn data into
 * viewBox units for shapes, grid and tooltips alike, so a change to the layout constants moves
 * them together. Labels, units and tooltips pass through HtmlEscape on their way into the markup;
 * class names are written as given, so callers must pass plain class names.
 */
#include "logview/render/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "logview/render/time_text.h"
#include "logview/stats/load_test_timeline.h"

namespace logview {
namespace {

// The drawing area of the time charts, in the units of their viewBox.
constexpr int kWidth = 960;
constexpr int kHeight = 240;
constexpr int kLeft = 56;
constexpr int kRight = 12;
constexpr int kTop = 26;  // room for the legend
constexpr int kBottom = 24;
// The plot is 960 - 56 - 12 = 892 units wide and 240 - 26 - 24 = 190 high, so it spans x 56 to 948
// and y 26 to 216.
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kPlotHeight = kHeight - kTop - kBottom;
constexpr long kMaxTimeLabels = 8;

const char kReplacement[] = "\xEF\xBF\xBD";

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  std::string s = text;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// The length of the UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  // The bounds of the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise
  // admit overlong forms, ED the surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Checked before any following byte is read, so a sequence cut off by the end of the text gives
  // 0.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

// The smallest of 1, 2, 5 times a power of ten that is >= v (v >= 1).
long NiceStep(double v) {
  // For v = 30 the round with p = 1 fails at 1, 2 and 5; with p = 10 it fails at 10 and 20 and
  // returns 50.
  long p = 1;
  for (;;) {
    if (v <= p) return p;
    if (v <= 2 * p) return 2 * p;
    if (v <= 5 * p) return 5 * p;
    p *= 10;
  }
}

// A scale of whole numbers. The defaults already form a valid scale, which LineChart relies on.
// SVG's y grows downwards, so Y(0) is 216, the bottom of the plot, and Y(top) is 26.
struct ValueScale {
  long top = 1;   // the value at the top of the plot
  long step = 1;  // between grid lines
  double Y(long v) const {
    return kTop + kPlotHeight -
           static_cast<double>(kPlotHeight) * static_cast<double>(v) / static_cast<double>(top);
  }
};

// Aims at no more than four steps and rounds the top up to a whole step. A max of 130 gives 32.5,
// hence step 50 and top 179 / 50 * 50 = 150. A max of 0 gives step 1 and top 1, so Y never divides
// by zero.
ValueScale ScaleFor(long max) {
  ValueScale s;
  s.step = NiceStep(std::max(1.0, static_cast<double>(max) / 4.0));
  s.top = std::max(s.step, (max + s.step - 1) / s.step * s.step);
  return s;
}

// The left edge of bucket i. A fractional i falls inside a bucket, and i equal to the bucket count
// gives the right edge of the plot. An axis without buckets counts as one, to avoid dividing by
// zero.
double BucketX(const TimeAxis& axis, double i) {
  return kLeft + kPlotWidth * i / static_cast<double>(std::max<std::size_t>(axis.buckets, 1));
}

// "09:15", "09:15:30" or "12-22 09:15", as the axis needs: parts of the
// time text, so that the axis shows the zone the rest of the page does.
std::string AxisLabel(long time, long label_step, long span) {
  const std::string text = TimeText(time);  // YYYY-MM-DDThh:mm:ss and the zone
  // TimeText gives a bare number for a time it cannot break down; a text too short to cut is shown
  // whole.
  if (text.size() < 19) return text;
  // Over more than a day the same time of day comes up again, so the label needs the month and day
  // too.
  if (span > 86400) return text.substr(5, 5) + " " + text.substr(11, 5);
  return text.substr(11, label_step < 60 ? 8 : 5);
}

std::string BucketText(const TimeAxis& axis, std::size_t i) {
  const long from = axis.first + static_cast<long>(i) * axis.bucket;
  return LocalTimeText(from) + " + " + std::to_string(axis.bucket) + " s";
}

// Grid lines with value labels, the time axis with its labels.
std::string Axes(const TimeAxis& axis, const ValueScale& scale) {
  std::string out = "<g class=\"grid\">";
  // The top is a multiple of the step, so the last line falls exactly on the upper edge of the
  // plot.
  for (long v = 0; v <= scale.top; v += scale.step) {
    const std::string y = Num(scale.Y(v));
    out += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kWidth - kRight) +
           "\" y1=\"" + y + "\" y2=\"" + y + "\"/>";
    // The y of SVG text is its baseline; 4 units lower puts the digits about level with the line.
    out += "<text class=\"ylabel\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" +
           Num(scale.Y(v) + 4) + "\">" + std::to_string(v) + "</text>";
  }
  out += "</g>";
  const long span = axis.bucket * static_cast<long>(axis.buckets);
  // The last second inside the axis, as the end of the last bucket is exclusive.
  const long last = axis.first + span - 1;
  const long label_step = ChooseBucket(axis.first, last, axis.bucket, kMaxTimeLabels);
  out += "<g class=\"xaxis\">";
  // Labels stand on multiples of label_step, not at steps counted from the start of the axis. With
  // first = 125 and a step of 60 this starts at 184 / 60 = 3, times 60 = 180.
  for (long t = FloorDiv(axis.first + label_step - 1, label_step) * label_step; t <= last;
       t += label_step) {
    // A label may fall inside a bucket, so its position is a fraction: with first = 125 and
    // buckets of 50 s, time 180 is at 1.1.
    const std::string x =
        Num(BucketX(axis, static_cast<double>(t - axis.first) / static_cast<double>(axis.bucket)));
    out += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(kTop + kPlotHeight) +
           "\" y2=\"" + std::to_string(kTop + kPlotHeight + 4) + "\"/>";
    out += "<text x=\"" + x + "\" y=\"" + std::to_string(kHeight - 6) + "\">" +
           AxisLabel(t, label_step, span) + "</text>";
  }
  out += "</g>";
  return out;
}

// Lays the entries out in one row. Text cannot be measured here, so each entry reserves 40 units
// plus 8 per byte of its label: after "events" the next one starts 88 units further right.
std::string Legend(const std::vector<ChartSeries>& series) {
  std::string out = "<g class=\"legend\">";
  int x = kLeft;
  for (const ChartSeries& s : series) {
    out += "<rect class=\"" + s.css_class + "\" x=\"" + std::to_string(x) +
           "\" y=\"6\" width=\"12\" height=\"12\"/><text x=\"" + std::to_string(x + 16) +
           "\" y=\"16\">" + HtmlEscape(s.label) + "</text>";
    x += 40 + 8 * static_cast<int>(s.label.size());
  }
  return out + "</g>";
}

// A value scale of fractional values: the top and step are 1, 2 or 5 times a
// power of ten (0.01 and up).
struct RealScale {
  double top = 1;
  double step = 0.25;
  double Y(double v) const { return kTop + kPlotHeight - kPlotHeight * v / top; }
};

// Picks the step much as NiceStep does, but also below 1, and makes the top a whole multiple of
// it. A max of 0.7 gives rough = 0.175 and p = 0.1, hence step 0.2 and top 0.8.
RealScale RealScaleFor(double max) {
  RealScale s;
  // Written as a negation so that NaN is caught along with zero and negative values, none of which
  // has a usable logarithm.
  if (!(max > 0)) max = 1;
  const double rough = max / 4;
  double p = std::pow(10.0, std::floor(std::log10(rough)));
  // RealText shows two decimals, so grid lines closer than 0.01 would get equal labels.
  p = std::max(p, 0.01);
  s.step = rough <= p ? p : rough <= 2 * p ? 2 * p : rough <= 5 * p ? 5 * p : 10 * p;
  // The small subtraction keeps a quotient that rounding error has put just above a whole number
  // from adding an empty step.
  s.top = std::ceil(max / s.step - 1e-9) * s.step;
  // A max tiny enough to vanish in that subtraction would leave a top of 0, by which Y divides.
  if (s.top < s.step) s.top = s.step;
  return s;
}

// A value as the axis and tooltips show it: up to two decimals, no trailing
// zeros.
std::string RealText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string t = text;
  while (!t.empty() && t.back() == '0') t.pop_back();
  // The loop above stops at the point, so "100.00" becomes "100." and then "100", keeping the
  // zeros of the whole part.
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// Leaves the svg element open; each chart appends the closing tag itself.
std::string ChartOpen(const std::string& aria_label) {
  return "<svg class=\"chart\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
         std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" + HtmlEscape(aria_label) + "\">";
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // No step in the loop header: ASCII advances by one byte, a valid sequence by its whole length.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          // This covers the carriage return too, so a line ending of CR and LF shows a replacement
          // character before the newline.
          if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            out += kReplacement;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      // Only one byte is skipped, so valid text right after a broken sequence survives: E2 82 41
      // gives two replacement characters and then "A".
      out += kReplacement;
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

// The zone is whichever TimeText uses, so after UseUtcTimes(true) the text is in UTC.
std::string LocalTimeText(long time) { return TimeText(time); }

std::string TimeOfDayText(long time) {
  const std::string text = LocalTimeText(time);
  return text.size() >= 19 ? text.substr(11, 8) : text;
}

std::string StackedBarChart(const TimeAxis& axis, const std::vector<ChartSeries>& stack,
                            const std::string& aria_label) {
  long max = 0;
  for (std::size_t i = 0; i < axis.buckets; ++i) {
    long sum = 0;
    // The scale must fit the whole stack, so the largest sum counts, not the largest single value.
    // A series shorter than the axis counts as 0 in the buckets it lacks.
    for (const ChartSeries& s : stack) sum += i < s.values.size() ? s.values[i] : 0;
    max = std::max(max, sum);
  }
  const ValueScale scale = ScaleFor(max);
  std::string out = ChartOpen(aria_label) + Axes(axis, scale) + Legend(stack);
  const double width = BucketX(axis, 1) - BucketX(axis, 0);
  // Bars get a gap of one unit only when wider than 4 units, which means up to 222 buckets;
  // narrower ones touch.
  const double gap = width > 4 ? 1 : 0;
  for (std::size_t i = 0; i < axis.buckets; ++i) {
    std::string tip = BucketText(axis, i);
    std::string bars;
    long below = 0;
    for (const ChartSeries& s : stack) {
      const long v = i < s.values.size() ? s.values[i] : 0;
      // Zero values are listed in the tooltip even though they get no bar.
      tip += "\n" + std::to_string(v) + " " + s.label;
      if (v == 0) continue;
      // With below = 3 and v = 2 the bar reaches from Y(3) up to Y(5).
      const double y = scale.Y(below + v);
      bars += "<rect class=\"" + s.css_class + "\" x=\"" + Num(BucketX(axis, i) + gap / 2) +
              "\" y=\"" + Num(y) + "\" width=\"" + Num(width - gap) + "\" height=\"" +
              Num(scale.Y(below) - y) + "\"/>";
      below += v;
    }
    // The whole column carries the tooltip, also where it has no bar.
    out += "<g><title>" + HtmlEscape(tip) + "</title><rect class=\"hit\" x=\"" +
           Num(BucketX(axis, i)) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" + Num(width) +
           "\" height=\"" + std::to_string(kPlotHeight) + "\"/>" + bars + "</g>";
  }
  return out + "</svg>";
}

std::string StepAreaChart(const TimeAxis& axis, const ChartSeries& series,
                          const std::string& aria_label) {
  long max = 0;
  // Values beyond the last bucket are not drawn but still count for the scale.
  for (long v : series.values) max = std::max(max, v);
  const ValueScale scale = ScaleFor(max);
  std::string out = ChartOpen(aria_label) + Axes(axis, scale) + Legend({series});
  const std::string base = Num(scale.Y(0));
  // The outline starts on the base line, goes up or down to each value (V) and across its bucket
  // (H), and finally drops back to the base line to close the area.
  std::string path = "M" + Num(BucketX(axis, 0)) + " " + base;
  for (std::size_t i = 0; i < axis.buckets; ++i) {
    const long v = i < series.values.size() ? series.values[i] : 0;
    const std::string y = Num(scale.Y(v));
    path += "V" + y + "H" + Num(BucketX(axis, static_cast<double>(i + 1)));
  }
  path += "V" + base + "Z";
  out += "<path class=\"" + series.css_class + "\" d=\"" + path + "\"/>";
  const double width = BucketX(axis, 1) - BucketX(axis, 0);
  for (std::size_t i = 0; i < axis.buckets; ++i) {
    const long v = i < series.values.size() ? series.values[i] : 0;
    // Written after the area, so these rectangles lie on top of it.
    out += "<rect class=\"hit\" x=\"" + Num(BucketX(axis, i)) + "\" y=\"" + std::to_string(kTop) +
           "\" width=\"" + Num(width) + "\" height=\"" + std::to_string(kPlotHeight) +
           "\"><title>" +
           HtmlEscape(BucketText(axis, i) + "\n" + std::to_string(v) + " " + series.label) +
           "</title></rect>";
  }
  return out + "</svg>";
}

// Starts from 0, so lines with only negative values also give 0. The largest result over several
// charts can be passed to LineChart as their common max.
double LineMax(const std::vector<LineSeries>& lines) {
  double max = 0;
  for (const LineSeries& line : lines) {
    for (double v : line.values) {
      if (!std::isnan(v)) max = std::max(max, v);
    }
  }
  return max;
}

std::string LineChart(const TimeAxis& axis, const std::vector<LineSeries>& lines,
                      const std::string& unit, const std::string& aria_label, double max) {
  // A max smaller than the data is overruled, so no line leaves the plot at the top.
  const RealScale scale = RealScaleFor(std::max(max, LineMax(lines)));
  std::string out = ChartOpen(aria_label) + "<g class=\"grid\">";
  const int steps = static_cast<int>(std::lround(scale.top / scale.step));
  for (int k = 0; k <= steps; ++k) {
    // Multiplying, rather than adding the step repeatedly, keeps rounding errors from piling up
    // and losing the top line.
    const double v = k * scale.step;
    const std::string y = Num(scale.Y(v));
    out += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kWidth - kRight) +
           "\" y1=\"" + y + "\" y2=\"" + y + "\"/><text class=\"ylabel\" x=\"" +
           std::to_string(kLeft - 6) + "\" y=\"" + Num(scale.Y(v) + 4) + "\">" + RealText(v) +
           "</text>";
  }
  out += "<text class=\"ylabel\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" +
         std::to_string(kTop - 8) + "\">" + HtmlEscape(unit) + "</text></g>";
  // The time axis alone, from the shared drawing of the bar charts.
  ValueScale none;
  const std::string axes = Axes(axis, none);
  // Axes writes the value grid first, and this cuts it off. The marker must match the text in Axes
  // exactly; if it is not found, substr throws.
  out += axes.substr(axes.find("<g class=\"xaxis\">"));
  std::vector<ChartSeries> legend;
  for (const LineSeries& line : lines) legend.push_back({line.label, line.css_class + " key", {}});
  out += Legend(legend);
  for (const LineSeries& line : lines) {
    std::string path;
    // False means the next point starts a new stretch with "M". The values 1, 2, NaN, 4, 5 give M
    // L M L, with a break at the NaN.
    bool drawing = false;
    for (std::size_t i = 0; i < axis.buckets && i < line.values.size(); ++i) {
      const double v = line.values[i];
      if (std::isnan(v)) {
        drawing = false;
        continue;
      }
      // A point stands at the middle of its bucket, half a bucket from either edge.
      const double x = BucketX(axis, static_cast<double>(i) + 0.5);
      path += (drawing ? "L" : "M") + Num(x) + " " + Num(scale.Y(v));
      drawing = true;
    }
    if (!path.empty()) out += "<path class=\"line " + line.css_class + "\" d=\"" + path + "\"/>";
  }
  const double width = BucketX(axis, 1) - BucketX(axis, 0);
  for (std::size_t i = 0; i < axis.buckets; ++i) {
    std::string tip = BucketText(axis, i);
    for (const LineSeries& line : lines) {
      // A missing value reads as NaN and shows as "-", whereas the bar and area charts count it as
      // 0.
      const double v = i < line.values.size() ? line.values[i] : NAN;
      tip +=
          "\n" + line.label + ": " + (std::isnan(v) ? std::string("-") : RealText(v) + " " + unit);
    }
    out += "<rect class=\"hit\" x=\"" + Num(BucketX(axis, i)) + "\" y=\"" + std::to_string(kTop) +
           "\" width=\"" + Num(width) + "\" height=\"" + std::to_string(kPlotHeight) +
           "\"><title>" + HtmlEscape(tip) + "</title></rect>";
  }
  return out + "</svg>";
}

std::string ShareBar(double fraction, const std::string& css_class) {
  // The order of the arguments matters: std::max(0.0, NaN) returns its first argument, so NaN
  // gives an empty bar.
  fraction = std::min(1.0, std::max(0.0, fraction));
  return "<svg class=\"share\" viewBox=\"0 0 100 10\" preserveAspectRatio=\"none\">"
         "<rect class=\"track\" width=\"100\" height=\"10\"/><rect class=\"" +
         css_class + "\" width=\"" + Num(100 * fraction) + "\" height=\"10\"/></svg>";
}

}  // namespace logview
