/*
 * Recognises the files of an earlier run by their names alone, lists them and deletes them on
 * request. Find must come first, since it stores the directory and the names that Remove and
 * Describe work from. Remove leaves that list as it was, so the object goes on describing what was
 * found until the next Find.
 */
#include "loggen/leftover_files.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "loggen/multi_agent_run.h"
#include "loglib/multilog/log.h"

namespace loggen {
namespace {

constexpr std::size_t kShownNames = 4;

// `letter` followed by digits only, at least `min_digits` and at most
// `max_digits` of them.
bool IsNumbered(const std::string& name, char letter, std::size_t min_digits,
                std::size_t max_digits) {
  if (name.empty() || name[0] != letter) return false;
  const std::size_t digits = name.size() - 1;
  if (digits < min_digits || digits > max_digits) return false;
  // The cast matters because isdigit is undefined for negative values, which a plain char may
  // hold.
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

bool IsLeftoverName(const std::string& name, DirectoryKind kind) {
  // User files: u001 .. u999999 and d001 .. d999999; merge outputs: two digits.
  for (char letter : {'u', 'd'}) {
    if (IsNumbered(name, letter, 2, 6)) return true;
  }
  if (IsNumbered(name, 'c', 2, 2) || name == "logfiles.txt") return true;
  if (kind != DirectoryKind::kTest) return false;
  const std::string folder = kAgentLogFilesFolder;
  // The prefix is compared first, which also ensures that substr starts within the name; what
  // follows the folder must be 'u' and two digits.
  return name == kMainLogName || (name.compare(0, folder.size(), folder) == 0 &&
                                  IsNumbered(name.substr(folder.size()), 'u', 2, 2));
}

bool LeftoverFiles::Find(const std::string& directory, DirectoryKind kind, std::string* error) {
  directory_ = directory;
  names_.clear();
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return true;
    *error = "cannot read directory " + directory + ": " + std::strerror(errno);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsLeftoverName(name, kind)) names_.push_back(name);
  }
  ::closedir(dir);
  // readdir returns entries in no fixed order; sorting keeps messages and removal the same from
  // run to run.
  std::sort(names_.begin(), names_.end());
  return true;
}

bool LeftoverFiles::Remove(std::string* error) const {
  for (const std::string& name : names_) {
    const std::string path = directory_ + "/" + name;
    // A file that has gone since Find counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      *error = "cannot remove " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string LeftoverFiles::Describe() const {
  std::string text;
  for (std::size_t i = 0; i < names_.size() && i < kShownNames; ++i) {
    text += (i == 0 ? "" : ", ") + directory_ + "/" + names_[i];
  }
  // With six names, the first four are followed by ", ..." and the count still says 6.
  if (names_.size() > kShownNames) text += ", ...";
  return text + " (" + std::to_string(names_.size()) + " file" + (names_.size() == 1 ? "" : "s") +
         ")";
}

}  // namespace loggen
