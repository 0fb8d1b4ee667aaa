// Test fixtures on the file system: a fresh directory per test, removed with
// everything in it when the fixture goes away, and whole-file helpers.
#ifndef FIXLOG_TESTS_SUPPORT_TEMP_DIR_H_
#define FIXLOG_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();  // creates a new directory below $TMPDIR (or /tmp)
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `bytes` to `path`, replacing it. Fails the test on error.
void WriteFile(const std::string& path, const std::string& bytes);
// Returns the whole content of `path`; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace testsupport

#endif  // FIXLOG_TESTS_SUPPORT_TEMP_DIR_H_
