/*
 * Swaps stdout and stderr for open_memstream buffers, then copies those buffers into strings on
 * restore.
 */
#include "fuzz/captured_streams.h"

#include <cstdlib>

#include "fuzz/fuzz_check.h"

namespace fuzzing {

CapturedStreams::CapturedStreams() : saved_out_(stdout), saved_err_(stderr) {
  std::FILE* out = open_memstream(&out_, &out_size_);
  std::FILE* err = open_memstream(&err_, &err_size_);
  // Checked before the swap, so a failure still prints to the real stderr.
  FUZZ_CHECK(out != nullptr && err != nullptr);
  stdout = out;
  stderr = err;
}

CapturedStreams::~CapturedStreams() { Restore(); }

void CapturedStreams::Restore() {
  if (saved_out_ == nullptr) return;
  // Closing flushes each stream and finalizes its buffer pointer and size, which the assigns below
  // read.
  std::fclose(stdout);
  std::fclose(stderr);
  stdout = saved_out_;
  stderr = saved_err_;
  saved_out_ = nullptr;
  saved_err_ = nullptr;
  out_text_.assign(out_, out_size_);
  err_text_.assign(err_, err_size_);
  std::free(out_);
  std::free(err_);
  out_ = nullptr;
  err_ = nullptr;
}

}  // namespace fuzzing
