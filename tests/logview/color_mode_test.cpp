// When logview colours its output: --color, --no-color, NO_COLOR, TERM and
// whether the output is a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logview/commands/logview_options.h"
#include "logview/render/terminal.h"

namespace logview {
namespace {

TEST(WantsColourTest, ModeTerminalAndEnvironment) {
  struct Case {
    ColorMode mode;
    bool terminal;
    const char* no_color;  // null: not set
    const char* term;      // null: not set
    bool colour;
  };
  const Case cases[] = {
      {ColorMode::kAuto, true, nullptr, "xterm-256color", true},
      {ColorMode::kAuto, true, nullptr, nullptr, true},
      {ColorMode::kAuto, false, nullptr, "xterm", false},  // a pipe or a file
      {ColorMode::kAuto, true, "1", "xterm", false},
      {ColorMode::kAuto, true, "", "xterm", true},  // NO_COLOR set but empty
      {ColorMode::kAuto, true, nullptr, "dumb", false},
      {ColorMode::kAuto, true, nullptr, "dumber", true},  // only "dumb" itself
      {ColorMode::kAlways, false, "1", "dumb", true},
      {ColorMode::kNever, true, nullptr, "xterm", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WantsColour(c.mode, c.terminal, c.no_color, c.term), c.colour)
        << "mode " << static_cast<int>(c.mode) << ", terminal " << c.terminal << ", NO_COLOR "
        << (c.no_color != nullptr ? c.no_color : "(unset)") << ", TERM "
        << (c.term != nullptr ? c.term : "(unset)");
  }
}

// The colour options as ParseLogviewOptions takes them; status -1 is "go
// on", kExitUsage a refused command line.
TEST(ColorOptionTest, Parsing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    ColorMode mode;
  };
  const Case cases[] = {
      {{"tree", "u001"}, -1, ColorMode::kAuto},
      {{"--color=always", "tree", "u001"}, -1, ColorMode::kAlways},
      {{"--color", "never", "tree", "u001"}, -1, ColorMode::kNever},
      {{"--color=AUTO", "tree", "u001"}, -1, ColorMode::kAuto},
      {{"--no-color", "tree", "u001"}, -1, ColorMode::kNever},
      {{"--color=sometimes", "tree", "u001"}, kExitUsage, ColorMode::kAuto},
      {{"--color", "tree", "u001"}, kExitUsage, ColorMode::kAuto},
      {{"--no-color", "--color=always", "tree", "u001"}, kExitUsage, ColorMode::kAuto},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"logview"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    LogviewOptions options;
    testing::internal::CaptureStderr();
    const int status = ParseLogviewOptions(static_cast<int>(argv.size()), argv.data(), &options);
    testing::internal::GetCapturedStderr();
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(status, c.status) << line;
    if (status == -1) {
      EXPECT_EQ(options.color, c.mode) << line;
      EXPECT_EQ(options.path, "u001") << line;
    }
  }
}

}  // namespace
}  // namespace logview
