// What logview writes to a terminal beyond the plain text: colour for
// results on standard output, and a progress line on standard error.
//
// Colour follows --color (ColorMode): by default only a terminal gets it,
// and not when NO_COLOR is set or TERM is "dumb"; a pipe or a file gets plain
// text.
// Progress is shown only when standard error is a terminal; it is redrawn
// in place at most a few times a second and erased at the end.
#ifndef FIXLOG_LOGVIEW_TERMINAL_H_
#define FIXLOG_LOGVIEW_TERMINAL_H_

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace logview {

// --color=auto|always|never (--no-color is never).
enum class ColorMode { kAuto, kAlways, kNever };

// Whether to colour an output under `mode`. always and never decide alone;
// auto colours a terminal unless no_color_env (NO_COLOR) is a non-empty
// text or term (TERM) is "dumb". A null text is a variable not set.
bool WantsColour(ColorMode mode, bool terminal, const char* no_color_env, const char* term);

class Style {
 public:
  // Colour as WantsColour decides for `out` and the environment.
  static Style For(std::FILE* out, ColorMode mode);
  explicit Style(bool colour) : colour_(colour) {}

  bool colour() const { return colour_; }
  // The text in green (pass), red (fail), yellow (warning) or dim; plain
  // text without colour.
  std::string Good(const std::string& text) const { return Paint("32", text); }
  std::string Bad(const std::string& text) const { return Paint("31", text); }
  std::string Warn(const std::string& text) const { return Paint("33", text); }
  std::string Dim(const std::string& text) const { return Paint("2", text); }
  std::string Bold(const std::string& text) const { return Paint("1", text); }

 private:
  std::string Paint(const char* sgr, const std::string& text) const;
  bool colour_;
};

class Progress {
 public:
  // Enabled only when standard error is a terminal.
  static bool Wanted();
  explicit Progress(std::string label) : label_(std::move(label)) {}
  ~Progress() { Finish(); }

  // The size of the file now being read; Update gives offsets inside it.
  void SetTotal(long bytes) {
    total_ = bytes;
    ++file_;
  }
  void Update(long offset) {
    if ((++ticks_ & 0xFFF) == 0) Draw(offset);
  }
  void Finish();

 private:
  void Draw(long offset);

  std::string label_;
  long total_ = 0;
  int file_ = 0;
  unsigned long ticks_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The progress of a walk that reads whole logical logs one after the other
// (several at once): logs done of the total, the read rate and the time
// left, from the bytes each log spans. Drawn like Progress.
class UnitProgress {
 public:
  // spans[i]: the bytes of log i.
  UnitProgress(std::string label, std::vector<long> spans);
  ~UnitProgress() { Finish(); }
  UnitProgress(const UnitProgress&) = delete;
  UnitProgress& operator=(const UnitProgress&) = delete;

  // Log `index` has been read.
  void Done(std::size_t index);
  // Erases the line, so that other text can go to standard error.
  void Clear() { Finish(); }
  void Finish();

 private:
  std::string label_;
  std::vector<long> spans_;
  double total_ = 0;
  double done_bytes_ = 0;
  std::size_t done_logs_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TERMINAL_H_
