// Every archive keeps the base name of the path it opened, in a 256-byte
// field.
#include <gtest/gtest.h>

#include <string>

#include "tests/archive/archive_kinds.h"
#include "tests/support/temp_dir.h"

namespace {

using archivetest::Kind;

// Checks the base name an archive derives from a path, first through SetFileName over a table of
// paths, then through Open on a real file, for the memory map, the stream and the writer alike.
// One archive takes the whole table in order, so each row also shows that the name before it is
// replaced.
TEST(ArchiveBaseNameTest, AfterTheLastSeparatorOfEitherKind) {
  const std::string long_name(300, 'n');
  // 255 characters and the terminating null fill the field, so a 300-character name loses its last
  // 45.
  const std::string cut(255, 'n');
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"dir/sub\\more/u001", "u001"},
      {"dir\\sub/more\\u001", "u001"},
      {"C:\\logs\\u002", "u002"},
      {"a/b\\", ""},
      {"a\\b/", ""},
      {long_name, cut},
      {"dir\\" + long_name, cut},
      {std::string(400, '/') + "x", "x"},
  };
  for (Kind kind : {Kind::kMemoryMap, Kind::kStream, Kind::kWriter}) {
    auto a = archivetest::Make(kind);
    EXPECT_STREQ(a->GetFileName(), "");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(archivetest::KindName(kind)) + " " + c.path.substr(0, 40));
      EXPECT_EQ(a->SetFileName(c.path.c_str()), 0);
      EXPECT_EQ(a->GetFileName(), c.name);
    }
    // A null path is refused and leaves the name from the table's last row, x, in place.
    EXPECT_EQ(a->SetFileName(nullptr), QEL_ERR_NULL_ARGUMENT);
    EXPECT_EQ(a->GetFileName(), std::string("x"));
  }
}

TEST(ArchiveBaseNameTest, OpenStoresTheBaseName) {
  testsupport::TempDir dir;
  const std::string path = dir.File("u007");
  testsupport::WriteFile(path, "abc");
  for (Kind kind : {Kind::kMemoryMap, Kind::kStream, Kind::kWriter}) {
    SCOPED_TRACE(archivetest::KindName(kind));
    auto a = archivetest::Make(kind);
    ASSERT_EQ(a->Open(path.c_str()), 0);
    EXPECT_STREQ(a->GetFileName(), "u007");
  }
}

}  // namespace
