/*
 * Wraps text in colour escape sequences and keeps a one-line progress display on standard error.
 * Both progress classes return to the start of the line and overwrite it; drawn_ says whether a
 * line is standing there, so Finish erases only what was drawn and may be called repeatedly.
 * Drawing does not test for a terminal itself: callers ask Progress::Wanted first.
 */
#include "logview/render/terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace logview {

bool WantsColour(ColorMode mode, bool terminal, const char* no_color_env, const char* term) {
  if (mode != ColorMode::kAuto) return mode == ColorMode::kAlways;
  if (!terminal) return false;
  if (no_color_env != nullptr && no_color_env[0] != '\0') return false;
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

Style Style::For(std::FILE* out, ColorMode mode) {
  const bool terminal = ::isatty(::fileno(out)) == 1;
  return Style(WantsColour(mode, terminal, std::getenv("NO_COLOR"), std::getenv("TERM")));
}

std::string Style::Paint(const char* sgr, const std::string& text) const {
  if (!colour_) return text;
  // The closing code resets every attribute, so painting a text that already contains painted
  // parts loses the outer style after the first of them.
  return std::string("\033[") + sgr + "m" + text + "\033[0m";
}

bool Progress::Wanted() { return ::isatty(STDERR_FILENO) == 1; }

void Progress::Draw(long offset) {
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  drawn_ = true;
  const double percent = total_ > 0 ? 100.0 * static_cast<double>(offset) / total_ : 0.0;
  // The trailing blanks cover what a slightly longer earlier line left behind.
  std::fprintf(stderr, "\r%s: file %d, %.1f%% (%ld MB)   ", label_.c_str(), file_, percent,
               offset >> 20);
  std::fflush(stderr);
}

void Progress::Finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

UnitProgress::UnitProgress(std::string label, std::vector<long> spans)
    : label_(std::move(label)), spans_(std::move(spans)), start_(std::chrono::steady_clock::now()) {
  for (long span : spans_) total_ += static_cast<double>(span);
}

void UnitProgress::Done(std::size_t index) {
  // Counted before the early returns below, so logs whose drawing is skipped still show in the
  // next one.
  ++done_logs_;
  if (index < spans_.size()) done_bytes_ += static_cast<double>(spans_[index]);
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
  // A walk that ends within half a second shows no line.
  if (!drawn_ && now - start_ < std::chrono::milliseconds(500)) return;
  last_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? done_bytes_ / seconds : 0;
  // Assumes the average rate so far continues: 300 MB left at 4 MB/s is 75 seconds, shown as 1:15.
  const long left = rate > 0 ? static_cast<long>((total_ - done_bytes_) / rate + 0.5) : 0;
  std::fprintf(stderr, "\r%s: %zu of %zu logs, %.1f MB/s, %ld:%02ld left   ", label_.c_str(),
               done_logs_, spans_.size(), rate / (1 << 20), left / 60, left % 60);
  std::fflush(stderr);
}

void UnitProgress::Finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace logview
