#include "loglib/blob/blob_data_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// A file of more than two buffers, each byte telling its position.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// Reads in the order a log asks for its texts: each one what the file holds
// there, whether it lies in the buffer, crosses its end, is longer than a
// buffer, or reaches past the file's end.
TEST(BlobDataFileTest, ReadsGiveTheFilesBytesOrNothing) {
  TempDir dir;
  const std::size_t buffer = BlobDataFile::kBufferSize;
  const std::size_t size = 2 * buffer + 1000;
  const std::string bytes = Pattern(size);
  WriteFile(dir.File("d01"), bytes);
  BlobDataFile file;
  ASSERT_TRUE(file.Open(dir.File("d01").c_str(), 1));
  const struct {
    uint64_t position, length;
    bool present;
  } reads[] = {
      {0, 10, true},
      {10, 5, true},
      {5, 3, true},              // back inside the buffer
      {buffer - 4, 8, true},     // across its end
      {100, buffer + 10, true},  // longer than a buffer
      {size - 3, 3, true},
      {size - 3, 4, false},
      {size, 1, false},
      {size + 5, 1, false},
      {0, size, true},
      {1, size, false},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(::testing::Message() << r.position << "+" << r.length);
    const std::unique_ptr<char[]> text = file.Read(r.position, r.length);
    if (!r.present) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text.get(), r.length), bytes.substr(r.position, r.length));
    EXPECT_EQ(text[r.length], '\0');
  }
  // A file that grew after it was opened is read to its new end.
  std::FILE* grow = std::fopen(dir.File("d01").c_str(), "ab");
  ASSERT_NE(grow, nullptr);
  std::fputs("XYZ", grow);
  std::fclose(grow);
  const std::unique_ptr<char[]> tail = file.Read(size - 1, 4);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(std::string(tail.get()), bytes.substr(size - 1) + "XYZ");
}

}  // namespace
