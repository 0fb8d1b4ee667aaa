#include "loglib/event/time_zone_variable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Keeps the whole environment and puts it back afterwards, so that steps may
// clear it.
class TimeZoneVariableTest : public testing::Test {
 protected:
  void SetUp() override {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) saved_.emplace_back(*e);
  }
  void TearDown() override {
    clearenv();
    for (const std::string& entry : saved_) {
      const std::size_t eq = entry.find('=');
      setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
  }

 private:
  std::vector<std::string> saved_;
};

// After every change of the environment the finder answers as getenv does.
TEST_F(TimeZoneVariableTest, FollowsEveryChangeOfTheEnvironment) {
  static char in_place[] = "TZ=AAA0";
  enum class Op { kSet, kUnset, kPutInPlace, kRewriteInPlace, kClear, kNone };
  struct Step {
    Op op;
    const char* name;
    const char* value;
  };
  const Step steps[] = {
      {Op::kSet, "TZ", "UTC0"},
      {Op::kNone, nullptr, nullptr},
      {Op::kSet, "FIXLOG_A", "1"},
      {Op::kSet, "FIXLOG_B", "2"},
      {Op::kSet, "TZ", "EST5"},
      {Op::kSet, "TZ", "EST5"},
      {Op::kUnset, "FIXLOG_A", nullptr},
      {Op::kUnset, "TZ", nullptr},
      {Op::kNone, nullptr, nullptr},
      {Op::kSet, "FIXLOG_C", "3"},
      {Op::kSet, "TZ", "JST-9"},
      {Op::kSet, "FIXLOG_E", "5"},
      {Op::kUnset, "FIXLOG_E", nullptr},
      {Op::kUnset, "FIXLOG_B", nullptr},
      {Op::kPutInPlace, nullptr, "BBB0"},
      {Op::kRewriteInPlace, nullptr, "CCC0"},
      {Op::kNone, nullptr, nullptr},
      {Op::kSet, "TZ", ""},
      {Op::kClear, nullptr, nullptr},
      {Op::kSet, "FIXLOG_D", "4"},
      {Op::kSet, "TZ", "NPT-5:45"},
      {Op::kClear, nullptr, nullptr},
      // Without TZ: a removal, then TZ added in the slot it freed.
      {Op::kSet, "FIXLOG_F", "6"},
      {Op::kSet, "FIXLOG_G", "7"},
      {Op::kNone, nullptr, nullptr},
      {Op::kUnset, "FIXLOG_G", nullptr},
      {Op::kNone, nullptr, nullptr},
      {Op::kSet, "TZ", "AAA1"},
      // With TZ: entries after it come and go; one before it goes.
      {Op::kSet, "FIXLOG_H", "8"},
      {Op::kUnset, "FIXLOG_H", nullptr},
      {Op::kUnset, "FIXLOG_F", nullptr},
      {Op::kNone, nullptr, nullptr},
      {Op::kUnset, "TZ", nullptr},
      {Op::kSet, "FIXLOG_F", "6"},
      {Op::kSet, "TZ", "AAA2"},
  };
  TimeZoneVariable finder;
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "step " << i++);
    switch (step.op) {
      case Op::kSet:
        setenv(step.name, step.value, 1);
        break;
      case Op::kUnset:
        unsetenv(step.name);
        break;
      case Op::kPutInPlace:
        std::strcpy(in_place + 3, step.value);
        putenv(in_place);
        break;
      case Op::kRewriteInPlace:
        std::strcpy(in_place + 3, step.value);
        break;
      case Op::kClear:
        clearenv();
        break;
      case Op::kNone:
        break;
    }
    const char* want = std::getenv("TZ");
    const char* got = finder.Find();
    if (want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got, want);  // the environment's own text, as getenv gives it
    }
  }
}

}  // namespace
