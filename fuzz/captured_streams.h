// CapturedStreams: standard output and error in memory while the object
// lives (or until Restore), for harnesses whose code under test prints.
//
// The C library's `stdout` and `stderr` are pointed at memory streams and
// put back afterwards. libFuzzer and the sanitizers keep writing where they
// did (libFuzzer took its stream at start-up, the sanitizers write to
// descriptor 2), so a finding is reported as usual; a FUZZ_CHECK made while
// the streams are captured is not shown, so checks come after Restore.
#ifndef FIXLOG_FUZZ_CAPTURED_STREAMS_H_
#define FIXLOG_FUZZ_CAPTURED_STREAMS_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace fuzzing {

class CapturedStreams {
 public:
  CapturedStreams();
  ~CapturedStreams();
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;

  // Puts the streams back and keeps what was written; later calls do nothing.
  void Restore();
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

 private:
  std::FILE* saved_out_;
  std::FILE* saved_err_;
  char* out_ = nullptr;
  char* err_ = nullptr;
  std::size_t out_size_ = 0;
  std::size_t err_size_ = 0;
  std::string out_text_;
  std::string err_text_;
};

}  // namespace fuzzing

#endif  // FIXLOG_FUZZ_CAPTURED_STREAMS_H_
