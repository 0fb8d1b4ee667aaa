#include "logview/render/json_line.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace logview {

void JsonLine::Grow(std::size_t n) {
  std::size_t capacity = capacity_ < 4096 ? 4096 : 2 * capacity_;
  while (capacity - size_ < n) capacity *= 2;
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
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

void JsonLine::Number(long value) {
  if (!after_key_) Separate();
  after_key_ = false;
  Reserve(24);
  size_ = static_cast<std::size_t>(
      std::to_chars(data_.get() + size_, data_.get() + capacity_, value).ptr - data_.get());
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

// The bytes a JSON string cannot hold as they are: control characters,
// '"', '\\', and every byte outside ASCII (checked as UTF-8 by the escaper).
struct EscapeTable {
  bool escape[256];
  EscapeTable() {
    for (int c = 0; c < 256; ++c) escape[c] = c < 0x20 || c > 0x7E || c == '"' || c == '\\';
  }
};
const EscapeTable kEscape;

}  // namespace

void JsonLine::AppendString(const char* value, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (kEscape.escape[static_cast<unsigned char>(value[i])]) {
      const std::string escaped =
          nlohmann::json(std::string(value, n))
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      Reserve(escaped.size());
      Put(escaped.data(), escaped.size());
      return;
    }
  }
  Reserve(n + 2);
  Put('"');
  Put(value, n);
  Put('"');
}

}  // namespace logview
