// Output: standard output with a large buffer, and the check that every byte
// reached it. An output that could not be written completely is a failure.
#ifndef FIXLOG_LOGVIEW_OUTPUT_H_
#define FIXLOG_LOGVIEW_OUTPUT_H_

#include <cstdio>
#include <memory>
#include <string>

namespace logview {

// Storage a stream lends its writer, to be filled in place and handed back
// with the bytes written there: they reach the stream without a copy (a
// task's stream of OrderedParallel).
class BlockLender {
 public:
  // Storage of *size bytes (not 0), lent until handed back; null: none.
  virtual char* Lend(std::size_t* size) = 0;
  // The first n bytes of `block` (lent by Lend) are written to the stream,
  // after every byte written to it before, and the block goes back. With
  // `more`, returns another block lent in its place (*size bytes, as
  // Lend), else null.
  virtual char* Take(char* block, std::size_t n, bool more, std::size_t* size) = 0;

 protected:
  ~BlockLender() = default;
};

class Output {
 public:
  // `buffer`: the buffer in bytes. Standard output's is its stream's (the C
  // library would take one of its own choice, a few KiB) and lasts as long
  // as the process. Another stream (a task's of OrderedParallel, which
  // takes each write as it comes) is left as it is: this object buffers
  // its bytes itself and writes them out on Finish, when the buffer is
  // full and before a block, so Finish must come before the stream closes.
  // `lender`: the storage `out` lends (BlockLender), if any.
  explicit Output(std::FILE* out, std::size_t buffer = kBufferSize, BlockLender* lender = nullptr);
  static constexpr std::size_t kBufferSize = 1 << 20;
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // A block of kDirectWrite bytes or more goes to the stream's file, or to
  // a stream without one, past the buffer (after what the buffer holds).
  void Write(const char* bytes, std::size_t n);
  static constexpr std::size_t kDirectWrite = 64 << 10;
  // Storage to write bytes into in place, *size bytes of it, lent until
  // handed back (Hand); null when the stream lends none. One block at a
  // time.
  char* Lend(std::size_t* size);
  // The first n bytes of `block` (lent by Lend) are written, as Write would
  // write them; the block goes back. With `more`, returns another block
  // lent in its place, as Lend does.
  char* Hand(char* block, std::size_t n, bool more, std::size_t* size);
  // Flushes; false when any write or the flush failed. A block still lent
  // goes back (its bytes not written): nothing may be written into it
  // after.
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
  BlockLender* lender_;
  char* lent_ = nullptr;  // the block lent
  // Another stream's buffer, `held_` bytes of `size_` in it.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t held_ = 0;
  bool failed_ = false;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_OUTPUT_H_
