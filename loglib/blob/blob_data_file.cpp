#include "loglib/blob/blob_data_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <new>

BlobDataFile::~BlobDataFile() { Close(); }

bool BlobDataFile::FormName(const char* perfdata, unsigned long computer, char* name,
                            size_t capacity) {
  // The computer number is an int of the caller's; print it as one.
  const int written =
      std::snprintf(name, capacity, "%s\\d%02d", perfdata, static_cast<int>(computer));
  return written >= 0 && static_cast<size_t>(written) < capacity;
}

bool BlobDataFile::Open(const char* name, unsigned long computer) {
  Close();
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  const int fd = fileno(file);
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  file_ = file;
  computer_ = computer;
  return true;
}

void BlobDataFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  computer_ = 0;
}

std::unique_ptr<char[]> BlobDataFile::Read(uint64_t position, uint64_t length) {
  if (file_ == nullptr) return nullptr;
  struct stat info;
  if (fstat(fileno(file_), &info) != 0 || info.st_size < 0) return nullptr;
  const auto size = static_cast<uint64_t>(info.st_size);
  // Everything asked for must be in the file: a short file gives no text
  // rather than one with invented bytes, and the size of the file bounds the
  // allocation whatever `length` says.
  if (position > size || length > size - position) return nullptr;
  if (position > static_cast<uint64_t>(LONG_MAX) || length >= SIZE_MAX) return nullptr;
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (text == nullptr) return nullptr;
  if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) return nullptr;
  const size_t got = std::fread(text.get(), 1, static_cast<size_t>(length), file_);
  if (got != length) {
    std::clearerr(file_);
    return nullptr;
  }
  text[static_cast<size_t>(length)] = '\0';
  return text;
}
