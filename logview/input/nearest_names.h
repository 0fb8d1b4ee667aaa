// The names nearest to a name that was not found, for messages such as
// "no user log user001; nearest: u001, u002, u003".
#ifndef FIXLOG_LOGVIEW_NEAREST_NAMES_H_
#define FIXLOG_LOGVIEW_NEAREST_NAMES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace logview {

// Levenshtein distance (insertions, deletions, substitutions of one
// character), letter case ignored.
std::size_t EditDistance(const std::string& a, const std::string& b);

// At most `count` of `names`, nearest to `name` first (ties in the order of
// `names`); names with no character in common with `name` are left out.
std::vector<std::string> NearestNames(const std::string& name,
                                      const std::vector<std::string>& names, std::size_t count = 3);

// "; nearest: a, b, c", or "" when there is none.
std::string NearestNote(const std::string& name, const std::vector<std::string>& names);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_NEAREST_NAMES_H_
