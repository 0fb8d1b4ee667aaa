// BlobDataFile: the agent data file that command data is fetched from, kept
// open between fetches for the computer number it belongs to.
//
// Invariant: while a file is open, computer() is the number it was opened for.
#ifndef FIXLOG_LOGLIB_BLOB_BLOB_DATA_FILE_H_
#define FIXLOG_LOGLIB_BLOB_BLOB_DATA_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

// Room for a data file name, terminator included; a longer name is refused.
constexpr size_t kDataFileNameCapacity = 4096;

class BlobDataFile {
 public:
  BlobDataFile() = default;
  BlobDataFile(const BlobDataFile&) = delete;
  BlobDataFile& operator=(const BlobDataFile&) = delete;
  ~BlobDataFile();

  // Forms the data file name of `computer` below `perfdata`: "%s\d%02d" (the
  // backslash is part of the stored name) into `name` of `capacity` bytes.
  // False, with `name` holding a terminated prefix, when it does not fit.
  static bool FormName(const char* perfdata, unsigned long computer, char* name, size_t capacity);

  bool IsOpenFor(unsigned long computer) const { return fd_ >= 0 && computer_ == computer; }

  // Closes the open file, then opens `name` for binary reading (close-on-exec)
  // for `computer`. False when it cannot be opened; nothing is open then.
  bool Open(const char* name, unsigned long computer);
  void Close();

  // A new text of `length` bytes read at `position`, followed by a zero byte.
  // Null when no file is open, when the file does not hold all `length`
  // bytes there, or when the text cannot be allocated. The file stays open.
  //
  // The file's size is taken when it opens and again only when a read
  // reaches past it; reads go through a buffer of kBufferSize bytes filled
  // with pread, so reading a log's texts in order costs a system call per
  // buffer, not a seek and a status per text.
  std::unique_ptr<char[]> Read(uint64_t position, uint64_t length);

  static constexpr size_t kBufferSize = 64 * 1024;

 private:
  // Takes the file's size again; false when it cannot.
  bool TakeSize();
  // Fills `out` with `length` bytes at `position`; false when the file
  // holds fewer.
  bool ReadAt(uint64_t position, size_t length, char* out);
  bool FillBuffer(uint64_t position);

  int fd_ = -1;
  unsigned long computer_ = 0;
  uint64_t size_ = 0;
  std::unique_ptr<char[]> buffer_;
  uint64_t buffer_at_ = 0;  // the file position of buffer_[0]
  size_t buffered_ = 0;     // bytes held
};

#endif  // FIXLOG_LOGLIB_BLOB_BLOB_DATA_FILE_H_
