// JsonLine: separators of nested objects and arrays, and strings of any
// bytes written as valid JSON.
#include "logview/render/json_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// What JsonLine's string writer `put` (PutString or PutStoredString) makes
// of `length` bytes at `text`, between brackets, with the room the writers
// ask beyond the text.
template <typename Put>
std::string Bracketed(Put put, const char* text, std::size_t length) {
  logview::JsonLine j;
  j.BeginLine();
  const std::size_t room = 16;
  char* p = logview::PutLiteral(j.Room(room + length), "[");
  p = put(j, p, text, length, room);
  *p++ = ']';
  j.Commit(p);
  return j.text();
}

// The JSON text of `text` as nlohmann writes it (U+FFFD for bad UTF-8).
std::string Expected(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonLineTest, StructureAndEscaping) {
  const struct {
    std::string in;
    std::string out;  // the JSON text written
  } strings[] = {
      {"plain text", "\"plain text\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"line\nend\x01", "\"line\\nend\\u0001\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},              // valid UTF-8 stays
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},  // U+FFFD
  };
  for (const auto& c : strings) {
    SCOPED_TRACE(c.in);
    logview::JsonLine line;
    line.BeginObject();
    line.Member("s", c.in);
    line.EndObject();
    EXPECT_EQ(line.text(), "{\"s\":" + c.out + "}");
    EXPECT_FALSE(nlohmann::json::parse(line.text(), nullptr, false).is_discarded());
  }

  logview::JsonLine line;
  line.BeginObject();
  line.Member("n", -12L);
  line.Key("none");
  line.Null();
  line.Key("list");
  line.BeginArray();
  line.Number(1);
  line.BeginObject();
  line.Member("a", "x");
  line.EndObject();
  line.BeginArray();
  line.EndArray();
  line.EndArray();
  line.Key("raw");
  line.Raw("{\"k\":1}");
  line.EndObject();
  EXPECT_EQ(line.text(),
            "{\"n\":-12,\"none\":null,\"list\":[1,{\"a\":\"x\"},[]],\"raw\":{\"k\":1}}");
  line.Clear();
  line.BeginObject();
  line.Member("again", 1L);
  line.EndObject();
  EXPECT_EQ(line.text(), "{\"again\":1}");
}

// The check for bytes to escape looks at 8 bytes at a time: every byte
// value at every place of a word and of the bytes after the last word gives
// what the escaper gives.
TEST(JsonLineTest, EveryByteAtEveryPlace) {
  for (std::size_t length = 1; length <= 17; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(c);
        logview::JsonLine j;
        j.String(text);
        const std::string expected =
            nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        ASSERT_EQ(j.text(), expected) << "length " << length << " byte " << c << " at " << at;
      }
    }
  }
}

// The line writer's strings (JsonLine::PutString) are looked at a word at a
// time in line up to 16 bytes, then 8 at a time up to 64, then as a whole:
// every byte value at every place of texts of each length around those
// sizes gives what the escaper gives, with the writing going on after it.
// Each text lies in an allocation of its own size, so that a read past it
// shows under the address sanitizer.
TEST(JsonLineTest, PutStringEveryByteAtEveryPlace) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 18; ++n) lengths.push_back(n);
  for (const std::size_t n : {23, 24, 25, 31, 32, 33, 63, 64, 65, 66, 80}) lengths.push_back(n);
  for (const std::size_t length : lengths) {
    std::unique_ptr<char[]> text(new char[length == 0 ? 1 : length]);
    for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
      for (int c = 0; c < 256; ++c) {
        std::fill(text.get(), text.get() + length, 'a');
        if (length > 0) text[at] = static_cast<char>(c);
        const auto put = [](logview::JsonLine& j, char* p, const char* t, std::size_t n,
                            std::size_t room) { return j.PutString(p, t, n, room); };
        ASSERT_EQ(Bracketed(put, text.get(), length),
                  "[" + Expected(std::string(text.get(), length)) + "]")
            << "length " << length << " byte " << c << " at " << at;
        if (length == 0) break;
      }
    }
  }
}

// A stored text is cut at its first zero byte, then written as PutString
// writes it: a zero and a byte to escape at every place of every length
// around the word sizes.
TEST(JsonLineTest, PutStoredStringCutsAtTheZero) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t zero = 0; zero <= length; ++zero) {
      for (const char other : {'a', '"', '\x01', '\xc3'}) {
        for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
          std::string text(length, 'b');
          if (length > 0) text[at] = other;
          if (zero < length) text[zero] = '\0';
          const std::string cut = text.substr(0, text.find('\0'));
          const auto put = [](logview::JsonLine& j, char* p, const char* t, std::size_t n,
                              std::size_t room) { return j.PutStoredString(p, t, n, room); };
          ASSERT_EQ(Bracketed(put, text.data(), length), "[" + Expected(cut) + "]")
              << "length " << length << " zero at " << zero << " byte at " << at;
          if (length == 0) break;
        }
      }
    }
  }
}

// Numbers are written digit group by digit group: every length, the ends
// of each group and of a long.
TEST(JsonLineTest, NumbersOfEveryLength) {
  std::vector<long> values = {0,
                              9,
                              10,
                              99,
                              100,
                              9999,
                              10000,
                              10001,
                              99999999,
                              100000000,
                              std::numeric_limits<long>::max(),
                              std::numeric_limits<long>::min()};
  for (int zeros = 0; zeros <= 18; ++zeros) {
    long power = 1;
    for (int i = 0; i < zeros; ++i) power *= 10;
    for (const long v : {power - 1, power, power + 1, power / 3 * 7}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  // NumberText after each value and after its neighbours.
  logview::NumberText text;
  for (const long v : values) {
    const bool end = v == std::numeric_limits<long>::max() || v == std::numeric_limits<long>::min();
    for (const long w : {v, end ? v : v + 1, end ? v : v - 1, v}) {
      std::size_t n = 0;
      const char* t = text.Text(w, &n);
      EXPECT_EQ(std::string(t, n), std::to_string(w));
    }
  }
  // OffsetText, which keeps the digits above the last four, after each
  // value and its neighbours, across every boundary of those digits.
  logview::OffsetText offsets;
  for (const long v : values) {
    if (v < 0 || v == std::numeric_limits<long>::max()) continue;
    for (const long w : {v, v + 1, v > 0 ? v - 1 : v, v + 9999, v + 10000, v}) {
      char text[32];
      EXPECT_EQ(std::string(text, offsets.Put(text, w)), std::to_string(w));
    }
  }
  // PutNumber, the line writer's, by its groups of two, four and eight.
  for (const long v : values) {
    char text[24];
    EXPECT_EQ(std::string(text, logview::PutNumber(text, v)), std::to_string(v));
  }
  for (const long v : values) {
    logview::JsonLine j;
    j.BeginArray();
    j.Number(v);
    j.Number(v);
    j.EndArray();
    EXPECT_EQ(j.text(), "[" + std::to_string(v) + "," + std::to_string(v) + "]");
  }
}

// Lines kept in storage of another's: written there while they fit, in the
// line's own storage (the text copied over) once they grow past it, and
// copied back by UseOwnStorage.
TEST(JsonLineTest, TextInStorageOfAnother) {
  for (std::size_t members : {1, 30, 3000}) {
    SCOPED_TRACE(members);
    std::vector<char> storage(8192, '#');
    logview::JsonLine line, expected;
    line.UseStorage(storage.data(), storage.size() - 64);
    for (logview::JsonLine* j : {&line, &expected}) {
      j->BeginObject();
      for (std::size_t k = 0; k < members; ++k) {
        j->AnyKey("k" + std::to_string(k));
        j->String(std::string("value"));
      }
      j->EndObject();
    }
    EXPECT_EQ(line.text(), expected.text());
    const bool fits = members < 1000;  // 3000 members: some 40 KB
    EXPECT_EQ(line.Uses(storage.data()), fits);
    if (fits) {
      EXPECT_EQ(std::string(storage.data(), line.size()), expected.text());
    }
    // Nothing written past the storage given.
    EXPECT_EQ(std::string(storage.end() - 64, storage.end()), std::string(64, '#'));
    line.UseOwnStorage();
    EXPECT_FALSE(line.Uses(storage.data()));
    EXPECT_EQ(line.text(), expected.text());
    line.Clear();
    line.UseStorage(storage.data(), 100);
    line.BeginObject();
    line.EndObject();
    EXPECT_EQ(line.text(), "{}");
    EXPECT_EQ(std::string(storage.data(), 2), "{}");
  }
}

}  // namespace
