// Fuzz target: the decoders of the sequential BLOB reader on raw BLOB bytes.
//
// The input is the current BLOB, in a heap block of exactly its size so that
// AddressSanitizer reports any read past it; its first byte is the current
// code. process_blob runs first, then each of the six decoders on its own
// (so that every decoder also meets records of the other kinds), and then
// read_data and read_string over ranges around the BLOB's edges. Held:
//   - results are 0, 207 (refused) or, for process_blob, 255;
//   - a result other than 0 leaves every decoded record and text as it was;
//   - every text is terminated; a replaced one is no longer than the BLOB;
//   - read_data / read_string accept exactly the ranges inside the BLOB.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "logread/blob_decoders.h"
#include "tests/logread/logread_test_util.h"

namespace {

using logreadtest::ReaderSnapshot;

constexpr std::size_t kMaxBlobSize = 32767;  // a BLOB size is a short

// Every text is terminated; one that the decoder replaced came from the BLOB.
void CheckTexts(const ReaderSnapshot& before, std::size_t size) {
  const char* const now[] = {rec_cmd.text_1, rec_cmd.text_2, puser_name, pdev_name, pscript_name};
  const char* const then[] = {before.text_1, before.text_2, before.names[0], before.names[1],
                              before.names[2]};
  for (int i = 0; i < 5; ++i) {
    if (now[i] == nullptr) continue;
    const std::size_t length = std::strlen(now[i]);
    if (now[i] != then[i]) FUZZ_CHECK(length <= size);
  }
}

// One decoder; `may_be_unknown` for process_blob.
void Run(unsigned short (*decoder)(), bool may_be_unknown, std::size_t size) {
  const ReaderSnapshot before = ReaderSnapshot::Take();
  const unsigned short result = decoder();
  FUZZ_CHECK(result == 0 || result == 207 || (may_be_unknown && result == 255));
  if (result != 0) FUZZ_CHECK(ReaderSnapshot::Take() == before);
  CheckTexts(before, size);
}

void CheckRange(long offset, long length, std::size_t size) {
  const bool inside = offset >= 0 && length >= 0 && offset + length <= static_cast<long>(size);
  const int o = static_cast<int>(offset);
  const int n = static_cast<int>(length);
  std::unique_ptr<char[]> destination(new char[length > 0 && inside ? length : 1]);
  FUZZ_CHECK((read_data(destination.get(), o, n) == 0) == inside);
  char* text = nullptr;
  FUZZ_CHECK((read_string(n, &text, o) == 0) == inside);
  if (inside) FUZZ_CHECK(text != nullptr && std::strlen(text) <= static_cast<std::size_t>(n));
  std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxBlobSize) return -1;  // not a BLOB; keep it out of the corpus
  std::unique_ptr<char[]> blob(new char[size]);
  if (size > 0) std::memcpy(blob.get(), data, size);
  pcur_blob = blob.get();
  cur_blob_size = static_cast<short>(size);
  cur_code = size > 0 ? data[0] : 0;

  Run(process_blob, true, size);
  for (auto* decoder : {read_cmd_str_1, read_cmd_str_2, read_cmd_str_3, read_user_str, read_env_str,
                        read_script_str}) {
    Run(decoder, false, size);
  }

  const long s = static_cast<long>(size);
  const long byte1 = size > 1 ? data[1] : 0;
  const long byte2 = size > 2 ? data[2] : 0;
  const long ranges[][2] = {
      {0, s},  {s, 0},         {s - 1, 1},          {s, 1},  {0, s + 1},
      {-1, 1}, {byte1, byte2}, {byte2 - 40, byte1}, {1, -1}, {byte1, s - byte1}};
  for (const auto& range : ranges) CheckRange(range[0], range[1], size);

  pcur_blob = nullptr;
  cur_blob_size = 0;
  return 0;
}
