// BufferedFileReader: reads a file from a position of its own through a
// buffer, the way a stdio stream does, but without a system call for a seek
// or a position query: the buffer is filled with pread, and a seek only
// moves the position (reads inside the buffer need no call at all).
//
// A position may lie past the end of the file; reads there give nothing.
// Not for several threads.
#ifndef FIXLOG_LOGLIB_ARCHIVE_BUFFERED_FILE_READER_H_
#define FIXLOG_LOGLIB_ARCHIVE_BUFFERED_FILE_READER_H_

#include <cstddef>
#include <memory>

class BufferedFileReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  BufferedFileReader() = default;
  BufferedFileReader(const BufferedFileReader&) = delete;
  BufferedFileReader& operator=(const BufferedFileReader&) = delete;
  ~BufferedFileReader() { Close(); }

  // Opens `path` for reading (close-on-exec) at position 0, closing what was
  // open. False with errno set when it cannot.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Copies up to `length` bytes from the position on and moves past them;
  // returns how many (fewer only at the end of the file or on an error).
  std::size_t Read(char* out, std::size_t length);
  // The byte at the position, not consumed; -1 at the end of the file.
  int Peek();
  // Moves to `position`; false (nothing moved) when it is negative.
  bool Seek(long position);
  long Position() const { return position_; }

 private:
  // Fills the buffer from the position on; false when nothing is there.
  bool Fill();
  bool Holds(long position) const {
    return position >= buffer_at_ && position - buffer_at_ < static_cast<long>(buffered_);
  }

  int fd_ = -1;
  long position_ = 0;
  std::unique_ptr<char[]> buffer_;
  long buffer_at_ = 0;  // the file position of buffer_[0]
  std::size_t buffered_ = 0;
};

#endif  // FIXLOG_LOGLIB_ARCHIVE_BUFFERED_FILE_READER_H_
