/*
 * Holds one data file open at a time and renders short pieces of it as text. Open stores the
 * file's size beside the handle, and Preview checks ranges against that stored size. RangeOf needs
 * no open file, as it reads only the command record.
 */
#include "logview/input/command_data.h"

#include <sys/stat.h>

#include <vector>

#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"

namespace logview {

CommandData::~CommandData() { Open(""); }

bool CommandData::Open(const std::string& path) {
  // A path that failed before is tried again, because file_ is then null.
  if (file_ != nullptr && path == path_) return true;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  path_ = path;
  size_ = 0;
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  size_ = file_ != nullptr ? static_cast<long>(st.st_size) : 0;
  return file_ != nullptr;
}

bool CommandData::RangeOf(const char* blob, int blob_size, long* offset, long* length) {
  if (blob == nullptr || blob_size < cmd_str_1::kFixedSize) return false;
  const int kind = get_struct_type(static_cast<unsigned char>(blob[0]));
  if (kind != kBlobKindCmdStr1 && kind != kBlobKindCmdStr2 && kind != kBlobKindCmdStr3) {
    return false;
  }
  *offset = LoadBlobField(blob, cmd_str_1::data_offset);
  *length = LoadBlobField(blob, cmd_str_1::data_length);
  return true;
}

std::string CommandData::Preview(long offset, long length, int max) {
  // Subtracting avoids the overflow that offset + length could cause. With a size of 100 and
  // offset 90, length 10 passes and 11 is refused.
  if (file_ == nullptr || offset < 0 || length <= 0 || offset > size_ || length > size_ - offset) {
    return "";
  }
  // max must not be negative, as take becomes the buffer's size.
  const long take = length < max ? length : max;
  std::vector<char> bytes(static_cast<std::size_t>(take));
  if (std::fseek(file_, offset, SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return "";
  }
  std::string text;
  for (char c : bytes) text += (c >= 0x20 && c < 0x7F) ? c : '.';
  if (length > take) text += "...";
  return text;
}

}  // namespace logview
