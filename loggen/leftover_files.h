// LeftoverFiles: what an earlier run left in a directory loggen is about to
// write into. In an agent working directory: user logs (u001, ...), user data
// files (d001, ...), the list file logfiles.txt, and the outputs of a merge
// (uNN, dNN, cNN). In the directory of a multi-agent test, besides: the main
// log and the agent logs placed beside it ("agentlogfiles\uNN").
//
// loggen writes only where none of them is, unless told to remove them first
// (--force): new user logs beside the index and agent log of old ones would
// read as a merge that went wrong.
#ifndef FIXLOG_LOGGEN_LEFTOVER_FILES_H_
#define FIXLOG_LOGGEN_LEFTOVER_FILES_H_

#include <string>
#include <vector>

namespace loggen {

enum class DirectoryKind {
  kAgent,  // an agent working directory
  kTest,   // the directory of a multi-agent test, holding the main log
};

// True when `name` is a file of a run of the given kind of directory.
bool IsLeftoverName(const std::string& name, DirectoryKind kind);

class LeftoverFiles {
 public:
  // Lists the leftovers in `directory` (none when it does not exist), in name
  // order. False with a message in *error when it cannot be read.
  bool Find(const std::string& directory, DirectoryKind kind, std::string* error);
  // Removes what Find listed. False with a message at the first that cannot
  // be removed.
  bool Remove(std::string* error) const;

  bool empty() const { return names_.empty(); }
  const std::vector<std::string>& names() const { return names_; }
  // The first few paths, for a message: "dir/c01, dir/d001, ... (12 files)".
  std::string Describe() const;

 private:
  std::string directory_;
  std::vector<std::string> names_;
};

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_LEFTOVER_FILES_H_
