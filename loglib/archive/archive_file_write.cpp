#include "loglib/archive/archive_file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "loglib/archive/archive_base_name.h"
#include "loglib/util/coding.h"

CArchiveFileWrite::~CArchiveFileWrite() {
  if (open_ == 1) Close();
}

bool CArchiveFileWrite::PrepareRead() {
  // Output followed by input needs a flush in between.
  if (last_transfer_ == Transfer::kWrite && std::fflush(stream_) != 0) return false;
  last_transfer_ = Transfer::kRead;
  return true;
}

bool CArchiveFileWrite::PrepareWrite() {
  // Input followed by output needs a positioning call in between.
  if (last_transfer_ == Transfer::kRead && std::fseek(stream_, 0, SEEK_CUR) != 0) return false;
  last_transfer_ = Transfer::kWrite;
  return true;
}

int CArchiveFileWrite::WriteBytes(const char* bytes, std::size_t n) {
  if (!PrepareWrite()) return QEL_ERR_SHORT_TRANSFER;
  return std::fwrite(bytes, 1, n, stream_) == n ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

int CArchiveFileWrite::ReadBytes(char* bytes, std::size_t n) {
  if (!PrepareRead()) return QEL_ERR_SHORT_TRANSFER;
  return std::fread(bytes, 1, n, stream_) == n ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

int CArchiveFileWrite::Seek(long offset, int whence) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (std::fseek(stream_, offset, whence) != 0) return QEL_ERR_SHORT_TRANSFER;
  last_transfer_ = Transfer::kNone;
  return QEL_OK;
}

int CArchiveFileWrite::SetFileName(const char* path) {
  if (path == nullptr) return QEL_ERR_NULL_ARGUMENT;
  archive::StoreBaseName(path, file_name_);
  return QEL_OK;
}

const char* CArchiveFileWrite::GetFileName() { return file_name_; }

char* CArchiveFileWrite::GetArchiveStartPointer() {
  return reinterpret_cast<char*>(static_cast<std::uintptr_t>(QEL_ERR_NOT_SUPPORTED));
}

long CArchiveFileWrite::GetArchiveFileSize() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::ByteSwapShort() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::ByteSwapLong() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::ReadLong(long* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kLongSize];
  const int result = ReadBytes(bytes, kLongSize);
  if (result == QEL_OK) *value = coding::DecodeLong(bytes);
  return result;
}

int CArchiveFileWrite::WriteLong(long* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kLongSize];
  coding::EncodeLong(bytes, *value);
  return WriteBytes(bytes, kLongSize);
}

int CArchiveFileWrite::ReadShort(short* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kShortSize];
  const int result = ReadBytes(bytes, kShortSize);
  if (result == QEL_OK) *value = coding::DecodeShort(bytes);
  return result;
}

int CArchiveFileWrite::WriteShort(short* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kShortSize];
  coding::EncodeShort(bytes, *value);
  return WriteBytes(bytes, kShortSize);
}

void CArchiveFileWrite::SetLogicalLogFileStartOffset(long /*offset*/) {}

long CArchiveFileWrite::GetLogicalLogFileStartOffset() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::ChangePositionFromBeginPos(long offset) { return Seek(offset, SEEK_SET); }

int CArchiveFileWrite::ChangePositionFromCurrentPos(long delta) { return Seek(delta, SEEK_CUR); }

int CArchiveFileWrite::SetCurrentPos(long position) { return Seek(position, SEEK_SET); }

long CArchiveFileWrite::GetEndPosition() {
  if (open_ != 1) return -1;
  const long here = std::ftell(stream_);
  if (here < 0 || std::fseek(stream_, 0, SEEK_END) != 0) return -1;
  last_transfer_ = Transfer::kNone;
  const long end = std::ftell(stream_);
  if (std::fseek(stream_, here, SEEK_SET) != 0) return -1;
  return end;
}

long CArchiveFileWrite::GetCurrentPosition() { return open_ == 1 ? std::ftell(stream_) : -1; }

long CArchiveFileWrite::GetCurrentOffset() { return open_ == 1 ? std::ftell(stream_) : -1; }

QEL_LOG_FILE_MODE CArchiveFileWrite::GetMode() { return QEL_LOG_FILE_WRITE; }

bool CArchiveFileWrite::IsEndOfFile() { return false; }

bool CArchiveFileWrite::IsFileOpen() { return open_ == 1; }

int CArchiveFileWrite::Read(char* /*buffer*/, int /*length*/) { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::Write(const char* buffer, int length) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (length == 0) return QEL_OK;
  if (length < 0) return QEL_ERR_SHORT_TRANSFER;
  if (buffer == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return WriteBytes(buffer, static_cast<std::size_t>(length));
}

int CArchiveFileWrite::Close() {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  const char terminator = static_cast<char>(kArchiveTerminatorByte);
  bool complete = WriteBytes(&terminator, 1) == QEL_OK;
  complete = std::fflush(stream_) == 0 && complete;
  complete = std::fclose(stream_) == 0 && complete;  // releases the stream in any case
  stream_ = nullptr;
  open_ = 0;
  last_transfer_ = Transfer::kNone;
  return complete ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

int CArchiveFileWrite::Open(const char* path) {
  if (open_ == 1) return QEL_ERR_ALREADY_OPEN;
  if (path == nullptr) return QEL_ERR_OPEN_FAILED;
  // No O_TRUNC: an existing file is overwritten from its start.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return errno == EACCES ? QEL_ERR_PERMISSION : QEL_ERR_OPEN_FAILED;
  std::FILE* stream = ::fdopen(fd, "w+b");  // fdopen does not truncate either
  if (stream == nullptr) {
    ::close(fd);
    return QEL_ERR_OPEN_FAILED;
  }
  stream_ = stream;
  last_transfer_ = Transfer::kNone;
  SetFileName(path);
  open_ = 1;
  return QEL_OK;
}

void CArchiveFileWrite::GetFileMapHandlePtr(int*& state) {
  if (state != nullptr) *state = 0;
}

int CArchiveFileWrite::GetLastCharOfFile(char* /*last*/) { return QEL_ERR_NOT_SUPPORTED; }
