/*
 * Exercises the lookup of message texts by catalog, set and message number, the diagnostics
 * returned in place of a text, and the identity strings. Each fixture test points KOVA_KVHOME at a
 * temporary directory and, where it needs real texts, compiles catalog sources into
 * msg/<language>/ below it. A lookup then runs from the environment through the chosen file to the
 * returned string. The environment is state shared by the whole process, so scoped objects change
 * and restore it. Order matters: a table keeps its home and its opened catalogs, so variables must
 * be set before the lookup that is meant to see them.
 */
#include <gtest/gtest.h>
#include <nl_types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "msgcat/message_catalog_table.h"
#include "msgcat/msgcat.h"
#include "tests/support/temp_dir.h"

namespace {

// The value catopen returns on failure; a null descriptor is therefore not the sign of a failed
// open.
const nl_catd kNoCatalog = reinterpret_cast<nl_catd>(-1);

// Sets (value non-null) or removes an environment variable for a scope and
// restores its previous state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // The value is copied before Set runs, because a later setenv or unsetenv may invalidate the
    // pointer getenv returned.
    if (had_) old_ = old;
    Set(value);
  }
  // A variable that was defined but empty comes back as empty, not as undefined, because had_
  // decides and not the text.
  ~ScopedEnv() { Set(had_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const char* value) {
    if (value != nullptr) {
      // The last argument 1 makes setenv replace an existing value; with 0 a variable that is
      // already defined would keep its old one.
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Catalog numbers start at 1 and the name table at 0, so catalog 18 reads mc_basename[17] and
// gives "KOVA_logevent.dat". Nothing is checked here: 0 would wrap round to a huge index, so
// callers pass only valid numbers.
std::string CatalogFileName(unsigned catalog) {
  return std::string("KOVA_") + mc_basename[catalog - 1] + ".dat";
}

// Builds the full text expected from a failed lookup. It ends with a line end, unlike a text found
// in a catalog.
std::string Diagnostic(unsigned catalog, unsigned set, unsigned message, const std::string& why) {
  return "couldn't locate message for [" + std::to_string(catalog) + ", " + std::to_string(set) +
         ", " + std::to_string(message) + "]: " + why + "\n";
}

// Creates each prefix of the path in turn. The search starts at 1 to skip the leading slash:
// "/a/b" makes "/a", then find gives npos and substr returns the whole "/a/b". Results of mkdir
// are ignored because upper directories usually exist already; a real failure shows up when a file
// is written there.
void MakeDirs(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

// Event texts of catalog 18 in two languages, in the catalog source form of
// the platform's gencat.
const char kEventTextsC[] =
    "$set 1\n"
    "1 Default category\n"
    "2 Script\n"
    "$set 2\n"
    "3 Log start\n"
    "$set 5\n"
    "2 Text with  inner and trailing blanks  \n";
// Deliberately smaller than the C source: message 2 of set 1 and the whole of set 5 are absent, so
// a test can tell a missing message from a missing catalog.
const char kEventTextsDe[] =
    "$set 1\n"
    "1 Standardkategorie\n"
    "$set 2\n"
    "3 Protokollbeginn\n";

// A home directory ($KOVA_KVHOME) in a fresh temporary directory, with LANG
// and MOLT7_MC_DEBUG removed for the test; each test builds its own
// CMessageCatalogTable, which starts with nothing opened and the home unread.
class MessageCatalogTest : public testing::Test {
 protected:
  MessageCatalogTest()
      : home_env_("KOVA_KVHOME", home_.path().c_str()),
        lang_env_("LANG", nullptr),
        debug_env_("MOLT7_MC_DEBUG", nullptr) {}

  std::string CatalogPath(const std::string& language, unsigned catalog) const {
    return home_.path() + "/msg/" + language + "/" + CatalogFileName(catalog);
  }

  // Compiles `source` with gencat into the catalog file of `catalog` and `language`.
  void WriteCatalog(const std::string& language, unsigned catalog, const std::string& source) {
    // gencat creates the catalog file but not the directories above it.
    MakeDirs(home_.path() + "/msg/" + language);
    std::string source_path = home_.File("catalog.msg");
    testsupport::WriteFile(source_path, source);
    std::string command =
        "/usr/bin/gencat '" + CatalogPath(language, catalog) + "' '" + source_path + "'";
    // A failed assertion leaves only this helper, and the calling test runs on. The single quotes
    // in the command protect blanks in the paths, but not a quote character.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Must stay declared before home_env_: members are initialised in declaration order, and
  // home_env_ needs the path. Destruction runs in reverse, so the variables are restored before
  // the directory object goes away.
  testsupport::TempDir home_;
  ScopedEnv home_env_;
  ScopedEnv lang_env_;
  ScopedEnv debug_env_;
};

TEST_F(MessageCatalogTest, InvalidNumbersAreRefusedInOrder) {
  struct Case {
    unsigned catalog, set, message;
    const char* why;
  };
  // With the valid call after the loop, these cases fix the upper limits: 27, 255 and 32767 are
  // accepted, while 28, 256 and 32768 are refused.
  const Case cases[] = {
      {0, 1, 1, "Invalid catalog id (0)"}, {28, 1, 1, "Invalid catalog id (28)"},
      {0, 0, 0, "Invalid catalog id (0)"},  // the catalog is checked first
      {1, 0, 1, "Invalid set id (0)"},     {1, 256, 1, "Invalid set id (256)"},
      {1, 256, 0, "Invalid set id (256)"},  // then the set
      {1, 1, 0, "Invalid message id (0)"}, {1, 1, 32768, "Invalid message id (32768)"},
  };
  CMessageCatalogTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.catalog << "," << c.set << "," << c.message);
    std::string want = Diagnostic(c.catalog, c.set, c.message, c.why);
    EXPECT_EQ(table.GetMsgText(c.catalog, c.set, c.message), want);
    EXPECT_EQ(mc_get_msg_text(c.catalog, c.set, c.message), want);
  }
  // The largest valid numbers pass validation and reach the catalog's file.
  EXPECT_EQ(
      table.GetMsgText(27, 255, 32767),
      Diagnostic(27, 255, 32767, "couldn't open message catalog '" + CatalogPath("C", 27) + "'"));
}

TEST_F(MessageCatalogTest, LooksUpTheLanguageOfLangWithCFallback) {
  WriteCatalog("C", 18, kEventTextsC);
  WriteCatalog("de", 18, kEventTextsDe);
  struct Case {
    const char* lang;  // null: LANG undefined
    const char* category_1;
    const char* type_3;
  };
  const Case cases[] = {
      {nullptr, "Default category", "Log start"},
      {"C", "Default category", "Log start"},
      {"de", "Standardkategorie", "Protokollbeginn"},
      {"fr_FR.UTF-8", "Default category", "Log start"},  // no catalog: "C"
      {"", "Default category", "Log start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang ? c.lang : "(undefined)");
    lang_env_.Set(c.lang);
    // A new table for each language is essential, since one that had already opened catalog 18
    // would ignore the changed LANG.
    CMessageCatalogTable table;
    EXPECT_STREQ(table.GetMsgText(MC_CATALOG_LOG_EVENT, MC_SET_EVENT_CATEGORY, 1), c.category_1);
    EXPECT_STREQ(table.GetMsgText(MC_CATALOG_LOG_EVENT, MC_SET_EVENT_TYPE, 3), c.type_3);
  }
  // A text comes back exactly as the catalog holds it, without a line end.
  CMessageCatalogTable table;
  // LANG is still the empty string from the last case, so this reads the C catalog, the only one
  // with a set 5.
  EXPECT_STREQ(table.GetMsgText(18, 5, 2), "Text with  inner and trailing blanks  ");
}

TEST_F(MessageCatalogTest, MessageMissingFromAnOpenCatalog) {
  WriteCatalog("C", 18, kEventTextsC);
  WriteCatalog("de", 18, kEventTextsDe);
  lang_env_.Set("de");
  CMessageCatalogTable table;
  const std::string why = "Couldn't locate message in 'KOVA_logevent.dat' catalog";
  // Set 5 exists only in the "C" catalog: the opened German one does not fall back.
  EXPECT_EQ(table.GetMsgText(18, 5, 2), Diagnostic(18, 5, 2, why));
  EXPECT_EQ(table.GetMsgText(18, 1, 99), Diagnostic(18, 1, 99, why));
  EXPECT_EQ(table.GetMsgText(18, 9, 1), Diagnostic(18, 9, 1, why));
  // The failed lookups before this leave the German catalog open and usable.
  EXPECT_STREQ(table.GetMsgText(18, 1, 1), "Standardkategorie");
}

// Neither "fr" nor "C" has a catalog at first, and the diagnostic names the path tried last. The
// same table then finds the file once it exists, so a failed open must not be remembered.
TEST_F(MessageCatalogTest, FailedOpenNamesTheCPathAndIsRetried) {
  lang_env_.Set("fr");
  CMessageCatalogTable table;
  EXPECT_EQ(table.GetMsgText(18, 2, 3),
            Diagnostic(18, 2, 3, "couldn't open message catalog '" + CatalogPath("C", 18) + "'"));
  WriteCatalog("C", 18, kEventTextsC);
  EXPECT_STREQ(table.GetMsgText(18, 2, 3), "Log start");
}

TEST_F(MessageCatalogTest, OpenedCatalogStaysOpen) {
  WriteCatalog("de", 18, kEventTextsDe);
  WriteCatalog("C", 18, kEventTextsC);
  lang_env_.Set("de");
  CMessageCatalogTable table;
  EXPECT_STREQ(table.GetMsgText(18, 1, 1), "Standardkategorie");
  lang_env_.Set(nullptr);
  // With LANG removed and the German file unlinked, only the descriptor already open can still
  // supply "Protokollbeginn"; opening again would give "Log start" from the C catalog.
  ASSERT_EQ(unlink(CatalogPath("de", 18).c_str()), 0);
  EXPECT_STREQ(table.GetMsgText(18, 2, 3), "Protokollbeginn");
  // Catalogs are opened one by one: another number opens its own file.
  EXPECT_EQ(table.GetMsgText(17, 1, 1),
            Diagnostic(17, 1, 1, "couldn't open message catalog '" + CatalogPath("C", 17) + "'"));
}

TEST_F(MessageCatalogTest, DebugLinesOnStandardError) {
  WriteCatalog("C", 18, kEventTextsC);
  lang_env_.Set("fr");
  {
    // Covers both a successful fallback and a failed open, neither of which may print anything
    // while the debug variable is undefined.
    CMessageCatalogTable quiet;
    testing::internal::CaptureStderr();
    quiet.GetMsgText(18, 1, 1);
    quiet.GetMsgText(17, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }

  debug_env_.Set("");  // defined, even when empty
  CMessageCatalogTable table;
  testing::internal::CaptureStderr();
  EXPECT_STREQ(table.GetMsgText(18, 1, 1), "Default category");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Using fr as LANG\n"
            "Calling catopen(\"" +
                CatalogPath("fr", 18) +
                "\")\n"
                "Using C as LANG\n"
                "Calling catopen(\"" +
                CatalogPath("C", 18) +
                "\")\n"
                "Located message catalog: \"" +
                CatalogPath("C", 18) + "\"\n");

  // An opened catalog is not opened again; the flag outlives the variable.
  debug_env_.Set(nullptr);
  lang_env_.Set(nullptr);
  testing::internal::CaptureStderr();
  // Catalog 18 is already open and adds no line. Catalog 17 has no file, and with LANG undefined
  // "C" is tried just once, which leaves one pair of lines and no "Located" line.
  table.GetMsgText(18, 2, 3);
  table.GetMsgText(17, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Using C as LANG\n"
            "Calling catopen(\"" +
                CatalogPath("C", 17) + "\")\n");
}

TEST_F(MessageCatalogTest, UndefinedHomeLooksUnderTheRoot) {
  home_env_.Set(nullptr);
  CMessageCatalogTable table;
  EXPECT_STREQ(table.KvHome(), "");
  EXPECT_EQ(table.GetMsgText(18, 1, 1),
            Diagnostic(18, 1, 1, "couldn't open message catalog '/msg/C/KOVA_logevent.dat'"));
}

TEST_F(MessageCatalogTest, HomeIsReadOnce) {
  CMessageCatalogTable table;
  // This first call fixes the home; the later change to "/elsewhere" must affect neither KvHome
  // nor the path that is opened.
  EXPECT_EQ(table.KvHome(), home_.path());
  home_env_.Set("/elsewhere");
  EXPECT_EQ(table.KvHome(), home_.path());
  EXPECT_EQ(table.GetMsgText(18, 1, 1),
            Diagnostic(18, 1, 1, "couldn't open message catalog '" + CatalogPath("C", 18) + "'"));
}

// The home buffer and the path buffer hold 1024 bytes: a value that does not
// fit is refused with a diagnostic and never reaches catopen.
TEST_F(MessageCatalogTest, OverlongHomeAndPathAreRefused) {
  const std::string file = CatalogFileName(18);
  // What the path adds to the home: 7 characters for "/msg/C/" and 17 for "KOVA_logevent.dat", 24
  // in all. A home of 1023 fits its own buffer but gives a path of 1047, and a home of 1000 gives
  // 1024, one too many for 1023 characters and the terminating null.
  const std::size_t fixed = std::string("/msg/C/").size() + file.size();
  struct Case {
    std::size_t home_length;
    const char* lang;
    std::string why;
    // Tells whether KvHome returns the value or an empty string. A home that fits is kept even
    // when the path built from it is refused.
    bool home_kept;
  };
  const std::string home_refused = "couldn't open message catalog: KOVA_KVHOME too long (";
  const Case cases[] = {
      {5000, nullptr, home_refused + "5000 characters, at most 1023)", false},
      {1024, nullptr, home_refused + "1024 characters, at most 1023)", false},
      {1023, nullptr,
       "couldn't open message catalog: path too long (" + std::to_string(1023 + fixed) +
           " characters, at most 1023)",
       true},
      {1024 - fixed, nullptr,
       "couldn't open message catalog: path too long (1024 characters, at most 1023)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home_length);
    std::string home(c.home_length, 'h');
    home[0] = '/';
    home_env_.Set(home.c_str());
    CMessageCatalogTable table;
    EXPECT_EQ(table.KvHome(), c.home_kept ? home : "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(table.GetMsgText(18, 1, 1), Diagnostic(18, 1, 1, c.why));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(MessageCatalogTest, LongestPathThatFitsIsOpened) {
  // Pad the home with directories to a path of exactly 1023 characters.
  const std::size_t fixed = std::string("/msg/C/").size() + CatalogFileName(18).size();
  std::string home = home_.path();
  // The subtraction is unsigned, so the temporary directory's path must not exceed 999 characters,
  // or the value would wrap round.
  std::size_t rest = 1023 - fixed - home.size();
  while (rest > 0) {
    // Components of at most 200 characters; never leave a remainder of 1,
    // which would need a directory with an empty name.
    std::size_t step = rest <= 201 ? rest : (rest - 151 == 1 ? 150 : 151);
    // The slash counts towards step, so the name has step - 1 characters. A rest of 500 is used up
    // as 151, 151 and 198, giving names of 150, 150 and 197 characters.
    home += "/" + std::string(step - 1, 'd');
    rest -= step;
  }
  ASSERT_EQ(home.size() + fixed, 1023u);
  MakeDirs(home + "/msg/C");
  std::string source = home_.File("catalog.msg");
  // WriteCatalog would put the file below home_, not below the padded home, so the steps are
  // repeated here.
  testsupport::WriteFile(source, kEventTextsC);
  std::string command =
      "/usr/bin/gencat '" + home + "/msg/C/" + CatalogFileName(18) + "' '" + source + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  home_env_.Set(home.c_str());
  CMessageCatalogTable table;
  EXPECT_STREQ(table.GetMsgText(18, 1, 2), "Script");
}

TEST_F(MessageCatalogTest, LanguageThatMakesThePathTooLongFallsBackToC) {
  WriteCatalog("C", 18, kEventTextsC);
  // This language alone exceeds the path limit. It is passed over like a language without a
  // catalog, and no "too long" diagnostic appears because the C path fits.
  std::string lang(2000, 'x');
  lang_env_.Set(lang.c_str());
  CMessageCatalogTable table;
  EXPECT_STREQ(table.GetMsgText(18, 1, 1), "Default category");
}

TEST_F(MessageCatalogTest, OpenNlcatGivesTheDescriptor) {
  WriteCatalog("C", 18, kEventTextsC);
  CMessageCatalogTable table;
  nl_catd descriptor = nullptr;
  // Opens exactly the language given, without falling back: "de" fails below although the C
  // catalog exists. The caller owns the descriptor and closes it.
  table.OpenNlcat(&descriptor, "KOVA_logevent.dat", "C");
  ASSERT_NE(descriptor, kNoCatalog);
  EXPECT_STREQ(catgets(descriptor, 2, 3, nullptr), "Log start");
  catclose(descriptor);

  // Cleared so that the failure value checked below can only come from the call.
  descriptor = nullptr;
  table.OpenNlcat(&descriptor, "KOVA_logevent.dat", "de");
  EXPECT_EQ(descriptor, kNoCatalog);
}

TEST_F(MessageCatalogTest, Identity) {
  struct Case {
    unsigned pid;
    int stored;
    int first, second, third, fourth;
    const char* want;
  };
  // SetPid keeps 28 but stores 0 for 29 and for the largest unsigned value. A first number of 0 is
  // replaced by the stored pid, and a number that is still 0 prints as "?": pid 5 with 0, 0, 9, 0
  // gives "[5.?.9.?]". Negative numbers print as they are; the last case, with four smallest ints,
  // gives 49 characters.
  const Case cases[] = {
      {0, 0, 1, 2, 3, 4, "[1.2.3.4]"},
      {0, 0, 0, 0, 0, 0, "[?.?.?.?]"},
      {5, 5, 0, 0, 0, 0, "[5.?.?.?]"},
      {5, 5, 7, 0, 0, 0, "[7.?.?.?]"},  // a first number other than 0 is kept
      {5, 5, 0, 0, 9, 0, "[5.?.9.?]"},
      {1, 1, 0, 1, 0, 1, "[1.1.?.1]"},
      {28, 28, 0, -3, 0, 0, "[28.-3.?.?]"},
      {29, 0, 0, 0, 0, 0, "[?.?.?.?]"},
      {4294967295u, 0, 0, 0, 0, 0, "[?.?.?.?]"},
      {0, 0, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1,
       "[-2147483648.-2147483648.-2147483648.-2147483648]"},
  };
  CMessageCatalogTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pid " << c.pid << " want " << c.want);
    EXPECT_EQ(table.SetPid(c.pid), c.stored);
    EXPECT_STREQ(table.GetMsgIdentity(c.first, c.second, c.third, c.fourth), c.want);
    EXPECT_EQ(mc_set_pid(c.pid), c.stored);
    EXPECT_STREQ(mc_get_msg_identity(c.first, c.second, c.third, c.fourth), c.want);
  }
  // The pid set through the C functions does not belong to the local table, so it is put back to 0
  // for later tests.
  mc_set_pid(0);
}

}  // namespace
