// ProblemList: what `verify` found, each problem with its file, the byte
// offset it concerns (from the file's physical start) and its reason.
#ifndef FIXLOG_LOGVIEW_PROBLEM_LIST_H_
#define FIXLOG_LOGVIEW_PROBLEM_LIST_H_

#include <string>
#include <vector>

namespace logview {

struct Problem {
  std::string file;
  long offset = 0;
  std::string reason;
};

// Keeps the first kKept problems in full and counts the rest, so that a
// file damaged everywhere cannot exhaust memory.
class ProblemList {
 public:
  static constexpr std::size_t kKept = 10000;

  void Add(const std::string& file, long offset, std::string reason) {
    ++count_;
    if (problems_.size() < kKept) problems_.push_back({file, offset, std::move(reason)});
  }
  // Adds every problem of `other` after these, as if each were added here.
  void Append(const ProblemList& other) {
    for (const Problem& p : other.problems_) Add(p.file, p.offset, p.reason);
    count_ += other.count_ - static_cast<long>(other.problems_.size());
  }
  const std::vector<Problem>& problems() const { return problems_; }
  bool empty() const { return count_ == 0; }
  // Every problem found, the ones not kept included.
  long count() const { return count_; }

 private:
  std::vector<Problem> problems_;
  long count_ = 0;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_PROBLEM_LIST_H_
