// ByteView: read-only access to the bytes of a file (a mapping) with every
// access bounds-checked, and the record shorts and longs decoded in one of
// the two byte orders. `verify` reads records through it so that any bytes,
// however damaged, are read safely.
#ifndef FIXLOG_LOGVIEW_BYTE_VIEW_H_
#define FIXLOG_LOGVIEW_BYTE_VIEW_H_

#include <string>

#include "loglib/util/coding.h"

namespace logview {

class ByteView {
 public:
  ByteView() = default;
  ByteView(const char* data, long size) : data_(data), size_(data == nullptr ? 0 : size) {}

  long size() const { return size_; }
  // Whether the n bytes at offset lie inside the view.
  bool Holds(long offset, long n) const {
    return offset >= 0 && n >= 0 && offset <= size_ && n <= size_ - offset;
  }
  // The byte at offset; the caller checked Holds(offset, 1).
  unsigned char Byte(long offset) const { return static_cast<unsigned char>(data_[offset]); }
  const char* At(long offset) const { return data_ + offset; }

  // A short / long in the record order, sign-extended; the caller checked
  // Holds(offset, 2 / 4).
  long Short(long offset, coding::ByteOrder order) const {
    return coding::ToShort(order == coding::ByteOrder::kBig
                               ? coding::DecodeBig16(data_ + offset)
                               : coding::DecodeLittle16(data_ + offset));
  }
  long Long(long offset, coding::ByteOrder order) const {
    return coding::ToLong(order == coding::ByteOrder::kBig
                              ? coding::DecodeBig32(data_ + offset)
                              : coding::DecodeLittle32(data_ + offset));
  }

 private:
  const char* data_ = nullptr;
  long size_ = 0;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_BYTE_VIEW_H_
