#include "loglib/archive/archive_file_read_memory_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "loglib/archive/archive_base_name.h"
#include "loglib/util/coding.h"

static_assert(sizeof(long) >= sizeof(std::uintptr_t), "a position is a long as wide as an address");

CArchiveFileReadMemoryMap::CArchiveFileReadMemoryMap() : map_state_(std::make_shared<int>(0)) {}

CArchiveFileReadMemoryMap::~CArchiveFileReadMemoryMap() {
  if (open_ == 1) {
    Unmap();
    ::close(fd_);
  }
}

void CArchiveFileReadMemoryMap::SetMode(QEL_LOG_FILE_MODE mode) { mode_ = mode; }

std::shared_ptr<const int> CArchiveFileReadMemoryMap::GetSharedMapState() const {
  return map_state_;
}

char* CArchiveFileReadMemoryMap::Access(std::size_t n) const {
  if (open_ != 1) return nullptr;
  const long offset = OffsetOfRange(position_, map_start_, file_size_, n);
  return offset < 0 ? nullptr : map_base_ + offset;
}

void CArchiveFileReadMemoryMap::Unmap() {
  // The length mapped at Open, not the file's present size: the file may
  // have changed on disk since.
  ::munmap(map_base_, static_cast<std::size_t>(file_size_));
  map_base_ = nullptr;
  *map_state_ = -1;
}

int CArchiveFileReadMemoryMap::SetFileName(const char* path) {
  if (path == nullptr) return QEL_ERR_NULL_ARGUMENT;
  archive::StoreBaseName(path, file_name_);
  RenewFileNameStamp();
  return QEL_OK;
}

const char* CArchiveFileReadMemoryMap::GetFileName() { return file_name_; }

char* CArchiveFileReadMemoryMap::GetArchiveStartPointer() {
  return reinterpret_cast<char*>(map_start_ + static_cast<std::uintptr_t>(logical_start_offset_));
}

long CArchiveFileReadMemoryMap::GetArchiveFileSize() { return file_size_; }

int CArchiveFileReadMemoryMap::ByteSwapShort() {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  char* p = Access(kShortSize);
  if (p == nullptr) return QEL_ERR_OUTSIDE_FILE;
  coding::ReverseInPlace16(p);
  position_ += kShortSize;
  return QEL_OK;
}

int CArchiveFileReadMemoryMap::ByteSwapLong() {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  char* p = Access(kLongSize);
  if (p == nullptr) return QEL_ERR_OUTSIDE_FILE;
  coding::ReverseInPlace32(p);
  position_ += kLongSize;
  return QEL_OK;
}

int CArchiveFileReadMemoryMap::ReadLong(long* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  const char* p = Access(kLongSize);
  if (p == nullptr) return QEL_ERR_OUTSIDE_FILE;
  *value = coding::DecodeLong(p, DecodingOrder());
  position_ += kLongSize;
  return QEL_OK;
}

int CArchiveFileReadMemoryMap::WriteLong(long* /*value*/) { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileReadMemoryMap::ReadShort(short* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  const char* p = Access(kShortSize);
  if (p == nullptr) return QEL_ERR_OUTSIDE_FILE;
  *value = coding::DecodeShort(p, DecodingOrder());
  position_ += kShortSize;
  return QEL_OK;
}

int CArchiveFileReadMemoryMap::WriteShort(short* /*value*/) { return QEL_ERR_NOT_SUPPORTED; }

void CArchiveFileReadMemoryMap::SetLogicalLogFileStartOffset(long offset) {
  logical_start_offset_ = offset;
}

long CArchiveFileReadMemoryMap::GetLogicalLogFileStartOffset() { return logical_start_offset_; }

int CArchiveFileReadMemoryMap::ChangePositionFromBeginPos(long offset) {
  if (offset > file_size_) return QEL_ERR_PAST_END;
  long target;
  if (__builtin_add_overflow(logical_start_offset_, offset, &target)) {
    return offset > 0 ? QEL_ERR_PAST_END : QEL_ERR_OUTSIDE_FILE;
  }
  if (target < 0) return QEL_ERR_OUTSIDE_FILE;
  // May lie past the end when the logical start offset is set; accesses
  // there are refused.
  position_ = map_start_ + static_cast<std::uintptr_t>(target);
  return QEL_OK;
}

int CArchiveFileReadMemoryMap::ChangePositionFromCurrentPos(long delta) {
  // Modular difference: a position below the mapping start gives a negative
  // offset. Whatever the position, a move is made only when it ends inside
  // [mapping start, mapping start + file size].
  const auto current = static_cast<long>(position_ - map_start_);
  long target;
  if (__builtin_add_overflow(current, delta, &target)) {
    return delta > 0 ? QEL_ERR_PAST_END : QEL_ERR_OUTSIDE_FILE;
  }
  if (target > file_size_) return QEL_ERR_PAST_END;
  if (target < 0) return QEL_ERR_OUTSIDE_FILE;
  position_ = map_start_ + static_cast<std::uintptr_t>(target);
  return QEL_OK;
}

int CArchiveFileReadMemoryMap::SetCurrentPos(long position) {
  position_ = static_cast<std::uintptr_t>(position);
  return QEL_OK;
}

long CArchiveFileReadMemoryMap::GetEndPosition() {
  return static_cast<long>(map_start_ + static_cast<std::uintptr_t>(file_size_) - 1);
}

long CArchiveFileReadMemoryMap::GetCurrentPosition() { return Position(); }

long CArchiveFileReadMemoryMap::GetCurrentOffset() { return Offset(); }

QEL_LOG_FILE_MODE CArchiveFileReadMemoryMap::GetMode() { return mode_; }

bool CArchiveFileReadMemoryMap::IsEndOfFile() { return IsAtEnd(); }

bool CArchiveFileReadMemoryMap::IsFileOpen() { return open_ == 1; }

int CArchiveFileReadMemoryMap::Read(char* buffer, int length) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (length < 0) return QEL_ERR_OUTSIDE_FILE;
  if (buffer == nullptr && length > 0) return QEL_ERR_NULL_ARGUMENT;
  const auto n = static_cast<std::size_t>(length);
  const char* p = Access(n);
  if (p == nullptr) return QEL_ERR_OUTSIDE_FILE;
  if (n > 0) {
    const void* zero = std::memchr(p, '\0', n);
    const std::size_t copied = zero ? static_cast<const char*>(zero) - p + 1 : n;
    std::memcpy(buffer, p, copied);
    std::memset(buffer + copied, 0, n - copied);
  }
  position_ += n;
  return QEL_OK;
}

int CArchiveFileReadMemoryMap::Write(const char* /*buffer*/, int /*length*/) {
  return QEL_ERR_NOT_SUPPORTED;
}

int CArchiveFileReadMemoryMap::Close() {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  Unmap();
  ::close(fd_);
  open_ = 0;
  return QEL_OK;
}

int CArchiveFileReadMemoryMap::Open(const char* path) {
  if (open_ == 1) return QEL_ERR_ALREADY_OPEN;
  if (path == nullptr) return QEL_ERR_OPEN_FAILED;
  // Neither mode writes to the file: changes stay in the private mapping. So
  // the file is opened read-only, and a log its reader may not write reads
  // like any other. O_NONBLOCK: a FIFO given as a log never blocks the open;
  // it is refused below as no regular file.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return archive::OpenErrorCode(errno);
  SetFileName(path);

  // Only a regular file of at least one byte can be mapped whole.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<unsigned long long>(st.st_size) > LONG_MAX) {
    ::close(fd);
    return QEL_ERR_OPEN_FAILED;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    return QEL_ERR_OPEN_FAILED;
  }

  // Records of an earlier mapping keep their word, which stays -1.
  if (*map_state_ != 0) map_state_ = std::make_shared<int>(0);
  fd_ = fd;
  file_size_ = static_cast<long>(st.st_size);
  map_base_ = static_cast<char*>(map);
  map_start_ = reinterpret_cast<std::uintptr_t>(map);
  position_ = map_start_;
  *map_state_ = 1;
  open_ = 1;
  return QEL_OK;
}

void CArchiveFileReadMemoryMap::GetFileMapHandlePtr(int*& state) { state = map_state_.get(); }

int CArchiveFileReadMemoryMap::GetLastCharOfFile(char* last) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (last == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *last = map_base_[file_size_ - 1];
  return QEL_OK;
}
