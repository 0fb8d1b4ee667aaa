// Fixed-width integer coding: the one place that shifts bytes.
//
// Log records hold shorts (16 bits) and longs (32 bits, signed) most
// significant byte first as written, on every host; a log converted by the
// merge on a big-endian host holds them least significant byte first. The
// readers decode each log in its own order (ByteOrder, found from the log's
// start record). BLOB contents stay in the host's own order and are reached
// through the Host* accessors, which never assume alignment (a BLOB can start
// at any address).
//
// `long` in the library's signatures is at least 32 bits; on disk it is
// always exactly 32 bits: decoding sign-extends, encoding keeps the low bits.
#ifndef FIXLOG_LOGLIB_UTIL_CODING_H_
#define FIXLOG_LOGLIB_UTIL_CODING_H_

#include <cstdint>
#include <cstring>

namespace coding {

// --- Big-endian (record) order -------------------------------------------

inline void EncodeBig16(char* dst, uint16_t value) {
  dst[0] = static_cast<char>(value >> 8);
  dst[1] = static_cast<char>(value);
}

inline void EncodeBig32(char* dst, uint32_t value) {
  dst[0] = static_cast<char>(value >> 24);
  dst[1] = static_cast<char>(value >> 16);
  dst[2] = static_cast<char>(value >> 8);
  dst[3] = static_cast<char>(value);
}

inline uint16_t DecodeBig16(const char* src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t DecodeBig32(const char* src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline uint64_t DecodeBig64(const char* src) {
  return (static_cast<uint64_t>(DecodeBig32(src)) << 32) | DecodeBig32(src + 4);
}

// --- Little-endian order ---------------------------------------------------

inline void EncodeLittle64(char* dst, uint64_t value) {
  for (int i = 0; i < 8; ++i) dst[i] = static_cast<char>(value >> (8 * i));
}

inline uint16_t DecodeLittle16(const char* src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint16_t>((p[1] << 8) | p[0]);
}

inline uint32_t DecodeLittle32(const char* src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[1]) << 8) | static_cast<uint32_t>(p[0]);
}

// --- Either order, chosen per log ------------------------------------------

// The byte order of the shorts and longs of a log's records.
enum class ByteOrder : int {
  kBig = 0,     // most significant byte first: the writer's order
  kLittle = 1,  // least significant byte first: a log converted by the merge
};

inline ByteOrder OtherByteOrder(ByteOrder order) {
  return order == ByteOrder::kBig ? ByteOrder::kLittle : ByteOrder::kBig;
}

inline uint16_t Decode16(const char* src, ByteOrder order) {
  return order == ByteOrder::kLittle ? DecodeLittle16(src) : DecodeBig16(src);
}

inline uint32_t Decode32(const char* src, ByteOrder order) {
  return order == ByteOrder::kLittle ? DecodeLittle32(src) : DecodeBig32(src);
}

// --- Host order (BLOB fields) ----------------------------------------------

inline uint16_t LoadHost16(const char* src) {
  uint16_t value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

inline uint32_t LoadHost32(const char* src) {
  uint32_t value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

inline void StoreHost16(char* dst, uint16_t value) { std::memcpy(dst, &value, sizeof value); }

inline void StoreHost32(char* dst, uint32_t value) { std::memcpy(dst, &value, sizeof value); }

// --- Byte reversal -----------------------------------------------------------

inline uint16_t ReverseBytes16(uint16_t value) {
  return static_cast<uint16_t>((value << 8) | (value >> 8));
}

inline uint32_t ReverseBytes32(uint32_t value) {
  return (value << 24) | ((value << 8) & 0x00FF0000u) | ((value >> 8) & 0x0000FF00u) |
         (value >> 24);
}

// Reverses the 2 or 4 bytes at `p` in place (any alignment).
inline void ReverseInPlace16(char* p) { StoreHost16(p, ReverseBytes16(LoadHost16(p))); }

inline void ReverseInPlace32(char* p) { StoreHost32(p, ReverseBytes32(LoadHost32(p))); }

// --- Sign handling -----------------------------------------------------------

// The on-disk short / long as the library's signed types.
inline short ToShort(uint16_t bits) { return static_cast<short>(static_cast<int16_t>(bits)); }
inline long ToLong(uint32_t bits) { return static_cast<long>(static_cast<int32_t>(bits)); }

// The low 16 / 32 bits of a library value, as stored on disk.
inline uint16_t ShortBits(long value) { return static_cast<uint16_t>(value); }
inline uint32_t LongBits(long value) { return static_cast<uint32_t>(value); }

// Convenience: decode a record short / long (big-endian, sign-extended).
inline short DecodeShort(const char* src) { return ToShort(DecodeBig16(src)); }
inline long DecodeLong(const char* src) { return ToLong(DecodeBig32(src)); }
inline void EncodeShort(char* dst, long value) { EncodeBig16(dst, ShortBits(value)); }
inline void EncodeLong(char* dst, long value) { EncodeBig32(dst, LongBits(value)); }

// A record short / long in the given order, sign-extended.
inline short DecodeShort(const char* src, ByteOrder order) { return ToShort(Decode16(src, order)); }
inline long DecodeLong(const char* src, ByteOrder order) { return ToLong(Decode32(src, order)); }

inline bool HostIsBigEndian() {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

}  // namespace coding

#endif  // FIXLOG_LOGLIB_UTIL_CODING_H_
