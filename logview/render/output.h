// Output: standard output with a large buffer, and the check that every byte
// reached it. An output that could not be written completely is a failure.
#ifndef FIXLOG_LOGVIEW_OUTPUT_H_
#define FIXLOG_LOGVIEW_OUTPUT_H_

#include <cstdio>
#include <memory>
#include <string>

namespace logview {

class Output {
 public:
  // `buffer`: the stream's buffer in bytes (the C library would take one of
  // its own choice, a few KiB, for a null one). Standard output's buffer
  // lasts as long as the process; another stream's is held by this object,
  // so that stream must be closed, or no longer written, before it ends.
  explicit Output(std::FILE* out, std::size_t buffer = kBufferSize);
  static constexpr std::size_t kBufferSize = 1 << 20;
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // A block of kDirectWrite bytes or more goes to the stream's file, or to
  // a stream without one, past the buffer (after what the buffer holds).
  void Write(const char* bytes, std::size_t n);
  static constexpr std::size_t kDirectWrite = 64 << 10;
  // Flushes; false when any write or the flush failed.
  bool Finish();
  std::FILE* file() const { return out_; }

 private:
  // Write for a block: what the buffer holds first, then the block past it.
  void WriteBlock(const char* bytes, std::size_t n);

  std::FILE* out_;
  std::unique_ptr<char[]> buffer_;
  bool failed_ = false;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_OUTPUT_H_
