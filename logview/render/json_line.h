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
#include <cstring>
#include <memory>
#include <string>

namespace logview {

// The decimal text of a number, remembering the last one made: the times
// of a log's events come in order, so most differ from the one before in
// the last two digits at most.
class NumberText {
 public:
  // The text of `value` (as JsonLine::Number writes it), valid until the
  // next call.
  const char* Text(long value, std::size_t* length);

 private:
  long hundreds_ = -1;  // value / 100 of the text held; -1: none
  std::size_t length_ = 0;
  char text_[24] = {};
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
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string text() const { return std::string(data(), size_); }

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
    char* at = data_.get() + size_;
    if (!first_) *at++ = ',';
    first_ = false;
    at[0] = '"';
    std::memcpy(at + 1, key, N - 1);
    at[N] = '"';
    at[N + 1] = ':';
    size_ = static_cast<std::size_t>(at + N + 2 - data_.get());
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

  // Appends the n bytes at value as a JSON string.
  void AppendString(const char* value, std::size_t n);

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
  // Strings up to this long are copied as they are looked at.
  static constexpr std::size_t kShortString = 64;

  void Put(char c) { data_[size_++] = c; }
  void Put(const char* bytes, std::size_t n) {
    std::memcpy(data_.get() + size_, bytes, n);
    size_ += n;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool first_ = true;  // no member yet at this level
  bool after_key_ = false;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_JSON_LINE_H_
