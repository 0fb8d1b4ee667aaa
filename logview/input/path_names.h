// The parts of a path as logview names the files it reads and writes, from
// the text alone (no file system access).
#ifndef FIXLOG_LOGVIEW_INPUT_PATH_NAMES_H_
#define FIXLOG_LOGVIEW_INPUT_PATH_NAMES_H_

#include <string>

namespace logview {

// The part after the last '/': "u01" of "test/agent01/u01".
inline std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The part before the last '/': "." without one, "/" for a file in the root.
inline std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_INPUT_PATH_NAMES_H_
