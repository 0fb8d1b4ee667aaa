// FileList on texts given directly: what each call of Next finds, including
// what only a text in memory shows (zero bytes, a read error where the text
// read ends). The rules seen through the tool are in the process tests.
#include "tool/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Step = FileList::Step;

// Next('u') until the end, the other type or an error, as "step:name" words.
std::vector<std::string> Walk(const std::string& text, bool read_error) {
  FileList list;
  list.SetText(text, read_error);
  static const char* const kNames[] = {"name", "too-long", "other", "end", "no-word", "error"};
  std::vector<std::string> steps;
  for (int i = 0; i < 20; ++i) {
    std::string name;
    const Step step = list.Next('u', &name);
    steps.push_back(std::string(kNames[static_cast<int>(step)]) + ":" + name);
    if (step != Step::kName && step != Step::kTooLong && step != Step::kNoWord) break;
  }
  return steps;
}

TEST(FileListTest, StepsThroughTheNames) {
  struct Case {
    const char* what;
    std::string text;
    bool read_error;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"names, then the other type",
       "u001\nu002\nd001\n",
       false,
       {"name:u001", "name:u002", "other:"}},
      {"a zero byte ends a name",
       std::string("u0\0"
                   "1 u002",
                   9),
       false,
       {"name:u0", "name:u002", "end:"}},
      {"seven characters taken, eight skipped whole",
       "u123456 u1234567x u7",
       false,
       {"name:u123456", "too-long:u123456", "name:u7", "end:"}},
      {"the letter alone at the end", "u001 u", false, {"name:u001", "no-word:", "end:"}},
      {"the word after a line end", "u\n\t002\n", false, {"name:u002", "end:"}},
      {"a read error where the text ends", "u001\nu00", true, {"name:u001", "error:"}},
      {"a read error after a letter", "u001 u ", true, {"name:u001", "error:"}},
      {"a read error in a long name", "u1234567", true, {"error:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walk(c.text, c.read_error), c.steps);
  }
}

TEST(FileListTest, EndsStayEnded) {
  FileList list;
  list.SetText("d001 u001", false);
  std::string name;
  EXPECT_EQ(list.Next('u', &name), Step::kOtherType);
  EXPECT_EQ(list.Next('u', &name), Step::kOtherType);  // the 'd' is left unread
  EXPECT_EQ(list.Next('d', &name), Step::kName);
  EXPECT_EQ(name, "d001");
  EXPECT_EQ(list.Next('d', &name), Step::kOtherType);
  EXPECT_EQ(list.Next('u', &name), Step::kName);
  EXPECT_EQ(list.Next('u', &name), Step::kEnd);
  EXPECT_TRUE(list.ended());
  EXPECT_EQ(list.Next('u', &name), Step::kEnd);
}

}  // namespace
