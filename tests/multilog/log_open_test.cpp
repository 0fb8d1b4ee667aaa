// CLog::Open and Close, the agent log file table, its totals and look-ups.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "loglib/multilog/agent_log_file_information.h"
#include "tests/multilog/multilog_fixture.h"
#include "tests/support/record_encoder.h"

namespace {

using multilogtest::AgentLog;
using multilogtest::AgentPath;
using multilogtest::Ev;
using multilogtest::Insert;
using multilogtest::UserEvents;
using multilogtest::WriteLog;
using testsupport::TempDir;

// An agent log "u01" of two users beside the main log; returns the second
// user's start offset.
long PlaceAgentLog(const TempDir& dir, const std::string& name = "u01") {
  // The second argument of UserEvents is the VT data offset the tests read back later: 0 for the
  // first user, 4096 for the second, so the two can be told apart.
  const std::string a = WriteLog(dir.File("a.log"), UserEvents("A", 0));
  const std::string b = WriteLog(dir.File("b.log"), UserEvents("B", 4096));
  testsupport::WriteFile(AgentPath(dir, name), AgentLog({a, b}));
  // In the joined file the second user's log start lies one byte before the size of the first log,
  // hence the minus one. Other offsets in these tests are derived from this value.
  return static_cast<long>(a.size() - 1);
}

TEST(LogOpenTest, TableTotalsAndVTDataOffsets) {
  TempDir dir;
  const long n = PlaceAgentLog(dir);
  // The three insert events share one agent log but differ in what they carry: I1 has neither
  // "_QEL3" nor "_QEL85", and the "_QEL1" of I2 is not a number. The written bytes are kept
  // because the main log's own size is part of the total log size.
  const std::string main = WriteLog(
      dir.File("main"),
      {{5, "M0"},
       Insert("I0", "u01", 0, {{"_QEL1", "100"}, {"_QEL3", "2"}, {"_QEL84", "3"}, {"_QEL85", "7"}}),
       Insert("I1", "U01", n, {{"_QEL1", "200"}, {"_QEL84", "1"}}),
       Insert("I2", "u01", n, {{"_QEL1", "x"}, {"_QEL3", "4"}, {"_QEL84", "2"}, {"_QEL85", "9"}}),
       {6, "M1"}});
  CLog log;
  ASSERT_EQ(QEL_OK, log.Open(dir.File("main").c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_TRUE(log.IsMultiFileMode());
  ASSERT_EQ(3, log.GetAgentLogFileCount());
  EXPECT_EQ(10, log.GetAgentLogFileCapacity());

  long value = 0;
  log.GetTotalUsers(&value);
  EXPECT_EQ(2 - 1 + 4, value);  // the absent "_QEL3" counts -1
  log.GetTotalComputers(&value);
  EXPECT_EQ(3, value);  // the highest of 3, 1, 2
  log.GetTotalLogSize(&value);
  EXPECT_EQ(static_cast<long>(main.size()) + 100 + 200 + 0, value);  // "x" reads as 0
  log.GetNumberOfTestCases(&value);
  EXPECT_EQ(9, value);  // the last entry's

  // Names that differ only in letter case share one log file, owned by the
  // first entry.
  CAgentLogFileInformation* e0 = log.GetAgentLogFileInformation(0);
  CAgentLogFileInformation* e1 = log.GetAgentLogFileInformation(1);
  CAgentLogFileInformation* e2 = log.GetAgentLogFileInformation(2);
  EXPECT_EQ(e0->GetLogFile(), e1->GetLogFile());
  EXPECT_EQ(e0->GetLogFile(), e2->GetLogFile());
  // The open flag marks the entry that opened the shared file. The two later entries hold the same
  // pointer with the flag false.
  EXPECT_TRUE(e0->GetLogFileOpen());
  EXPECT_FALSE(e1->GetLogFileOpen());
  EXPECT_FALSE(e2->GetLogFileOpen());
  EXPECT_EQ(0, e0->GetLogFileStartOffset());
  EXPECT_EQ(n, e1->GetLogFileStartOffset());
  EXPECT_EQ(0, e0->GetVTDataOffset());
  // The offset comes from the user log that starts at the entry's own start offset, not from the
  // head of the shared file, which would give 0.
  EXPECT_EQ(4096, e1->GetVTDataOffset());
  // An absent "_QEL3" is kept as -1 in the entry, and that is what lowers the users total above
  // from 6 to 5. An absent "_QEL85" reads as 0 instead.
  EXPECT_EQ(-1, e1->GetTotalUsers());
  EXPECT_EQ(0, e1->GetNumberOfTestCases());
  EXPECT_EQ(-1, e1->GetTotalComputers());
  // GetFileName is given no size, so the buffer must have the full property size. The name comes
  // back as this entry's own event spells it, though the file was opened under "u01".
  char name[kAgentPropertyBufferSize];
  e1->GetFileName(name);
  EXPECT_STREQ("U01", name);

  // Look-ups.
  CLogFile* file = nullptr;
  EXPECT_EQ(QEL_OK, log.GetAgentLogFile("U01", file));
  EXPECT_EQ(e0->GetLogFile(), file);
  EXPECT_EQ(QEL_ERR_NO_AGENT_ENTRY, log.GetAgentLogFile("u02", file));
  char id[kAgentNameBufferSize];
  // The overload with a start offset looks an entry up by the unique ID of its insert event, not
  // by a file name.
  e2->GetLogEvent()->GetUniqueID(id, sizeof id);
  // Both outputs are reset first, so values left from the look-ups above cannot satisfy the
  // checks.
  long start = -1;
  file = nullptr;
  EXPECT_EQ(QEL_OK, log.GetAgentLogFile(id, file, &start));
  EXPECT_EQ(e2->GetLogFile(), file);
  EXPECT_EQ(n, start);
  EXPECT_EQ(QEL_ERR_NO_AGENT_ENTRY, log.GetAgentLogFile("main-1", file, &start));
  EXPECT_EQ(QEL_ERR_NO_AGENT_ENTRY,
            log.GetAgentLogFile(std::string(2000, 'x').c_str(), file, &start));

  // The VT data offset valid at an offset of the shared file: the last entry
  // starting at or before it; the field of the file holds the one selected.
  const struct {
    long offset;
    long code;
    long vt;
  } at[] = {{0, QEL_OK, 0},
            {n - 1, QEL_OK, 0},
            {n, QEL_OK, 4096},
            {n + 500, QEL_OK, 4096},
            {-1, QEL_ERR_NULL_ARGUMENT, -7}};
  for (const auto& c : at) {
    // A fresh -7 in each round shows whether the call wrote its output: the refused offset -1 must
    // leave it as it was. For n - 1 the first entry still applies and gives 0, and from n on it is
    // 4096.
    long vt = -7;
    EXPECT_EQ(c.code, log.GetVTDataOffset(c.offset, e0->GetLogFile(), &vt)) << c.offset;
    EXPECT_EQ(c.vt, vt) << c.offset;
  }
  long vt = -7;
  // The main log file belongs to no table entry, so it is refused even with a valid offset.
  EXPECT_EQ(QEL_ERR_NULL_ARGUMENT, log.GetVTDataOffset(0, log.GetMainLogFile(), &vt));

  // A second Open is refused without touching the log in use: the table keeps its three entries.
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN, log.Open(dir.File("main").c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(3, log.GetAgentLogFileCount());
  EXPECT_EQ(QEL_OK, log.Close());
  EXPECT_EQ(0, log.GetAgentLogFileCount());
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.Close());
  // Totals stay after Close and start from 0 at the next Open.
  log.GetTotalUsers(&value);
  EXPECT_EQ(5, value);
  // Had the totals not been reset, the users would now read 10 instead of 5. This Open also reads
  // through the stream, so both read modes must give the same totals.
  ASSERT_EQ(QEL_OK, log.Open(dir.File("main").c_str(), QEL_LOG_READ_STREAM));
  log.GetTotalUsers(&value);
  EXPECT_EQ(5, value);
  log.GetTotalLogSize(&value);
  EXPECT_EQ(static_cast<long>(main.size()) + 300, value);
}

// The expected capacities fit steps of 10 up to 100, of 100 up to 1,000 and of 1,000 beyond: 11
// entries need 20 places, 101 need 200 and 1,001 need 2,000. An empty table already has room for
// 10.
TEST(LogOpenTest, TableGrowsInSteps) {
  TempDir dir;
  PlaceAgentLog(dir);
  const struct {
    int entries;
    int capacity;
  } cases[] = {{0, 10}, {10, 10}, {11, 20}, {100, 100}, {101, 200}, {1001, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    std::vector<Ev> events = {{5, "M0"}};
    // Each entry names the same file, so 1,001 entries still share one log file. Each counts one
    // user, which makes the users total equal the number of entries.
    for (int i = 0; i < c.entries; ++i) events.push_back(Insert("I", "u01", 0, {{"_QEL3", "1"}}));
    WriteLog(dir.File("main"), events);
    // A new object in each round keeps the capacity reached by one case from carrying over into
    // the next.
    CLog log;
    ASSERT_EQ(QEL_OK, log.Open(dir.File("main").c_str(), QEL_LOG_READ_MAPPED));
    EXPECT_EQ(c.entries, log.GetAgentLogFileCount());
    EXPECT_EQ(c.capacity, log.GetAgentLogFileCapacity());
    long users = 0;
    log.GetTotalUsers(&users);
    EXPECT_EQ(c.entries, users);
    // The case without entries has no entry 0 to ask. In the others the first and last entries
    // must still share the file after the table has grown.
    if (c.entries > 0) {
      EXPECT_EQ(log.GetAgentLogFileInformation(0)->GetLogFile(),
                log.GetAgentLogFileInformation(c.entries - 1)->GetLogFile());
    }
  }
}

TEST(LogOpenTest, PathsOfAgentLogFiles) {
  TempDir dir;
  const std::string user = WriteLog(dir.File("user.log"), UserEvents("A"));
  ASSERT_EQ(0, ::mkdir(dir.File("agents").c_str(), 0775));
  // A name with a "/" is resolved against the main log's directory, while the bare name "u08" is
  // looked for at AgentPath.
  testsupport::WriteFile(dir.File("agents/u07"), user);
  testsupport::WriteFile(AgentPath(dir, "u08"), user);
  WriteLog(dir.File("main"), {{5, "M0"}, Insert("I0", "agents/u07", 0), Insert("I1", "u08", 0)});
  {
    CLog log;
    ASSERT_EQ(QEL_OK, log.Open(dir.File("main").c_str(), QEL_LOG_READ_MAPPED));
    EXPECT_EQ(2, log.GetAgentLogFileCount());
    // All log files carry the main log's directory as their path.
    char path[1100];
    log.GetAgentLogFileInformation(0)->GetLogFile()->GetLogFilePath(path, sizeof path);
    // The first entry's file lies in "agents/", yet its path is the main log's directory with a
    // closing "/".
    EXPECT_EQ(dir.path() + "/", path);
  }
  // A main log path without "/": the prefix is empty, and a bare name is
  // looked for under "agentlogfiles\" in the working directory.
  char here[4096];
  ASSERT_NE(nullptr, ::getcwd(here, sizeof here));
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  CLog log;
  // The result is held back until the working directory is restored, so a failed check on it
  // cannot leave later tests running inside the temporary directory.
  const long rc = log.Open("main", QEL_LOG_READ_MAPPED);
  ASSERT_EQ(0, ::chdir(here));
  EXPECT_EQ(QEL_OK, rc);
  EXPECT_EQ(2, log.GetAgentLogFileCount());
}

TEST(LogOpenTest, RefusesWhatCannotBeOpened) {
  TempDir dir;
  const long n = PlaceAgentLog(dir);
  // The joined file's size separates two refusals: an offset equal to it finds no log start, and
  // one byte more is past the end.
  const long agent_size = static_cast<long>(testsupport::ReadFile(AgentPath(dir, "u01")).size());
  // 300 characters exceed what an entry can hold, while the last case's name of 200 + 1 + 54 = 255
  // still fits and fails later, because no such file exists.
  const std::string long_name(300, 'n');
  const std::string long_dir(1030, 'd');
  const struct {
    const char* name;
    std::vector<Ev> events;
    long code;
  } cases[] = {
      {"missing agent log",
       {{5, "M0"}, Insert("I0", "u01", 0), Insert("I1", "u02", 0)},
       QEL_ERR_NO_SUCH_FILE},
      {"absent name", {{5, "M0"}, {38, "I0"}}, QEL_ERR_NO_SUCH_FILE},
      {"offset inside a record", {{5, "M0"}, Insert("I0", "u01", n - 10)}, QEL_ERR_NOT_LOG_START},
      {"offset at the file's end",
       {{5, "M0"}, Insert("I0", "u01", agent_size)},
       QEL_ERR_NOT_LOG_START},
      {"offset beyond the file",
       {{5, "M0"}, Insert("I0", "u01", agent_size + 1)},
       QEL_ERR_PAST_END},
      {"negative offset", {{5, "M0"}, Insert("I0", "u01", -5)}, QEL_ERR_PAST_END},
      {"offset beyond long",
       {{5, "M0"}, {38, "I0", {{"_QEL4", "u01"}, {"_QEL5", "99999999999999999999"}}}},
       QEL_ERR_PAST_END},
      {"name too long for an entry", {{5, "M0"}, Insert("I0", long_name, 0)}, QEL_ERR_OPEN_FAILED},
      {"name of 255 characters",
       {{5, "M0"}, Insert("I0", long_dir.substr(0, 200) + "/" + std::string(54, 'x'), 0)},
       QEL_ERR_NO_SUCH_FILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLog(dir.File("main"), c.events);
    CLog log;
    // A failed Open must leave nothing behind. In the first case "u01" is found before "u02" turns
    // out to be missing, and its entry has to go as well.
    EXPECT_EQ(c.code, log.Open(dir.File("main").c_str(), QEL_LOG_READ_MAPPED));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(0, log.GetAgentLogFileCount());
    EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.Close());
    CLogEvent event;
    EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, log.GetFirstLogEvent(&event));
  }

  // A composed path of 1,032 characters or more is refused before any file
  // is opened: a directory prefix that long.
  std::string deep = dir.path();
  // Each round adds 201 characters, so a start of 20 passes 1,025 and stops at 1,226. The path
  // grows by one directory at a time because mkdir creates a single level and a file name has its
  // own length limit.
  while (deep.size() < 1040) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(0, ::mkdir(deep.c_str(), 0775));
  }
  // The main log does exist at this path, so the refusal comes from the length and not from a
  // missing file.
  WriteLog(deep + "/main", {{5, "M0"}, Insert("I0", "u01", 0)});
  CLog log;
  EXPECT_EQ(QEL_ERR_OPEN_FAILED, log.Open((deep + "/main").c_str(), QEL_LOG_READ_MAPPED));
  // The same object is used after a refused Open without a Close between: the refusal has left it
  // closed, or these calls would report a log already open.
  EXPECT_EQ(QEL_ERR_NULL_ARGUMENT, log.Open(nullptr, QEL_LOG_READ_MAPPED));
  EXPECT_EQ(QEL_ERR_NO_SUCH_FILE, log.Open(dir.File("nothing").c_str(), QEL_LOG_READ_MAPPED));
}

TEST(LogOpenTest, MainLogsOfOtherShapes) {
  TempDir dir;
  PlaceAgentLog(dir);
  // Without any event: open, empty table, the main file's size.
  const std::string empty = WriteLog(dir.File("empty"), {});
  CLog log;
  ASSERT_EQ(QEL_OK, log.Open(dir.File("empty").c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(0, log.GetAgentLogFileCount());
  long size = 0;
  log.GetTotalLogSize(&size);
  EXPECT_EQ(static_cast<long>(empty.size()), size);
  // Multi-file mode follows from an event of type 5 in the main log, and this log has no events.
  EXPECT_FALSE(log.IsMultiFileMode());
  // The object is reused for the next main log, and Open refuses while a log is still open.
  log.Close();

  // Insert events without type 5: the table is filled, single-file mode.
  WriteLog(dir.File("single"), {{3, "M0"}, Insert("I0", "u01", 0), {4, "M1"}});
  ASSERT_EQ(QEL_OK, log.Open(dir.File("single").c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(1, log.GetAgentLogFileCount());
  EXPECT_FALSE(log.IsMultiFileMode());
  log.Close();

  // A record of type 0 read through the stream fails the open with 1; read
  // mapped, it ends the log.
  using testsupport::LogBuilder;
  using testsupport::RecordBuilder;
  testsupport::WriteFile(dir.File("zero"), LogBuilder()
                                               .Add(RecordBuilder().Type(5))
                                               .Add(RecordBuilder().Type(0))
                                               .Add(RecordBuilder().Type(38))
                                               .Build());
  EXPECT_EQ(QEL_ERR_NULL_ARGUMENT, log.Open(dir.File("zero").c_str(), QEL_LOG_READ_STREAM));
  ASSERT_EQ(QEL_OK, log.Open(dir.File("zero").c_str(), QEL_LOG_READ_MAPPED));
  // The type 38 record behind the type 0 record is not reached. It names no agent log, so reaching
  // it would have failed the Open, as the "absent name" case shows.
  EXPECT_EQ(0, log.GetAgentLogFileCount());
  log.Close();

  // A main log whose first record is not a log start record.
  testsupport::WriteFile(dir.File("headless"), RecordBuilder().Type(5).Build());
  EXPECT_EQ(QEL_ERR_NOT_LOG_START, log.Open(dir.File("headless").c_str(), QEL_LOG_READ_MAPPED));
  // A damaged record in the main log ends the scan with the reader's code.
  testsupport::WriteFile(
      dir.File("damaged"),
      LogBuilder()
          .Add(RecordBuilder().Type(5))
          .Add(RecordBuilder().Type(38).AddProperty("_QEL4", "u01").OverridePropertyCount(40))
          .Build());
  // The insert event claims 40 properties but carries one, so it cannot be read and the Open fails
  // as a whole.
  EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.Open(dir.File("damaged").c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_FALSE(log.IsOpen());
}

// The log file is chosen by the name in front of the identifier's number, ignoring letter case and
// extra hyphens. A name that no entry has, or no name at all, selects the main log file.
TEST(LogOpenTest, LogFileOfAnEventIdentifier) {
  TempDir dir;
  const std::string user = WriteLog(dir.File("user.log"), UserEvents("A"));
  ASSERT_EQ(0, ::mkdir(dir.File("agents").c_str(), 0775));
  testsupport::WriteFile(dir.File("agents/u07"), user);
  testsupport::WriteFile(AgentPath(dir, "u08"), user);
  WriteLog(dir.File("main"), {{5, "M0"}, Insert("I0", "agents/u07", 0), Insert("I1", "u08", 0)});
  CLog log;
  ASSERT_EQ(QEL_OK, log.Open(dir.File("main").c_str(), QEL_LOG_READ_MAPPED));
  // The expected pointers exist only once the log is open, so they are fetched before the table of
  // cases that refers to them.
  CLogFile* u07 = log.GetAgentLogFileInformation(0)->GetLogFile();
  CLogFile* u08 = log.GetAgentLogFileInformation(1)->GetLogFile();
  const struct {
    const char* id;
    long code;
    CLogFile* file;
  } cases[] = {
      {"u07-52", QEL_OK, u07},  // "_QEL4" is a path: its base name counts
      {"U08-52", QEL_OK, u08},
      {"--u08--52", QEL_OK, u08},
      {"main-52", QEL_OK, log.GetMainLogFile()},
      {"u09-52", QEL_OK, log.GetMainLogFile()},
      {"---", QEL_OK, log.GetMainLogFile()},
      {"", QEL_OK, log.GetMainLogFile()},
      {nullptr, QEL_ERR_NULL_ARGUMENT, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id == nullptr ? "null" : c.id);
    // Starting from null shows that a null identifier leaves the output untouched.
    CLogFile* file = nullptr;
    EXPECT_EQ(c.code, log.GetAgentLogFileFromEvent(c.id, file));
    EXPECT_EQ(c.file, file);
  }
  CLogFile* file = nullptr;
  // At 1,104 characters the identifier is refused for its length, although its name "u07" would
  // match an entry.
  const std::string too_long = "u07-" + std::string(1100, '1');
  EXPECT_EQ(QEL_ERR_NULL_ARGUMENT, log.GetAgentLogFileFromEvent(too_long.c_str(), file));
}

}  // namespace
