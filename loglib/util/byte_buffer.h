// ByteBuffer: a run of bytes whose storage is kept when it is emptied, so
// that a value set again and again (an event's texts, an encoded record)
// allocates only while it grows.
//
// Growth never throws: a failed allocation is returned as false and leaves
// the bytes held unchanged. Pointers into the buffer stay valid until the
// next call that grows it or releases it.
#ifndef FIXLOG_LOGLIB_UTIL_BYTE_BUFFER_H_
#define FIXLOG_LOGLIB_UTIL_BYTE_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  // Makes room for at least `capacity` bytes, keeping those held.
  bool Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    std::size_t grown = capacity_ < 64 ? 64 : capacity_;
    while (grown < capacity)
      grown = grown > (static_cast<std::size_t>(-1) >> 1) ? capacity : grown * 2;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[grown]);
    if (bytes == nullptr) return false;
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = grown;
    return true;
  }

  // Holds `size` bytes, their contents undefined beyond those held before.
  bool Resize(std::size_t size) {
    if (!Reserve(size)) return false;
    size_ = size;
    return true;
  }

  // Appends n bytes (none read when n is 0).
  bool Append(const char* bytes, std::size_t n) {
    if (n > static_cast<std::size_t>(-1) - size_ || !Reserve(size_ + n)) return false;
    if (n > 0) std::memcpy(bytes_.get() + size_, bytes, n);
    size_ += n;
    return true;
  }

  // Holds nothing; the storage stays.
  void Clear() { size_ = 0; }

  // Holds nothing and gives the storage back.
  void Release() {
    bytes_.reset();
    size_ = 0;
    capacity_ = 0;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

#endif  // FIXLOG_LOGLIB_UTIL_BYTE_BUFFER_H_
