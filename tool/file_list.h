// FileList: the names of the list file "logfiles.txt", read in order.
//
// The list file is plain text: names, each beginning with its type letter
// ('u' user log, 'd' user data file), separated by white space, in practice
// one per line. Any character other than 'u' or 'd' between names is
// skipped, so a 'u' or 'd' met there always starts a name; the rest of the
// name is one white-space-delimited word, which may follow on the next line.
// A name is at most kMaxNameLength characters long, type letter included.
// The first name of the other type ends the names of the requested type: it
// stays unread, so every later request ends at it too.
//
// The whole text is read by Load, so that the names can be known before any
// output exists. Only a regular file is read (opened without blocking, so a
// FIFO never stalls the run), and none over kMaxListSize bytes, far more
// than any real list: a link to /dev/zero or a runaway file is refused
// instead of read without end; a read error is kept and met where the text read ends, as
// a reader going through the file would meet it. FileList writes no message:
// the caller reports what Next finds.
#ifndef FIXLOG_TOOL_FILE_LIST_H_
#define FIXLOG_TOOL_FILE_LIST_H_

#include <cstddef>
#include <string>

class FileList {
 public:
  static constexpr std::size_t kMaxNameLength = 7;
  static constexpr std::size_t kMaxListSize = std::size_t{64} << 20;

  enum class Loaded {
    kRead,        // the text was read (a read error is kept, see above)
    kMissing,     // the file cannot be opened
    kNotRegular,  // a FIFO, a device, a directory: not read
    kTooLarge,    // over kMaxListSize bytes: not read
  };

  enum class Step {
    kName,       // *name is the next name of the type asked for
    kTooLong,    // a longer name, skipped whole; *name holds its first 7 characters
    kOtherType,  // a name of the other type: the names of this type have ended
    kEnd,        // end of the text; every later call ends here too
    kNoWord,     // end of the text right after a type letter
    kReadError,  // the file could not be read to its end
  };

  // Reads the whole file at `path`.
  Loaded Load(const char* path);
  // The text of a list, as if read from a file (`read_error`: its reading
  // failed after these bytes).
  void SetText(std::string text, bool read_error);

  Step Next(int type, std::string* name);
  // Whether Next has met the end of the text.
  bool ended() const { return ended_; }

 private:
  int Get();  // the next character as unsigned char, or -1 at the end
  // The end of the text: a read error when the reading failed there.
  bool AtReadError() const { return read_error_ && at_ >= text_.size(); }

  std::string text_;
  std::size_t at_ = 0;
  bool read_error_ = false;
  bool ended_ = false;
};

#endif  // FIXLOG_TOOL_FILE_LIST_H_
