// Output over a stream of the program's own (a task's of OrderedParallel):
// it holds small writes itself and writes them out when its buffer fills,
// before a block and on Finish; a block reaches the stream in one write,
// and a stream that fails makes Finish fail.
#include "logview/render/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using logview::Output;

// An unbuffered stream keeping each write it is handed; it fails every
// write once `fail` is set.
struct Recorder {
  std::vector<std::string> writes;
  bool fail = false;

  static ssize_t Write(void* cookie, const char* bytes, std::size_t n) {
    Recorder* r = static_cast<Recorder*>(cookie);
    if (r->fail) return -1;
    r->writes.emplace_back(bytes, n);
    return static_cast<ssize_t>(n);
  }

  std::FILE* Open() {
    cookie_io_functions_t io{};
    io.write = &Recorder::Write;
    std::FILE* f = fopencookie(this, "w", io);
    if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }
};

TEST(OutputTest, OwnStreamGetsHeldBytesAndBlocksInOrder) {
  const std::string block(Output::kDirectWrite, 'b');
  const std::string large(100, 'l');  // more than the buffer, less than a block
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> before_finish;  // what the stream has then
    std::vector<std::string> after_finish;
  };
  const Case cases[] = {
      {"small writes wait for Finish", {"ab", "cd"}, {}, {"abcd"}},
      {"a full buffer goes out",
       {"0123456789", "abcdefgh"},
       {"0123456789"},
       {"0123456789", "abcdefgh"}},
      {"a block after what is held", {"ab", block, "cd"}, {"ab", block}, {"ab", block, "cd"}},
      {"a write larger than the buffer", {"ab", large}, {"ab", large}, {"ab", large}},
      {"nothing written", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    std::FILE* stream = recorder.Open();
    ASSERT_NE(stream, nullptr);
    {
      Output out(stream, 16);
      for (const std::string& w : c.writes) out.Write(w);
      EXPECT_EQ(recorder.writes, c.before_finish);
      EXPECT_TRUE(out.Finish());
      EXPECT_EQ(recorder.writes, c.after_finish);
    }
    std::fclose(stream);
  }
}

TEST(OutputTest, FailedWriteOfOwnStreamFailsFinish) {
  const std::string block(Output::kDirectWrite, 'b');
  for (bool as_block : {false, true}) {
    SCOPED_TRACE(as_block ? "block" : "held bytes");
    Recorder recorder;
    std::FILE* stream = recorder.Open();
    ASSERT_NE(stream, nullptr);
    {
      Output out(stream, 16);
      recorder.fail = true;
      out.Write(as_block ? block : std::string("abc"));
      EXPECT_FALSE(out.Finish());
    }
    std::fclose(stream);
  }
}

}  // namespace
