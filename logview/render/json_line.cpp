#include "logview/render/json_line.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace logview {

void JsonLine::Grow(std::size_t n) {
  std::size_t capacity = capacity_ < 4096 ? 4096 : 2 * capacity_;
  while (capacity - size_ < n) capacity *= 2;
  if (own_capacity_ < capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ > 0) std::memcpy(bigger.get(), data_, size_);
    own_ = std::move(bigger);
    own_capacity_ = capacity;
  } else if (size_ > 0) {
    std::memcpy(own_.get(), data_, size_);  // another's storage: own_ is larger
  }
  data_ = own_.get();
  capacity_ = own_capacity_;
}

void JsonLine::UseStorage(char* bytes, std::size_t capacity) {
  if (size_ > 0 && bytes != data_) std::memmove(bytes, data_, size_);
  data_ = bytes;
  capacity_ = capacity;
}

void JsonLine::UseOwnStorage() {
  if (data_ == own_.get()) return;
  if (own_capacity_ < size_) {
    capacity_ = 0;
    Grow(size_);
    return;
  }
  if (size_ > 0) std::memcpy(own_.get(), data_, size_);
  data_ = own_.get();
  capacity_ = own_capacity_;
}

void JsonLine::Open(char c) {
  if (!after_key_) Separate();
  after_key_ = false;
  Reserve(1);
  Put(c);
  first_ = true;
}

void JsonLine::Close(char c) {
  Reserve(1);
  Put(c);
  first_ = false;
}

namespace {

// Digits of the largest magnitude of a long.
constexpr std::size_t kMaxDigits = 20;

// The decimal digits of `value` ending at `end`, four at a time from the
// right (each group's two pairs apart from the next group's division);
// returns where they begin.
char* DigitsBefore(char* end, unsigned long value) {
  while (value >= 10000) {
    const unsigned long rest = value / 10000;
    const unsigned group = static_cast<unsigned>(value - rest * 10000);
    end -= 4;
    std::memcpy(end, kDigitPairs.text + 2 * (group / 100), 2);
    std::memcpy(end + 2, kDigitPairs.text + 2 * (group % 100), 2);
    value = rest;
  }
  if (value >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs.text + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs.text + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

}  // namespace

void JsonLine::Number(long value) {
  if (!after_key_) Separate();
  after_key_ = false;
  Reserve(24);
  char* at = data_ + size_;
  if (value >= 0 && value < 100) {
    if (value < 10) {
      *at = static_cast<char>('0' + value);
      ++size_;
    } else {
      std::memcpy(at, kDigitPairs.text + 2 * value, 2);
      size_ += 2;
    }
    return;
  }
  if (value >= 100 && value < 10000) {
    // Three or four digits: the pairs of value / 100 and value % 100.
    const unsigned high = static_cast<unsigned>(value) / 100;
    const unsigned low = static_cast<unsigned>(value) - high * 100;
    if (high < 10) {
      *at++ = static_cast<char>('0' + high);
    } else {
      std::memcpy(at, kDigitPairs.text + 2 * high, 2);
      at += 2;
    }
    std::memcpy(at, kDigitPairs.text + 2 * low, 2);
    size_ = static_cast<std::size_t>(at + 2 - data_);
    return;
  }
  // The same text as std::to_chars: a '-' and the magnitude's digits.
  unsigned long magnitude = static_cast<unsigned long>(value);
  if (value < 0) {
    *at++ = '-';
    magnitude = 0 - magnitude;
  }
  // At most 20 digits, made at the middle of `digits` and copied as 20
  // bytes (a fixed-size copy, no call; the bytes past the digits are
  // copied unread); only the first n count.
  char digits[kMaxDigits * 2];
  char* end = digits + kMaxDigits;
  const char* begin = DigitsBefore(end, magnitude);
  const std::size_t n = static_cast<std::size_t>(end - begin);
  std::memcpy(at, begin, kMaxDigits);
  size_ = static_cast<std::size_t>(at + n - data_);
}

const char* NumberText::Text(long value, std::size_t* length) {
  if (value >= 100 && value / 100 == hundreds_) {
    std::memcpy(text_ + length_ - 2, kDigitPairs.text + 2 * (value % 100), 2);
  } else {
    char digits[24];
    char* end = digits + sizeof digits;
    const unsigned long magnitude =
        value < 0 ? 0 - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    char* begin = DigitsBefore(end, magnitude);
    if (value < 0) *--begin = '-';
    length_ = static_cast<std::size_t>(end - begin);
    std::memcpy(text_, begin, length_);
    hundreds_ = value >= 100 ? value / 100 : -1;
  }
  *length = length_;
  return text_;
}

void JsonLine::String(const std::string& value) {
  if (!after_key_) Separate();
  after_key_ = false;
  AppendString(value.data(), value.size());
}

void JsonLine::String(const char* value) {
  if (!after_key_) Separate();
  after_key_ = false;
  AppendString(value, std::strlen(value));
}

void JsonLine::Null() {
  if (!after_key_) Separate();
  after_key_ = false;
  Reserve(4);
  Put("null", 4);
}

namespace {

// Whether any of the n bytes at value must be escaped.
bool NeedsEscape(const char* value, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, value + i, 8);
    if (WordToEscape(w)) return true;
  }
  for (; i < n; ++i) {
    if (kEscape.escape[static_cast<unsigned char>(value[i])]) return true;
  }
  return false;
}

}  // namespace

bool JsonLine::Plain(const char* text, std::size_t n) { return !NeedsEscape(text, n); }

void JsonLine::PlainNumbered(const char* text, std::size_t n, long number) {
  if (!after_key_) Separate();
  after_key_ = false;
  Reserve(n + kMaxDigits + 2);
  char* at = data_ + size_;
  *at++ = '"';
  std::memcpy(at, text, n);
  at += n;
  char digits[kMaxDigits];
  char* end = digits + kMaxDigits;
  const char* begin = DigitsBefore(end, static_cast<unsigned long>(number));
  const std::size_t count = static_cast<std::size_t>(end - begin);
  std::memcpy(at, begin, count);
  at[count] = '"';
  size_ = static_cast<std::size_t>(at + count + 1 - data_);
}

namespace {

// The 8 decimal digits of `value` (below 10^8, leading zeros kept) as the
// numbers 0..9 in the bytes of a word, the most significant digit in its
// lowest byte: split into halves of four digits, those into pairs and the
// pairs into digits, each step in all lanes at once (the divisions by
// multiplying with rounded-up reciprocals, exact for these ranges; no lane
// carries into the next).
inline std::uint64_t EightDigits(std::uint32_t value) {
  std::uint64_t x = value;
  const std::uint64_t high = (x * 109951163) >> 40;  // value / 10^4
  x = high | ((x - high * 10000) << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((x - tens * 10) << 8);
}

// The digits' bytes in text order at `at` (8 bytes written).
inline void StoreDigits(char* at, std::uint64_t digits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  digits = __builtin_bswap64(digits);
#endif
  std::memcpy(at, &digits, 8);
}

constexpr std::uint64_t kZeros = 0x3030303030303030ULL;  // '0' in every byte

// The digits of `value` (1 to 10^8 - 1) without leading zeros: the zero
// digits at the word's low end shifted out.
inline char* PutUpToEightDigits(char* at, std::uint32_t value) {
  const std::uint64_t digits = EightDigits(value);
  const int zeros = __builtin_ctzll(digits) >> 3;
  StoreDigits(at, (digits | kZeros) >> (8 * zeros));
  return at + 8 - zeros;
}

}  // namespace

char* PutOtherNumber(char* at, long value) {
  unsigned long magnitude = static_cast<unsigned long>(value);
  if (value < 0) {
    *at++ = '-';
    magnitude = 0 - magnitude;
  }
  if (magnitude < 10000) {
    // Up to four digits: the pairs of magnitude / 100 and magnitude % 100.
    const auto m = static_cast<std::uint32_t>(magnitude);
    const std::uint32_t high = m / 100;
    const std::uint32_t low = m - high * 100;
    if (high == 0) {
      if (low < 10) {
        *at = static_cast<char>('0' + low);
        return at + 1;
      }
      return PutPair(at, low);
    }
    if (high < 10) {
      *at = static_cast<char>('0' + high);
      return PutPair(at + 1, low);
    }
    return PutPair(PutPair(at, high), low);
  }
  if (magnitude < 100000) {
    // Five digits: the first and the four of magnitude % 10^4.
    const auto m = static_cast<std::uint32_t>(magnitude);
    const std::uint32_t high = m / 10000;
    *at = static_cast<char>('0' + high);
    return PutFourDigits(at + 1, m - high * 10000);
  }
  if (magnitude < 100000000) return PutUpToEightDigits(at, static_cast<std::uint32_t>(magnitude));
  if (magnitude < 10000000000000000) {
    const unsigned long high = magnitude / 100000000;
    const std::uint32_t low = static_cast<std::uint32_t>(magnitude - high * 100000000);
    at = PutUpToEightDigits(at, static_cast<std::uint32_t>(high));
    StoreDigits(at, EightDigits(low) | kZeros);
    return at + 8;
  }
  return PutDecimal(at, magnitude);
}

char* JsonLine::PutLongString(char* at, const char* value, std::size_t n, std::size_t room) {
  bool escape = false;
  *at = '"';
  if (n <= kShortString) {
    // A word at a time, the last word ending at the text's end (it may
    // overlap the one before): nothing read outside the n bytes.
    bool any = false;
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, value + i, 8);
      std::memcpy(at + 1 + i, &w, 8);
      any |= WordToEscape(w);
    }
    std::uint64_t w;
    std::memcpy(&w, value + n - 8, 8);
    std::memcpy(at + 1 + n - 8, &w, 8);
    const bool last_escapes = WordToEscape(w);
    escape = any | last_escapes;
  } else {
    escape = !Plain(value, n);
    if (!escape) std::memcpy(at + 1, value, n);
  }
  if (escape) return PutEscaped(at, value, n, room);
  at[n + 1] = '"';
  return at + n + 2;
}

void JsonLine::AppendString(const char* value, std::size_t n) {
  bool escape = false;
  for (std::size_t i = 0; i < n; ++i)
    escape |= kEscape.escape[static_cast<unsigned char>(value[i])];
  if (escape) {
    PutEscaped(data_ + size_, value, n, 0);
    return;
  }
  Reserve(n + 2);
  Put('"');
  Put(value, n);
  Put('"');
}

char* JsonLine::PutEscaped(char* at, const char* value, std::size_t n, std::size_t room) {
  Commit(at);
  const std::string escaped = nlohmann::json(std::string(value, n))
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  Reserve(escaped.size());
  Put(escaped.data(), escaped.size());
  return Room(room);
}

}  // namespace logview
