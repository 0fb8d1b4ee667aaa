// CopyDataChunks: copying in blocks gives what copying chunk by chunk gives,
// for data files that hold all, some or none of the bytes their size
// promised (a file shortened after its status was taken), whether the kernel
// copies between the files or every byte goes through the reads (an input
// without a descriptor, as a pipe or a file system the kernel cannot copy
// from would be).
#include "tool/data_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The chunk-by-chunk copy: every chunk read on its own, a short one warned
// about and completed with zero bytes.
std::string ChunkByChunk(const std::string& content, bool opened, long long size,
                         std::string* warnings) {
  std::string out;
  std::size_t at = 0;
  for (long long remaining = size; remaining > 0;) {
    const std::size_t chunk = remaining >= static_cast<long long>(kDataChunkSize)
                                  ? kDataChunkSize
                                  : static_cast<std::size_t>(remaining);
    std::size_t got = 0;
    if (opened && at < content.size()) got = std::min(chunk, content.size() - at);
    out += content.substr(at, got) + std::string(chunk - got, '\0');
    at += got;
    if (opened && got < chunk) {
      *warnings += got > 0 ? "Datafile read partially: d001\n" : "Failed to read datafile: d001\n";
    }
    remaining -= static_cast<long long>(chunk);
  }
  return out;
}

std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

TEST(DataCopyTest, BlocksGiveWhatChunksGive) {
  const std::size_t mb = kDataCopyBufferSize;
  const std::size_t c = kDataChunkSize;
  struct Case {
    long long size;       // the size the status gave
    std::size_t content;  // the bytes the file holds
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {c - 1, c - 1},
      {c, c},
      {c + 1, c + 1},
      {3 * c + 5, 3 * c + 5},
      {2 * mb + 3, 2 * mb + 3},
      {c, 0},
      {3 * c, 10000},
      {3 * c, 2 * c},
      {3 * c + 9, 2 * c + 9},
      {mb + 100, mb},
      {2 * mb, mb + 2 * c + 7},
      {2 * mb + 5, 0},
      {mb, mb - 1},
      {5 * c, 1},
  };
  TempDir dir;
  for (const Case& k : cases) {
    for (const std::size_t block : {c, mb}) {
      for (const bool big_stream_buffer : {false, true}) {
        for (const bool in_memory : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << "size " << k.size << ", content " << k.content << ", block " << block
                       << ", stream buffer " << (big_stream_buffer ? "1 MiB" : "default")
                       << (in_memory ? ", read from memory" : ""));
          std::string content = Pattern(k.content);
          WriteFile(dir.File("d001"), content);
          // A memory stream has no descriptor: the kernel copies nothing.
          std::FILE* in = in_memory && !content.empty()
                              ? fmemopen(content.data(), content.size(), "rb")
                              : std::fopen(dir.File("d001").c_str(), "rb");
          ASSERT_NE(in, nullptr);
          static std::vector<char> stream_buffer(kDataCopyBufferSize);
          if (big_stream_buffer)
            std::setvbuf(in, stream_buffer.data(), _IOFBF, stream_buffer.size());
          std::FILE* out = std::fopen(dir.File("d05").c_str(), "wb");
          ASSERT_NE(out, nullptr);
          // Bytes still in the output stream's buffer come first, later
          // writes after the copy.
          std::fputs("before", out);

          testing::internal::CaptureStderr();
          const bool written = CopyDataChunks(in, "d001", k.size, out, block);
          const std::string warnings = testing::internal::GetCapturedStderr();
          std::fputs("after", out);
          std::fclose(in);
          ASSERT_EQ(std::fclose(out), 0);

          std::string want_warnings;
          const std::string want = ChunkByChunk(content, true, k.size, &want_warnings);
          EXPECT_TRUE(written);
          EXPECT_TRUE(ReadFile(dir.File("d05")) == "before" + want + "after")
              << "the copied bytes differ";
          EXPECT_EQ(warnings, want_warnings);
        }
      }
    }
  }
}

TEST(DataCopyTest, AFileThatCouldNotBeOpenedGivesZerosWithoutWarnings) {
  TempDir dir;
  for (const std::size_t block : {kDataChunkSize, kDataCopyBufferSize}) {
    std::FILE* out = std::fopen(dir.File("d05").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(CopyDataChunks(nullptr, "d001", 3 * kDataChunkSize + 1, out, block));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(std::fclose(out), 0);
    EXPECT_EQ(ReadFile(dir.File("d05")), std::string(3 * kDataChunkSize + 1, '\0'));
  }
}

TEST(DataCopyTest, AFailedWriteIsReported) {
  std::FILE* out = std::fopen("/dev/full", "wb");
  if (out == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(out, nullptr, _IONBF, 0);
  EXPECT_FALSE(CopyDataChunks(nullptr, "d001", 10, out, kDataChunkSize));
  std::fclose(out);
}

}  // namespace
