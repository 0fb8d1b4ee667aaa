// The tests' own encoder of protocol records, independent of the library's
// layout constants and accessors: offsets are written out here as numbers
// and fields are stored in host order with memcpy.
#ifndef FIXLOG_TESTS_BLOB_BLOB_RECORD_ENCODER_H_
#define FIXLOG_TESTS_BLOB_BLOB_RECORD_ENCODER_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace blobtest {

// Fixed-part sizes of the six kinds: command 1, 2, 3, user, environment, script.
constexpr int kFixed1 = 24, kFixed2 = 28, kFixed3 = 40, kFixedUser = 32, kFixedEnv = 8,
              kFixedScript = 12;

class Record {
 public:
  Record(unsigned char code, int fixed_size) : bytes_(static_cast<size_t>(fixed_size), '\0') {
    bytes_[0] = static_cast<char>(code);
  }
  Record& U8(int offset, unsigned value) {
    bytes_[static_cast<size_t>(offset)] = static_cast<char>(value & 0xFF);
    return *this;
  }
  Record& U16(int offset, uint16_t value) { return Put(offset, &value, 2); }
  Record& I16(int offset, int16_t value) { return Put(offset, &value, 2); }
  Record& I32(int offset, int32_t value) { return Put(offset, &value, 4); }
  Record& Tail(const std::string& tail) {
    bytes_ += tail;
    return *this;
  }
  // Overrides the length byte that Bytes() otherwise sets to the record's size.
  Record& Length(int length) {
    length_ = length;
    return *this;
  }
  std::string Bytes() const {
    std::string out = bytes_;
    out[1] = static_cast<char>((length_ >= 0 ? length_ : static_cast<int>(out.size())) & 0xFF);
    return out;
  }

 private:
  Record& Put(int offset, const void* value, size_t width) {
    std::memcpy(&bytes_[static_cast<size_t>(offset)], value, width);
    return *this;
  }
  std::string bytes_;
  int length_ = -1;
};

// A command record of `kind` (1..3): protocol at 3, value_a 4, value_b 8,
// value_c 10, data_offset 12, data_length 16, value_d 20, value_e 24,
// value_f 28, value_g 32, value_h 36.
inline Record Command(unsigned char code, int kind, unsigned protocol = 0) {
  Record r(code, kind == 1 ? kFixed1 : kind == 2 ? kFixed2 : kFixed3);
  r.U8(3, protocol);
  return r;
}

// Exactly `bytes` in a heap block of their size, so that AddressSanitizer
// reports any read past them.
class ExactBuffer {
 public:
  // The first `size` (at most bytes.size()) of `bytes`.
  ExactBuffer(const std::string& bytes, size_t size) : size_(size), data_(new char[size]) {
    std::memcpy(data_.get(), bytes.data(), size);
  }
  explicit ExactBuffer(const std::string& bytes) : ExactBuffer(bytes, bytes.size()) {}
  char* data() const { return data_.get(); }
  short size() const { return static_cast<short>(size_); }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

}  // namespace blobtest

#endif  // FIXLOG_TESTS_BLOB_BLOB_RECORD_ENCODER_H_
