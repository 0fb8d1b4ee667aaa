#include "tool/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

FileList::Loaded FileList::Load(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Loaded::kMissing;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return Loaded::kNotRegular;
  }
  if (static_cast<unsigned long long>(status.st_size) > kMaxListSize) {
    ::close(fd);
    return Loaded::kTooLarge;
  }
  // The file may grow while it is read: no more than the limit is taken.
  std::string text;
  char buffer[8192];
  bool read_error = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error = true;
    if (n <= 0) break;
    if (text.size() + static_cast<std::size_t>(n) > kMaxListSize) {
      ::close(fd);
      return Loaded::kTooLarge;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  SetText(std::move(text), read_error);
  return Loaded::kRead;
}

void FileList::SetText(std::string text, bool read_error) {
  text_ = std::move(text);
  at_ = 0;
  read_error_ = read_error;
  ended_ = false;
}

int FileList::Get() {
  if (at_ >= text_.size()) return -1;
  return static_cast<unsigned char>(text_[at_++]);
}

FileList::Step FileList::Next(int type, std::string* name) {
  name->clear();
  if (ended_) return Step::kEnd;
  int letter;
  do {
    letter = Get();
  } while (letter != -1 && letter != 'u' && letter != 'd');
  if (letter == -1) {
    if (AtReadError()) return Step::kReadError;
    ended_ = true;
    return Step::kEnd;
  }
  if (letter != type) {
    --at_;  // left for the next call, which ends here again
    return Step::kOtherType;
  }

  // The word: leading white space skipped, then up to the next white space.
  // Like a formatted read into a C string, a zero byte is stored like any
  // other character and ends the name.
  int c;
  do {
    c = Get();
  } while (c != -1 && std::isspace(c));
  if (c == -1) return AtReadError() ? Step::kReadError : Step::kNoWord;
  char word[kMaxNameLength + 1] = {static_cast<char>(letter)};
  std::size_t length = 1;
  while (c != -1 && !std::isspace(c) && length < kMaxNameLength) {
    word[length++] = static_cast<char>(c);
    c = Get();
  }
  if (c == -1 && AtReadError()) return Step::kReadError;
  const bool too_long = c != -1 && !std::isspace(c);
  if (too_long) {
    while ((c = Get()) != -1 && !std::isspace(c)) {
    }
    if (c == -1 && AtReadError()) return Step::kReadError;
  }
  name->assign(word, strnlen(word, length));
  return too_long ? Step::kTooLong : Step::kName;
}
