// CommandNames: the command name of a BLOB as CBlobConvert::GetCommandNameOf
// gives it, found from the table once per code (CommandNameOfCode) rather
// than per event; only a user-defined command, whose name is in the BLOB,
// asks the converter each time.
#ifndef FIXLOG_LOGVIEW_STATS_COMMAND_NAMES_H_
#define FIXLOG_LOGVIEW_STATS_COMMAND_NAMES_H_

#include <memory>
#include <string>

class CBlobConvert;

namespace logview {

class CommandNames {
 public:
  CommandNames();
  ~CommandNames();
  CommandNames(const CommandNames&) = delete;
  CommandNames& operator=(const CommandNames&) = delete;

  // The name of the BLOB at `blob` (`size` bytes, its single-byte fields and
  // tail as written; the multi-byte fields are not read), or null when it
  // is no command. *code gets the BLOB's code when every BLOB of that code
  // (of that size or more) has this name, else -1. Valid until the next call.
  const std::string* NameOf(const char* blob, int size, int* code);

 private:
  struct Code {
    bool known = false;
    int min_size = -1;  // CommandNameOfCode's answer
    std::string name;
  };
  Code codes_[256];
  std::string tail_name_;                  // a user-defined command's
  std::unique_ptr<CBlobConvert> convert_;  // made for the first of them
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_STATS_COMMAND_NAMES_H_
