#include "loglib/event/default_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> Entries() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

// Puts the environment's entries back as they were (the array itself is the
// C library's to manage once it has been replaced).
class DefaultTimeZoneTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = Entries(); }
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

TEST_F(DefaultTimeZoneTest, NamesTheDefaultZoneFirstWhenTzIsUnset) {
  unsetenv("TZ");
  const std::vector<std::string> before = Entries();
  NameTheDefaultTimeZone();
  std::vector<std::string> want = {"TZ=:/etc/localtime"};
  want.insert(want.end(), before.begin(), before.end());
  EXPECT_EQ(Entries(), want);
  EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
  // The environment stays usable by the C library.
  ASSERT_EQ(setenv("FIXLOG_DEFAULT_ZONE_TEST", "1", 1), 0);
  EXPECT_STREQ(std::getenv("FIXLOG_DEFAULT_ZONE_TEST"), "1");
  unsetenv("FIXLOG_DEFAULT_ZONE_TEST");
}

TEST_F(DefaultTimeZoneTest, LeavesASetTzAlone) {
  setenv("TZ", "EST5", 1);
  const std::vector<std::string> before = Entries();
  NameTheDefaultTimeZone();
  EXPECT_EQ(Entries(), before);
  EXPECT_STREQ(std::getenv("TZ"), "EST5");
}

}  // namespace
