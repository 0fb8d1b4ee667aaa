// JsonLine: one JSON object built by appending to a text, for `logview
// json`'s millions of lines. Keys are the program's own literals; numbers
// are written with std::to_chars; a string of printable ASCII without '"'
// or '\' is copied as it is, and every other string is escaped by
// nlohmann/json (control characters as \uXXXX, bytes that are not valid
// UTF-8 as U+FFFD), so any byte comes out as valid JSON.
//
// The caller keeps the structure well formed: Key before each member,
// Begin/End pairs.
#ifndef FIXLOG_LOGVIEW_JSON_LINE_H_
#define FIXLOG_LOGVIEW_JSON_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace logview {

// Writing a line in one pass: JsonLine::Room reserves the line's upper
// bound once, the Put functions below write into that room (no bound
// checked, each returning where the next byte goes) and JsonLine::Commit
// takes what was written. A Put may write up to kJsonSlack bytes past what
// it says it wrote; Room keeps that much more.
constexpr std::size_t kJsonSlack = 64;

// "00" .. "99".
struct DigitPairTable {
  char text[200];
  constexpr DigitPairTable() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr DigitPairTable kDigitPairs{};

// Whether a byte cannot stand in a JSON string as it is: a control
// character, '"', '\\', DEL, or any byte outside ASCII (checked as UTF-8 by
// the escaper).
struct EscapeTable {
  bool escape[256];
  constexpr EscapeTable() : escape() {
    for (int c = 0; c < 256; ++c) escape[c] = c < 0x20 || c > 0x7E || c == '"' || c == '\\';
  }
};
inline constexpr EscapeTable kEscape{};

// The same for any of the 8 bytes of a word (exact for the word as a
// whole). Where no byte has its high bit set, no sum below carries from one
// byte into the next, so each tells of its own byte alone; where one has,
// the word is to escape anyway.
__attribute__((always_inline)) inline bool WordToEscape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = kOnes * 0x80;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  // High bit set: DEL (0x7F + 1); not set: below 0x20 (+ 0x60), '"' or '\\'
  // (0 + 0x7F, and 0).
  const std::uint64_t del = w + kOnes;
  const std::uint64_t printable = (w + kOnes * 0x60) & ((quote + kOnes * 0x7F) | quote) &
                                  ((backslash + kOnes * 0x7F) | backslash);
  return ((w | del | ~printable) & kHighs) != 0;
}

// WordToEscape of either word: the 16 bytes looked at at once where the
// host has the vector compares.
__attribute__((always_inline)) inline bool WordsToEscape(std::uint64_t a, std::uint64_t b) {
#if defined(__SSE2__)
  const __m128i v = _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
  // Signed bytes: below 0x20 are the control characters and every byte
  // from 0x80 on.
  const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, quote), _mm_or_si128(backslash, del))) !=
         0;
#else
  const bool a_escapes = WordToEscape(a);
  const bool b_escapes = WordToEscape(b);
  return a_escapes | b_escapes;
#endif
}

// A literal of the program's own (nothing to escape), its size known when
// compiled.
template <std::size_t N>
inline char* PutLiteral(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// The n bytes at `bytes`, none read past them.
inline char* PutBytes(char* at, const char* bytes, std::size_t n) {
  if (n > 32) {
    std::memcpy(at, bytes, n);
  } else if (n >= 16) {
    // Two 16-byte blocks, the second ending at the text's end.
    char a[16], b[16];
    std::memcpy(a, bytes, 16);
    std::memcpy(b, bytes + n - 16, 16);
    std::memcpy(at, a, 16);
    std::memcpy(at + n - 16, b, 16);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, bytes, 8);
    std::memcpy(&b, bytes + n - 8, 8);
    std::memcpy(at, &a, 8);
    std::memcpy(at + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, bytes, 4);
    std::memcpy(&b, bytes + n - 4, 4);
    std::memcpy(at, &a, 4);
    std::memcpy(at + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) at[i] = bytes[i];
  }
  return at + n;
}

// The number of decimal digits of `value` (1 for 0): from its bit length,
// corrected by one comparison.
inline std::size_t DecimalDigits(unsigned long value) {
  static constexpr unsigned long kPowers[20] = {1UL,
                                                10UL,
                                                100UL,
                                                1000UL,
                                                10000UL,
                                                100000UL,
                                                1000000UL,
                                                10000000UL,
                                                100000000UL,
                                                1000000000UL,
                                                10000000000UL,
                                                100000000000UL,
                                                1000000000000UL,
                                                10000000000000UL,
                                                100000000000000UL,
                                                1000000000000000UL,
                                                10000000000000000UL,
                                                100000000000000000UL,
                                                1000000000000000000UL,
                                                10000000000000000000UL};
  static_assert(sizeof(unsigned long) == 8, "64-bit longs");
  // floor(log10(2) * bits): the digits of 2^(bits - 1) less one, or of 2^bits less one.
  const std::size_t guess = (static_cast<std::size_t>(64 - __builtin_clzl(value | 1)) * 1233) >> 12;
  return guess + ((value | 1) >= kPowers[guess] ? 1 : 0);
}

// The decimal digits of `value`, two at a time from the right.
inline char* PutDecimal(char* at, unsigned long value) {
  char* const end = at + DecimalDigits(value);
  char* p = end;
  while (value >= 100) {
    const unsigned long rest = value / 100;
    p -= 2;
    std::memcpy(p, kDigitPairs.text + 2 * (value - rest * 100), 2);
    value = rest;
  }
  if (value >= 10) {
    std::memcpy(p - 2, kDigitPairs.text + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// The two digits of `pair` (0..99).
inline char* PutPair(char* at, std::uint32_t pair) {
  std::memcpy(at, kDigitPairs.text + 2 * pair, 2);
  return at + 2;
}

// The four digits of `value` (0..9999), leading zeros kept.
inline char* PutFourDigits(char* at, std::uint32_t value) {
  const std::uint32_t high = value / 100;
  return PutPair(PutPair(at, high), value - high * 100);
}

// PutNumber of a value outside 0..99 (writes up to 8 bytes more than it
// says, within kJsonSlack).
char* PutOtherNumber(char* at, long value);

// The text std::to_chars gives of `value`.
__attribute__((always_inline)) inline char* PutNumber(char* at, long value) {
  if (static_cast<unsigned long>(value) >= 100) return PutOtherNumber(at, value);
  if (value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  std::memcpy(at, kDigitPairs.text + 2 * value, 2);
  return at + 2;
}

// PutNumber for values mostly of up to five digits (the numbers of a
// command's BLOB), those written in line; others by PutOtherNumber.
__attribute__((always_inline)) inline char* PutShortNumber(char* at, long value) {
  const unsigned long magnitude =
      value < 0 ? 0 - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  if (magnitude >= 100000) return PutOtherNumber(at, value);
  *at = '-';
  at += value < 0 ? 1 : 0;
  const auto m = static_cast<std::uint32_t>(magnitude);
  if (m < 100) {
    if (m < 10) {
      *at = static_cast<char>('0' + m);
      return at + 1;
    }
    return PutPair(at, m);
  }
  if (m < 10000) {
    const std::uint32_t high = m / 100;
    if (high < 10) {
      *at = static_cast<char>('0' + high);
      return PutPair(at + 1, m - high * 100);
    }
    return PutPair(PutPair(at, high), m - high * 100);
  }
  const std::uint32_t high = m / 10000;
  *at = static_cast<char>('0' + high);
  return PutFourDigits(at + 1, m - high * 10000);
}

// A text kept to be copied into lines again and again (a member the lines
// of a log share): bytes that may be read past its end let it be copied in
// blocks of 32 or 64 bytes.
class JsonPiece {
 public:
  void Assign(const char* text, std::size_t n) {
    bytes_.assign(n + 64, '\0');
    std::memcpy(bytes_.data(), text, n);
    size_ = n;
  }
  // Room for a text of n bytes, to be written at the pointer returned
  // (the bytes past them need not be cleared: they are copied unread).
  char* Resize(std::size_t n) {
    if (bytes_.size() < n + 64) bytes_.resize(n + 64);
    size_ = n;
    return bytes_.data();
  }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  __attribute__((always_inline)) char* PutTo(char* at) const {
    const char* from = bytes_.data();
    if (size_ <= 32) {
      std::memcpy(at, from, 32);
    } else if (size_ <= 64) {
      std::memcpy(at, from, 64);
    } else {
      for (std::size_t i = 0; i < size_; i += 32) std::memcpy(at + i, from + i, 32);
    }
    return at + size_;
  }

 private:
  std::vector<char> bytes_;
  std::size_t size_ = 0;
};

// The decimal text of a number, remembering the last one made: the times
// of a log's events come in order, so most differ from the one before in
// the last two digits at most.
class NumberText {
 public:
  // The bytes that may be read at a text Text returns.
  static constexpr std::size_t kRoom = 24;
  // The text of `value` (as JsonLine::Number writes it), valid until the
  // next call.
  const char* Text(long value, std::size_t* length);

 private:
  long hundreds_ = -1;  // value / 100 of the text held; -1: none
  std::size_t length_ = 0;
  char text_[kRoom] = {};
};

// PutNumber for the offsets of a log's records, which grow by a record's
// size from one to the next: the digits above the last four are kept from
// the offset before while they stay the same.
class OffsetText {
 public:
  __attribute__((always_inline)) char* Put(char* at, long offset) {
    const long high = offset / 10000;
    if (high <= 0) return PutNumber(at, offset);
    if (high != high_) {
      high_size_ = static_cast<std::size_t>(PutNumber(high_text_, high) - high_text_);
      high_ = high;
    }
    std::memcpy(at, high_text_, 16);
    return PutFourDigits(at + high_size_, static_cast<std::uint32_t>(offset - high * 10000));
  }

 private:
  long high_ = 0;  // offset / 10000 of the text kept; 0: none
  std::size_t high_size_ = 0;
  char high_text_[24] = {};  // copied 16 bytes at a time (at most 15 digits)
};

class JsonLine {
 public:
  void Clear() {
    size_ = 0;
    BeginLine();
  }
  // Starts another value after the bytes held (the next of several lines
  // kept together).
  void BeginLine() {
    first_ = true;
    after_key_ = false;
  }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string text() const { return std::string(data(), size_); }

  // From now on the text is kept in `bytes`, `capacity` bytes of another's
  // storage (the text held so far copied there; it must fit), until it
  // grows past them: then in the line's own storage again, as after
  // UseOwnStorage (the text copied back).
  void UseStorage(char* bytes, std::size_t capacity);
  void UseOwnStorage();
  // Whether the text is kept in the storage at `bytes` (UseStorage).
  bool Uses(const char* bytes) const { return bytes != nullptr && data_ == bytes; }

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // "key": (a literal without characters to escape)
  template <std::size_t N>
  void Key(const char (&key)[N]) {
    // The comma, quotes and colon written with the key: one of the most
    // frequent calls.
    Reserve(N + 3);
    char* at = data_ + size_;
    if (!first_) *at++ = ',';
    first_ = false;
    at[0] = '"';
    std::memcpy(at + 1, key, N - 1);
    at[N] = '"';
    at[N + 1] = ':';
    size_ = static_cast<std::size_t>(at + N + 2 - data_);
    after_key_ = true;
  }
  // "key": for a key of any bytes (a property's name), escaped as a string.
  void AnyKey(const char* key, std::size_t n) {
    Separate();
    AppendString(key, n);
    Reserve(1);
    Put(':');
    after_key_ = true;
  }
  void AnyKey(const std::string& key) { AnyKey(key.data(), key.size()); }
  // "key": for a key the caller knows to be printable ASCII without '"' or
  // '\\' (a name of the program's own tables), copied without a look.
  void PlainKey(const char* key, std::size_t n) {
    Separate();
    Reserve(n + 3);
    Put('"');
    Put(key, n);
    Put('"');
    Put(':');
    after_key_ = true;
  }
  // A string value of the same kind (a time text the program made).
  void PlainString(const char* value, std::size_t n) {
    if (!after_key_) Separate();
    after_key_ = false;
    Reserve(n + 2);
    Put('"');
    Put(value, n);
    Put('"');
  }
  // The string value of `text` (bytes for which Plain holds) followed by
  // the decimal digits of `number` (not negative): an event's identifier.
  void PlainNumbered(const char* text, std::size_t n, long number);
  // Whether the n bytes at `text` are written into a JSON string as they
  // are: printable ASCII without '"' or '\\'.
  static bool Plain(const char* text, std::size_t n);
  // Members made by another JsonLine (`"k":v,"k2":v2`, not empty), in
  // the object being made here.
  void Members(const char* json, std::size_t n) {
    Separate();
    Reserve(n);
    Put(json, n);
  }
  // An element of an array or a value after Key.
  void Number(long value);
  void String(const std::string& value);
  void Null();
  // A value already in JSON form (made by a JsonLine), copied as it is.
  void Raw(const std::string& json) { RawBytes(json.data(), json.size()); }
  void RawBytes(const char* json, std::size_t n) {
    if (!after_key_) Separate();
    after_key_ = false;
    Reserve(n);
    Put(json, n);
  }

  // Key and value in one call.
  template <std::size_t N>
  void Member(const char (&key)[N], long value) {
    Key(key);
    Number(value);
  }
  template <std::size_t N>
  void Member(const char (&key)[N], const std::string& value) {
    Key(key);
    String(value);
  }
  template <std::size_t N>
  void Member(const char (&key)[N], const char* value) {
    Key(key);
    String(value);
  }
  void String(const char* value);
  void String(const char* value, std::size_t n) {
    if (!after_key_) Separate();
    after_key_ = false;
    AppendString(value, n);
  }
  // The line end, for the caller that writes the line out.
  void EndLine() {
    Reserve(1);
    Put('\n');
  }

  // Appends the n bytes at value as a JSON string. Looked at byte by byte:
  // the plain form of what PutString does word by word.
  void AppendString(const char* value, std::size_t n);

  // Room for n more bytes after the text (and kJsonSlack past them), at the
  // pointer returned; valid until the next call that may grow the text.
  char* Room(std::size_t n) {
    Reserve(n + kJsonSlack);
    return data_ + size_;
  }
  // The text ends at `end`, a place in the room.
  void Commit(const char* end) { size_ = static_cast<std::size_t>(end - data_); }
  // The place `offset` bytes into the text (inside the room).
  char* At(std::size_t offset) { return data_ + offset; }
  // The byte at `offset` (inside the text) becomes c.
  void Replace(std::size_t offset, char c) { data_[offset] = c; }
  // The n bytes at value as a JSON string at `at`, in the room of Room(room)
  // (a line's upper bound, escapes aside); returns where the next byte goes.
  // A string to escape is escaped into a grown text, with room for `room`
  // more bytes after it again.
  __attribute__((always_inline)) char* PutString(char* at, const char* value, std::size_t n,
                                                 std::size_t room) {
    if (n > 16) return PutLongString(at, value, n, room);
    if (PutShort(at, value, n)) return PutEscaped(at, value, n, room);
    at[n + 1] = '"';
    return at + n + 2;
  }
  // The text stored in the n bytes at `value` up to its first zero byte (a
  // record's text as the library's getters give it), as PutString writes
  // it.
  __attribute__((always_inline)) char* PutStoredString(char* at, const char* value, std::size_t n,
                                                       std::size_t room) {
    // A zero byte is one to escape: where no byte is, the text is whole.
    if (n <= 16 && !PutShort(at, value, n)) {
      at[n + 1] = '"';
      return at + n + 2;
    }
    const void* zero = n > 0 ? std::memchr(value, '\0', n) : nullptr;
    if (zero != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(zero) - value);
    return PutString(at, value, n, room);
  }

 private:
  void Separate() {
    if (!first_) {
      Reserve(1);
      Put(',');
    }
    first_ = false;
  }
  void Open(char c);
  void Close(char c);
  // Room for n more bytes; Put writes within it.
  void Reserve(std::size_t n) {
    if (capacity_ - size_ < n) Grow(n);
  }
  void Grow(std::size_t n);
  // PutString of a text of more than 16 bytes.
  char* PutLongString(char* at, const char* value, std::size_t n, std::size_t room);
  // PutString's text to escape.
  char* PutEscaped(char* at, const char* value, std::size_t n, std::size_t room);
  // The '"' and the n bytes (n <= 16) at value, at `at`; whether one of
  // them is to escape. Copied and looked at in one pass, in words that end
  // at the text's end (overlapping where they must): nothing read outside
  // the n bytes.
  __attribute__((always_inline)) static bool PutShort(char* at, const char* value, std::size_t n) {
    *at = '"';
    if (n >= 8) {
      std::uint64_t first, last;
      std::memcpy(&first, value, 8);
      std::memcpy(&last, value + n - 8, 8);
      std::memcpy(at + 1, &first, 8);
      std::memcpy(at + 1 + n - 8, &last, 8);
      return WordsToEscape(first, last);
    }
    if (n >= 4) {
      std::uint32_t first, last;
      std::memcpy(&first, value, 4);
      std::memcpy(&last, value + n - 4, 4);
      std::memcpy(at + 1, &first, 4);
      std::memcpy(at + 1 + n - 4, &last, 4);
      return WordsToEscape(first | (std::uint64_t{last} << 32), 0x2020202020202020ull);
    }
    if (n == 0) return false;
    // The first, middle and last byte: every byte of 1 to 3.
    const unsigned char a = static_cast<unsigned char>(value[0]);
    const unsigned char b = static_cast<unsigned char>(value[n / 2]);
    const unsigned char c = static_cast<unsigned char>(value[n - 1]);
    at[1] = static_cast<char>(a);
    at[1 + n / 2] = static_cast<char>(b);
    at[n] = static_cast<char>(c);
    return kEscape.escape[a] | kEscape.escape[b] | kEscape.escape[c];
  }
  // Strings up to this long are copied as they are looked at.
  static constexpr std::size_t kShortString = 64;

  void Put(char c) { data_[size_++] = c; }
  void Put(const char* bytes, std::size_t n) {
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }

  char* data_ = nullptr;  // own_ or another's storage (UseStorage)
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> own_;
  std::size_t own_capacity_ = 0;
  bool first_ = true;  // no member yet at this level
  bool after_key_ = false;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_JSON_LINE_H_
