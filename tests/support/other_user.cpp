/*
 * Copies a program into a folder every user may enter, and tests file access by forking a child
 * that switches to the given user and answers through its exit status.
 */
#include "tests/support/other_user.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

ProgramCopy::ProgramCopy(const std::string& program) {
  const std::string name = program.substr(program.rfind('/') + 1);
  path_ = dir_.File(name);
  WriteFile(path_, ReadFile(program));
  EXPECT_EQ(chmod(path_.c_str(), 0755), 0) << path_;
  EXPECT_EQ(chmod(dir_.path().c_str(), 0755), 0) << dir_.path();
}

bool AccessibleAs(int uid, int gid, const std::string& path, int mode) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The group is changed first: once setuid has given up root, setgid would be refused.
    if (setgid(static_cast<gid_t>(gid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0) _exit(1);
    _exit(access(path.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
