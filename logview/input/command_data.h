// CommandData: the bytes of a command's data in a data file, for the short
// preview `tree` shows. A command record (kinds 1 to 3) names its data by
// data_offset and data_length, counted from its user's first data byte; in
// an agent data file that user begins at the data offset of its user start
// record, in the user's own data file at 0.
//
// Reads are bounded by the file's size; nothing is read for a range that
// does not lie inside the file.
#ifndef FIXLOG_LOGVIEW_COMMAND_DATA_H_
#define FIXLOG_LOGVIEW_COMMAND_DATA_H_

#include <cstdio>
#include <string>

namespace logview {

class CommandData {
 public:
  CommandData() = default;
  ~CommandData();
  CommandData(const CommandData&) = delete;
  CommandData& operator=(const CommandData&) = delete;

  // Opens `path` (closing the file open before, unless it is the same);
  // false when it cannot be read. An empty path closes.
  bool Open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  long size() const { return size_; }

  // The command record's data range: false for a BLOB that is no command
  // record (or too short to hold one).
  static bool RangeOf(const char* blob, int blob_size, long* offset, long* length);

  // Up to `max` bytes at `offset` as printable text (other bytes as '.'),
  // with "..." when the range is longer; "" when the range does not lie
  // inside the file.
  std::string Preview(long offset, long length, int max);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  long size_ = 0;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_COMMAND_DATA_H_
