// Copying a stored text up to its first zero byte, a word at a time: the
// copy behind the record reader's text getters.
#ifndef FIXLOG_LOGLIB_EVENT_TEXT_COPY_H_
#define FIXLOG_LOGLIB_EVENT_TEXT_COPY_H_

#include <cstdint>
#include <cstring>

namespace text_copy {

// Whether any of the bytes of `word` is zero (whatever their order).
template <typename Word>
inline bool HasZeroByte(Word word) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;  // 0x01 in every byte
  constexpr Word kHighs = kOnes * 0x80;
  return ((word - kOnes) & ~word & kHighs) != 0;
}

// A text of sizeof(Word) to 2 * sizeof(Word) bytes without a zero byte,
// copied as two overlapping words: true; false, copying nothing, when one
// of its bytes is zero.
template <typename Word>
inline bool CopyByTwoWords(char* buffer, const char* text, int n) {
  Word head, tail;
  std::memcpy(&head, text, sizeof head);
  std::memcpy(&tail, text + n - sizeof tail, sizeof tail);
  if (HasZeroByte(head) || HasZeroByte(tail)) return false;
  std::memcpy(buffer, &head, sizeof head);
  std::memcpy(buffer + n - sizeof tail, &tail, sizeof tail);
  return true;
}

// Copies the first n bytes of text up to its first zero byte (without it)
// into buffer and returns how many were copied: a word at a time while no
// byte of the word is zero, then byte by byte. Reads nothing past text + n.
inline int CopyUpToZero(char* buffer, const char* text, int n) {
  // A short text without a zero byte: two overlapping words cover it.
  if (n >= 8 && n <= 16) {
    if (CopyByTwoWords<std::uint64_t>(buffer, text, n)) return n;
  } else if (n >= 4 && n < 8) {
    if (CopyByTwoWords<std::uint32_t>(buffer, text, n)) return n;
  } else if (n > 0 && n < 4) {
    // Its first, middle and last bytes are all its bytes.
    if (text[0] != '\0' && text[n / 2] != '\0' && text[n - 1] != '\0') {
      buffer[0] = text[0];
      buffer[n / 2] = text[n / 2];
      buffer[n - 1] = text[n - 1];
      return n;
    }
  }
  int i = 0;
  for (; n - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if (HasZeroByte(word)) break;
    std::memcpy(buffer + i, &word, sizeof word);
  }
  if (n - i >= 4) {
    std::uint32_t word;
    std::memcpy(&word, text + i, sizeof word);
    if (!HasZeroByte(word)) {
      std::memcpy(buffer + i, &word, sizeof word);
      i += 4;
    }
  }
  for (; i < n && text[i] != '\0'; ++i) buffer[i] = text[i];
  return i;
}

}  // namespace text_copy

#endif  // FIXLOG_LOGLIB_EVENT_TEXT_COPY_H_
