// For tests that run a program as another user (a test running as root
// drops to a user who may not write every file): a copy of the program that
// user can reach, and a check of what that user may access. The build tree
// may lie below a folder only its owner can enter, and an emulator started
// as that user could then not open the program.
#ifndef FIXLOG_TESTS_SUPPORT_OTHER_USER_H_
#define FIXLOG_TESTS_SUPPORT_OTHER_USER_H_

#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

class ProgramCopy {
 public:
  // Copies `program` (mode 0755) into a fresh directory every user may
  // enter. Fails the test when it cannot.
  explicit ProgramCopy(const std::string& program);

  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// True when user `uid` of group `gid` may access `path` in `mode` (the flags
// of access(2)): asked by a child process that takes that identity.
bool AccessibleAs(int uid, int gid, const std::string& path, int mode);

}  // namespace testsupport

#endif  // FIXLOG_TESTS_SUPPORT_OTHER_USER_H_
