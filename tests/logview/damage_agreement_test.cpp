// A file cut short is reported with the same code and the same events by
// every command, whether it reads in file order (json, stats) or follows the
// tree links (tree).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using logviewtest::Logview;

long CountLines(const std::string& text, const std::string& prefix) {
  long n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    line.erase(0, line.find_first_not_of(' '));  // the tree's indent
    if (line.compare(0, prefix.size(), prefix) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

TEST(DamageAgreementTest, CutFileGivesOneCodeEverywhere) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.path(), 1, 40, 3, false);
  const std::string whole = testsupport::ReadFile(dir.File("u001"));
  const std::vector<logviewtest::Rec> records =
      logviewtest::Records(whole, logviewtest::OrderOf(whole));
  ASSERT_GT(records.size(), 30u);
  const logviewtest::Rec& middle = records[20];
  struct Case {
    const char* name;
    std::size_t length;
    const char* code;  // "" no damage
    long events;       // events before the cut (the log start record is none)
  } cases[] = {
      {"inside a record", static_cast<std::size_t>(middle.offset + middle.size / 2),
       "code 207 (inconsistent record)", 19},
      {"between two records", static_cast<std::size_t>(middle.offset),
       "code 206 (outside the file)", 19},
      {"only the terminator missing", whole.size() - 1, "", static_cast<long>(records.size()) - 1},
  };
  for (const Case& c : cases) {
    const std::string cut = dir.File("cut");
    testsupport::WriteFile(cut, whole.substr(0, c.length));
    const testsupport::ProcessResult json = Logview({"json", cut});
    const testsupport::ProcessResult tree = Logview({"tree", cut});
    const testsupport::ProcessResult stats = Logview({"stats", cut});
    for (const testsupport::ProcessResult* r : {&json, &tree, &stats}) {
      ASSERT_TRUE(r->exited) << c.name;
      EXPECT_EQ(r->exit_status, *c.code == '\0' ? 0 : 1) << c.name << r->err;
      if (*c.code == '\0') {
        EXPECT_EQ(r->err, "") << c.name;
      } else {
        EXPECT_NE(r->err.find(c.code), std::string::npos) << c.name << r->err;
      }
    }
    EXPECT_EQ(CountLines(json.out, "{"), c.events) << c.name;
    EXPECT_EQ(CountLines(tree.out, "cut-"), c.events) << c.name;
  }
}

}  // namespace
