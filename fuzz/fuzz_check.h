// FUZZ_CHECK: a property the harness holds the library to. A violation is a
// finding like a sanitizer report: it prints the failed condition and aborts,
// so that libFuzzer keeps the input as a crash.
//
// ExactBuffer: an output buffer of exactly the length handed to the library,
// on the heap, so that AddressSanitizer reports a write of one byte past it
// (a length of 0 gives a block no byte may be written to).
#ifndef FIXLOG_FUZZ_FUZZ_CHECK_H_
#define FIXLOG_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

namespace fuzzing {

class ExactBuffer {
 public:
  explicit ExactBuffer(int length)
      : length_(length < 0 ? 0 : length), bytes_(new char[static_cast<std::size_t>(length_)]) {
    if (length_ > 0) std::memset(bytes_.get(), 'x', static_cast<std::size_t>(length_));
  }
  char* data() const { return bytes_.get(); }
  int length() const { return length_; }
  // A zero byte within the buffer.
  bool IsTerminated() const {
    return std::memchr(bytes_.get(), '\0', static_cast<std::size_t>(length_)) != nullptr;
  }

 private:
  int length_;
  std::unique_ptr<char[]> bytes_;
};

}  // namespace fuzzing

#endif  // FIXLOG_FUZZ_FUZZ_CHECK_H_
