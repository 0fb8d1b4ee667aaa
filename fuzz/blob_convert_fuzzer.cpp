// Fuzz target: CBlobConvert on raw BLOB bytes of any size.
//
// The input is the BLOB, copied into a heap block of exactly its size so that
// AddressSanitizer reports any read past it. The converter's perfdata path
// holds a small data file for computer 0, so command records whose offset
// and length fall inside it fetch their data (entry 11); the same BLOB is
// also converted with the input's own bytes as the data file (computer 2,
// data of any content) and with no data file at all (computer 1). The only
// exception
// the conversion may raise is its documented runtime error; every entry it
// hands out is a terminated text or absent.
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "loglib/blob/blob_convert.h"
#include "loglib/blob/blob_records.h"

namespace {

constexpr char kUnknownRecordType[] = "CBlobConvert::NVPairsFromBlob() - Unknown record type";
constexpr std::size_t kMaxBlobSize = 32767;  // a BLOB size is a short

void Convert(CBlobConvert& converter, const char* blob, short size) {
  try {
    char** entries = converter.GetNameValue(blob, size);
    FUZZ_CHECK(entries != nullptr);
    for (int i = 0; i < kNameValueCount; ++i) {
      if (entries[i] != nullptr) static_cast<void>(std::strlen(entries[i]));
    }
    const int defined = converter.GetNumberDefined(blob, size);
    FUZZ_CHECK(defined >= 0 && defined <= kNameValueCounted);
  } catch (const std::runtime_error& error) {
    FUZZ_CHECK(std::strcmp(error.what(), kUnknownRecordType) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxBlobSize) return -1;  // not a BLOB; keep it out of the corpus
  // One converter for the process, as a log file keeps one: its data file
  // stays open from input to input.
  static CBlobConvert* converter = [] {
    auto* c = new CBlobConvert();
    c->SetPerfdata(fuzzing::FuzzScratch::Get().dir().c_str());
    c->SetComputerNumber(0);
    return c;
  }();
  const auto blob_size = static_cast<short>(size);
  std::unique_ptr<char[]> blob(new char[size]);
  if (size > 0) std::memcpy(blob.get(), data, size);

  converter->SetUserDataOffset(0);
  Convert(*converter, blob.get(), blob_size);
  // The same bytes announced shorter than they are, and a user data offset
  // that moves the fetched data.
  converter->SetUserDataOffset(61);
  if (size > 0) Convert(*converter, blob.get(), static_cast<short>(blob_size - 1));
  Convert(*converter, blob.get(), 0);
  Convert(*converter, nullptr, blob_size);

  // Fresh converters, as each opens its data file once: one whose data file
  // is the input itself, one without data file.
  const std::string data_file = fuzzing::FuzzScratch::Get().WriteFile("perfdata\\d02", data, size);
  for (int computer : {2, 1}) {
    CBlobConvert other;
    other.SetPerfdata(fuzzing::FuzzScratch::Get().dir().c_str());
    other.SetComputerNumber(computer);
    other.SetUserDataOffset(computer == 2 ? 0 : 7);
    Convert(other, blob.get(), blob_size);
    other.SetUserDataOffset(static_cast<unsigned long>(size / 2));
    Convert(other, blob.get(), blob_size);
  }
  fuzzing::FuzzScratch::Remove(data_file);

  converter->GetUserDataOffset(blob.get(), blob_size);
  converter->GetUserDataOffset(nullptr, blob_size);
  // The one-argument form trusts its caller for a whole user record.
  if (size >= static_cast<std::size_t>(user_str::kFixedSize) ||
      (size >= 1 && static_cast<unsigned char>(data[0]) != 43)) {
    const unsigned long sized = converter->GetUserDataOffset(blob.get(), blob_size);
    FUZZ_CHECK(converter->GetUserDataOffset(blob.get()) == sized);
  }
  return 0;
}
