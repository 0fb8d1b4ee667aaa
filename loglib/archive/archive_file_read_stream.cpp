/*
 * Reads a log sequentially through reader_, which holds the position, while this class adds the
 * open flag, argument checks and number decoding. Open must succeed before reads and moves do
 * anything; until then they return QEL_ERR_NOT_OPEN. Each read takes bytes at the reader's
 * position, and ReadShort and ReadLong decode them in the byte order held by the base class. The
 * size taken at Open is used for the end position and for the little-endian end test, so later
 * growth of the file is not seen there.
 */
#include "loglib/archive/archive_file_read_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "loglib/archive/archive_base_name.h"
#include "loglib/util/coding.h"

CArchiveFileReadStream::~CArchiveFileReadStream() = default;

int CArchiveFileReadStream::SetFileName(const char* path) {
  if (path == nullptr) return QEL_ERR_NULL_ARGUMENT;
  archive::StoreBaseName(path, file_name_);
  return QEL_OK;
}

const char* CArchiveFileReadStream::GetFileName() { return file_name_; }

// Returns an error code in pointer form: callers may compare it but must not dereference it.
char* CArchiveFileReadStream::GetArchiveStartPointer() {
  return reinterpret_cast<char*>(static_cast<std::uintptr_t>(QEL_ERR_NOT_SUPPORTED));
}

long CArchiveFileReadStream::GetArchiveFileSize() { return file_size_; }

int CArchiveFileReadStream::ByteSwapShort() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileReadStream::ByteSwapLong() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileReadStream::ReadLong(long* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kLongSize];
  // The bytes go to a local array first, so *value keeps its old content when fewer than 4 arrive.
  if (reader_.Read(bytes, kLongSize) != kLongSize) return QEL_ERR_SHORT_TRANSFER;
  *value = coding::DecodeLong(bytes, DecodingOrder());
  return QEL_OK;
}

int CArchiveFileReadStream::WriteLong(long* /*value*/) { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileReadStream::ReadShort(short* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kShortSize];
  if (reader_.Read(bytes, kShortSize) != kShortSize) return QEL_ERR_SHORT_TRANSFER;
  *value = coding::DecodeShort(bytes, DecodingOrder());
  return QEL_OK;
}

int CArchiveFileReadStream::WriteShort(short* /*value*/) { return QEL_ERR_NOT_SUPPORTED; }

void CArchiveFileReadStream::SetLogicalLogFileStartOffset(long /*offset*/) {}

long CArchiveFileReadStream::GetLogicalLogFileStartOffset() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileReadStream::ChangePositionFromBeginPos(long offset) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  return reader_.Seek(offset) ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

int CArchiveFileReadStream::ChangePositionFromCurrentPos(long delta) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  long target;
  // The sum is checked before the seek because signed overflow is undefined; a delta that
  // overflows is refused and the position stays.
  if (__builtin_add_overflow(reader_.Position(), delta, &target)) return QEL_ERR_SHORT_TRANSFER;
  return reader_.Seek(target) ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

int CArchiveFileReadStream::SetCurrentPos(long position) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  return reader_.Seek(position) ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

long CArchiveFileReadStream::GetEndPosition() { return file_size_ - 1; }

long CArchiveFileReadStream::GetCurrentPosition() { return open_ == 1 ? reader_.Position() : -1; }

long CArchiveFileReadStream::GetCurrentOffset() { return open_ == 1 ? reader_.Position() : -1; }

QEL_LOG_FILE_MODE CArchiveFileReadStream::GetMode() { return QEL_LOG_FILE_READ_STREAM; }

// With a file of 100 bytes in little-endian order, 0xFF at position 99 ends the log, while 0xFF at
// position 40 starts a record. An order of std::nullopt takes the big-endian path, so there 0xFF
// ends the log anywhere.
bool CArchiveFileReadStream::IsEndOfFile() {
  if (open_ != 1) return true;
  const int c = reader_.Peek();  // nothing is consumed
  if (c < 0) return true;
  if (c != kArchiveTerminatorByte) return false;
  if (GetRecordByteOrder() != coding::ByteOrder::kLittle) return true;
  // Little-endian: a record of a size 255 modulo 256, unless nothing follows.
  return reader_.Position() >= file_size_ - 1;
}

bool CArchiveFileReadStream::IsFileOpen() { return open_ == 1; }

int CArchiveFileReadStream::Read(char* buffer, int length) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (length < 0) return QEL_ERR_SHORT_TRANSFER;
  // Tested before the buffer, so a null buffer is accepted when nothing is to be read.
  if (length == 0) return QEL_OK;
  if (buffer == nullptr) return QEL_ERR_NULL_ARGUMENT;
  const auto n = static_cast<std::size_t>(length);
  return reader_.Read(buffer, n) == n ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

int CArchiveFileReadStream::Write(const char* /*buffer*/, int /*length*/) {
  return QEL_ERR_NOT_SUPPORTED;
}

int CArchiveFileReadStream::Close() {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  reader_.Close();  // nothing buffered to lose on a read-only file
  open_ = 0;
  return QEL_OK;
}

int CArchiveFileReadStream::Open(const char* path) {
  if (open_ == 1) return QEL_ERR_ALREADY_OPEN;
  if (path == nullptr) return QEL_ERR_OPEN_FAILED;
  // errno is read straight after the failure, before another call can change it.
  if (!reader_.Open(path)) return archive::OpenErrorCode(errno);
  struct stat st;
  // A directory opens for reading but has no bytes to read.
  if (::fstat(reader_.fd(), &st) != 0 || S_ISDIR(st.st_mode)) {
    reader_.Close();
    return QEL_ERR_OPEN_FAILED;
  }
  // Name, flag and size change only once the checks have passed, so a refused Open keeps the
  // earlier name and size. Close keeps them too, which lets GetEndPosition answer afterwards.
  SetFileName(path);
  open_ = 1;
  file_size_ = static_cast<long>(st.st_size);
  return QEL_OK;
}

void CArchiveFileReadStream::GetFileMapHandlePtr(int*& state) {
  if (state != nullptr) *state = 0;
}

int CArchiveFileReadStream::GetLastCharOfFile(char* /*last*/) { return QEL_ERR_NOT_SUPPORTED; }
