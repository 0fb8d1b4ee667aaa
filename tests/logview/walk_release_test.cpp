// The walk in order lets the pages of the logs it has read go every so many
// bytes while the file stays open: the events handed over, the damage met
// and where, stay those of a walk that keeps every page, whether the pages
// go after each log or after several, with the field walk or the library's,
// on honest, cut and damaged agent logs, and with logs left out between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loglib/event/log_event.h"
#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes a line for every log begun and ended and every event handed over,
// by Visit or (when `fields`) by VisitFields.
class Recorder : public logview::EventVisitor {
 public:
  explicit Recorder(bool fields) : fields_(fields) {}

  void BeginLog(const logview::LogUnit& unit) override {
    text += "begin " + unit.user + " " + std::to_string(unit.start) + "\n";
  }
  bool Visit(const logview::LogUnit& /*unit*/, const logview::WalkedEvent& event) override {
    QEL_LOG_EVENT_TYPE type{};
    event.event->GetEventType(&type);
    text += event.id + " " + event.parent_id + " " + std::to_string(event.depth) + " " +
            std::to_string(static_cast<long>(type)) + "\n";
    return true;
  }
  bool TakesFields() const override { return fields_; }
  bool VisitFields(const logview::LogUnit& /*unit*/, const logview::WalkedFields& event) override {
    const event_record::RecordFields& f = *event.fields;
    text += std::to_string(event.offset) + " " + std::to_string(event.parent_offset) + " " +
            std::to_string(f.type) + " " + std::to_string(f.start_time) + " " +
            std::to_string(f.end_time) + " " + std::to_string(f.result) + " " +
            std::string(f.description, f.description_length) + "\n";
    return true;
  }
  void EndLog(const logview::LogUnit& /*unit*/, int code) override {
    text += "end " + std::to_string(code) + "\n";
  }

  std::string text;

 private:
  bool fields_;
};

// What the walk of `path` hands over, the pages going every `release_bytes`.
std::string Walked(const std::string& path, bool fields, long release_bytes,
                   const std::vector<std::string>& users) {
  logview::Input input;
  std::string error;
  if (!logview::DetectInput(path, &input, &error)) return "not detected: " + error;
  logview::WalkOptions options;
  options.release_bytes = release_bytes;
  options.users = users;
  Recorder recorder(fields);
  EXPECT_TRUE(logview::LogWalker().Walk(input, options, &recorder, &error)) << error;
  return recorder.text;
}

TEST(WalkReleaseTest, ReleasedPagesReadBackAlike) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.File("agent"), 9, 200, 6, true);
  const std::string log = testsupport::ReadFile(dir.File("agent/u01"));
  ASSERT_GT(log.size(), 9u * 4096) << "the logs span several pages";
  struct Case {
    std::string what;
    std::string path;
    std::vector<std::string> some_users;  // a filter leaving logs out between
  };
  const auto some_logs = [](const std::string& name) {
    return std::vector<std::string>{name + "#1", name + "#4", name + "#5", name + "#9"};
  };
  std::vector<Case> cases = {
      {"agent directory", dir.File("agent"), {"u001", "u004", "u005", "u009"}},
      {"agent log", dir.File("agent/u01"), some_logs("u01")}};
  const std::string cut = dir.File("cut");
  testsupport::WriteFile(cut, log.substr(0, log.size() * 3 / 5));
  cases.push_back({"cut", cut, some_logs("cut")});
  for (std::size_t at = 300; at < log.size(); at += log.size() / 5) {
    std::string flipped = log;
    flipped[at] = static_cast<char>(~flipped[at]);
    const std::string name = "flipped" + std::to_string(at);
    testsupport::WriteFile(dir.File(name), flipped);
    cases.push_back({"byte turned over at " + std::to_string(at), dir.File(name), some_logs(name)});
  }
  const long kept = 1L << 40;  // never reached: every page stays
  for (const Case& c : cases) {
    for (const bool fields : {true, false}) {
      for (const std::vector<std::string>& users : {std::vector<std::string>{}, c.some_users}) {
        const std::string want = Walked(c.path, fields, kept, users);
        ASSERT_NE(want.find("end "), std::string::npos) << c.what;
        for (const long release : {1L, 4096L, 3 * 4096L, 32L << 20}) {
          EXPECT_EQ(Walked(c.path, fields, release, users), want)
              << c.what << ", fields " << fields << ", users " << users.size() << ", release "
              << release;
        }
      }
    }
  }
}

// A reader whose file could not be opened has none open: the log read
// before it, read again, is read as the first time.
TEST(WalkReleaseTest, ReaderAfterAFileThatCannotBeOpened) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.File("agent"), 2, 50, 6, true);
  logview::Input input;
  std::string error;
  ASSERT_TRUE(logview::DetectInput(dir.File("agent"), &input, &error)) << error;
  const std::vector<logview::LogUnit> units = logview::LogWalker::Units(input);
  ASSERT_EQ(units.size(), 2u);
  logview::LogUnit missing = units[1];
  missing.file = dir.File("agent/none");
  for (const bool fields : {true, false}) {
    logview::UnitReader reader;
    bool stop = false;
    Recorder first(fields), again(fields), ignored(fields);
    ASSERT_TRUE(reader.Read(units[0], logview::WalkOptions(), false, &first, &stop, &error));
    EXPECT_FALSE(reader.Read(missing, logview::WalkOptions(), false, &ignored, &stop, &error));
    ASSERT_TRUE(reader.Read(units[0], logview::WalkOptions(), false, &again, &stop, &error));
    EXPECT_EQ(again.text, first.text) << "fields " << fields;
    EXPECT_NE(first.text.find("end 0"), std::string::npos) << first.text;
  }
}

}  // namespace
