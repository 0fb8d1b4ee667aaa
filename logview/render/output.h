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
  // `buffer`: the buffer in bytes. Standard output's is its stream's (the C
  // library would take one of its own choice, a few KiB) and lasts as long
  // as the process. Another stream (a task's of OrderedParallel, which
  // takes each write as it comes) is left as it is: this object buffers
  // its bytes itself and writes them out on Finish, when the buffer is
  // full and before a block, so Finish must come before the stream closes.
  explicit Output(std::FILE* out, std::size_t buffer = kBufferSize);
  static constexpr std::size_t kBufferSize = 1 << 20;
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // A block of kDirectWrite bytes or more goes to the stream's file, or to
  // a stream without one, past the buffer (after what the buffer holds).
  void Write(const char* bytes, std::size_t n);
  static constexpr std::size_t kDirectWrite = 64 << 10;
  // Flushes; false when any write or the flush failed.
  bool Finish();
  // Standard output's bytes are written to it as they come; another
  // stream's after Finish.
  std::FILE* file() const { return out_; }

 private:
  // Write for a block: what the buffer holds first, then the block past it.
  void WriteBlock(const char* bytes, std::size_t n);
  // Another stream's: the bytes held to the stream.
  void Drain();
  void Put(const char* bytes, std::size_t n);

  std::FILE* out_;
  // Another stream's buffer, `held_` bytes of `size_` in it.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t held_ = 0;
  bool failed_ = false;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_OUTPUT_H_
