// Fuzz target: byte_swap_blob, the merge tool's BLOB byte-order conversion,
// on raw bytes of any size, announced with their own size and shorter.
//
// The BLOB lies in a heap block of exactly the input's size. A code without
// structure kind is fatal by design (the tool prints "Unknown record type"
// and exits): that exit is caught (fatal_exit's handler throws), and the
// conversion is held to printing the message with the code and changing
// nothing before it exits. Beyond the sanitizers the conversion is held to:
//   - it changes no byte at or past the announced size;
//   - converting twice gives back the original bytes;
//   - it refuses (207) exactly the BLOBs shorter than their kind's fixed part.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/captured_streams.h"
#include "fuzz/fatal_exit_catcher.h"
#include "fuzz/fuzz_check.h"
#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"
#include "loglib/util/result_codes.h"
#include "tool/mergelogs.h"

namespace {

void SwapTwice(const uint8_t* data, std::size_t size, int announced) {
  std::unique_ptr<char[]> blob(new char[size]);
  std::memcpy(blob.get(), data, size);
  const BlobLayout* layout = BlobLayoutOfKind(get_struct_type(data[0]));
  const int rc = byte_swap_blob(blob.get(), announced);
  if (announced <= 0) {
    FUZZ_CHECK(rc == QEL_OK && std::memcmp(blob.get(), data, size) == 0);
    return;
  }
  FUZZ_CHECK(rc == (announced < layout->fixed_size ? QEL_ERR_DAMAGED_RECORD : QEL_OK));
  const std::size_t untouched_from = static_cast<std::size_t>(announced);
  FUZZ_CHECK(
      std::memcmp(blob.get() + untouched_from, data + untouched_from, size - untouched_from) == 0);
  // The text tail and the head bytes are never converted.
  if (rc == QEL_OK) {
    const auto fixed = static_cast<std::size_t>(layout->fixed_size);
    FUZZ_CHECK(std::memcmp(blob.get() + fixed, data + fixed, size - fixed) == 0);
    FUZZ_CHECK(std::memcmp(blob.get(), data, 2) == 0);
  }
  FUZZ_CHECK(byte_swap_blob(blob.get(), announced) == rc);
  FUZZ_CHECK(std::memcmp(blob.get(), data, size) == 0);
}

// A code without structure kind: the message, the exit, no byte changed.
// An empty announced size is no BLOB and is left alone.
void UnknownCodeIsFatal(const uint8_t* data, std::size_t size, int announced) {
  std::unique_ptr<char[]> blob(new char[size]);
  std::memcpy(blob.get(), data, size);
  bool fatal = false;
  fuzzing::CapturedStreams streams;
  try {
    FUZZ_CHECK(byte_swap_blob(blob.get(), announced) == QEL_OK);
  } catch (const fuzzing::FatalExit& exit) {
    fatal = exit.status == 1;
  }
  streams.Restore();
  FUZZ_CHECK(fatal == (announced > 0));
  if (fatal) {
    const std::string expected = std::string("Unknown record type ") + static_cast<char>(data[0]) +
                                 "(" + std::to_string(data[0]) + ")\n";
    FUZZ_CHECK(streams.out() == expected);
  }
  FUZZ_CHECK(std::memcmp(blob.get(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzzing::CatchFatalExits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 32767) return -1;
  const int whole = static_cast<int>(size);
  if (get_struct_type(data[0]) == 0) {
    UnknownCodeIsFatal(data, size, whole);
    UnknownCodeIsFatal(data, size, 1);
    UnknownCodeIsFatal(data, size, 0);
    return 0;
  }
  SwapTwice(data, size, whole);
  SwapTwice(data, size, whole - 1);
  SwapTwice(data, size, whole / 2);
  SwapTwice(data, size, 0);
  // A null BLOB (an event without BLOB) is ignored.
  FUZZ_CHECK(byte_swap_blob(nullptr, whole) == QEL_OK);
  FUZZ_CHECK(byte_swap_2(byte_swap_2(static_cast<uint16_t>(size))) == static_cast<uint16_t>(size));
  return 0;
}
