// The multi-file access functions (Log*): their codes, the walk, and the
// event slot they share with single-file context 1.
#include "loglib/api/log_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loglib/api/api_allocation.h"
#include "loglib/api/log_file_api.h"
#include "tests/multilog/multilog_fixture.h"

namespace {

using multilogtest::AgentLog;
using multilogtest::AgentPath;
using multilogtest::Concat;
using multilogtest::Insert;
using multilogtest::TagOf;
using multilogtest::UserEvents;
using multilogtest::UserTags;
using multilogtest::WriteLog;
using testsupport::TempDir;

// Leaves both families closed and context 1 current after each test.
class LogApiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The code is ignored because a test may already have closed its log, and LogClose then
    // reports QEL_ERR_NO_LOG_OPEN.
    LogClose();
    // LogFileClose acts on the current context, so each one is selected first. Context 1 comes
    // last because the loop leaves its final value selected for the next test.
    for (short context : {2, 1}) {
      LogFileSetContext(context);
      LogFileClose();
    }
  }

  // A main log "main" of a test with one agent log of two users.
  std::string MakeTest() {
    // The returned strings are kept because AgentLog joins both and the length of the first one
    // places user B. The files a.log and b.log also stay in the directory, where
    // TheFamiliesKeepApart opens them as single-file logs.
    const std::string a = WriteLog(dir_.File("a.log"), UserEvents("A", 0));
    const std::string b = WriteLog(dir_.File("b.log"), UserEvents("B", 0));
    testsupport::WriteFile(AgentPath(dir_, "u01"), AgentLog({a, b}));
    // Both insert events name u01. I0 starts at 0 and I1 at a.size() - 1, computed from what was
    // written for user A, so that a change to UserEvents needs no new number here.
    WriteLog(dir_.File("main"),
             {{5, "M0"},
              Insert("I0", "u01", 0, {{"_QEL1", "10"}, {"_QEL3", "1"}, {"_QEL84", "1"}}),
              Insert("I1", "u01", static_cast<long>(a.size() - 1),
                     {{"_QEL1", "20"}, {"_QEL3", "1"}, {"_QEL84", "2"}}),
              {6, "M1"}});
    return dir_.File("main");
  }

  TempDir dir_;
};

TEST_F(LogApiTest, CodesWithoutALog) {
  long value = 0;
  char* blob = nullptr;
  short size = 0;
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogClose());
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogGetSize(&value));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogGetCurrentLocation(&value));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogGetTotalUsers(&value));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogGetTotalComputers(&value));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogGetBlobPtr(&blob));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogGetBlobSize(&size));
  // The steps report the lack of a current event, not of a log. FailedOpenKeepsTheLogUntilClose
  // gets the other code from the same call once a failed open has left a log object behind.
  EXPECT_EQ(QEL_ERR_NO_CURRENT_EVENT, LogGetFirstEvent());
  EXPECT_EQ(QEL_ERR_NO_CURRENT_EVENT, LogGetNextEvent());
  EXPECT_EQ(QEL_ERR_NO_CURRENT_EVENT, LogGetLastChildEvent());
  EXPECT_EQ(QEL_ERR_NO_CURRENT_EVENT, LogGetPrevSiblingEvent());
}

TEST_F(LogApiTest, WalksTheWholeLog) {
  const std::string main = MakeTest();
  ASSERT_EQ(QEL_OK, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  // location starts at -1 so that the later check for a positive offset cannot pass on an
  // untouched variable.
  long users = 0, computers = 0, size = 0, location = -1;
  EXPECT_EQ(QEL_OK, LogGetTotalUsers(&users));
  EXPECT_EQ(QEL_OK, LogGetTotalComputers(&computers));
  EXPECT_EQ(QEL_OK, LogGetSize(&size));
  EXPECT_EQ(2, users);
  EXPECT_EQ(2, computers);
  EXPECT_EQ(static_cast<long>(testsupport::ReadFile(main).size()) + 30, size);

  std::vector<std::string> tags;
  int rc = LogGetFirstEvent();
  // The bound ends a walk that never reports an end. In that case rc is still QEL_OK and the check
  // for QEL_ERR_PAST_LOG_END fails instead of the test hanging.
  while (rc == QEL_OK && tags.size() < 100) {
    tags.push_back(TagOf(*g_pLogEvent_1));
    if (tags.back() == "B.1") {  // the user start: its BLOB, read in place
      char* blob = nullptr;
      short blob_size = 0;
      EXPECT_EQ(QEL_OK, LogGetBlobPtr(&blob));
      EXPECT_EQ(QEL_OK, LogGetBlobSize(&blob_size));
      EXPECT_EQ(32, blob_size);
      ASSERT_NE(nullptr, blob);
      EXPECT_EQ(43, blob[0]);
      // The main log's offset: after the second insert event.
      EXPECT_EQ(QEL_OK, LogGetCurrentLocation(&location));
      EXPECT_GT(location, 0);
    }
    rc = LogGetNextEvent();
  }
  EXPECT_EQ(QEL_ERR_PAST_LOG_END, rc);
  // The tags I0 and I1 are absent: in the walk each insert event gives way to the events of the
  // user it refers to, so M0, I0, I1, M1 reads as M0, all of A, all of B, M1.
  EXPECT_EQ(Concat({{"M0"}, UserTags("A"), UserTags("B"), {"M1"}}), tags);
  // The event made by the failed step is current all the same.
  ASSERT_NE(nullptr, g_pLogEvent_1);
  EXPECT_EQ(QEL_OK, LogClose());
  EXPECT_EQ(nullptr, g_pLog);
  EXPECT_EQ(nullptr, g_pLogEvent_1);
}

TEST_F(LogApiTest, TreeStepsKeepTheCurrentEventOnFailure) {
  ASSERT_EQ(QEL_OK, LogOpen(MakeTest().c_str(), QEL_LOG_READ_STREAM));
  ASSERT_EQ(QEL_OK, LogGetFirstEvent());  // M0, the test's level
  // The pointer is kept, not just the tag, to show that a failed step leaves the very same event
  // object current.
  CLogEvent* m0 = g_pLogEvent_1;
  EXPECT_EQ(QEL_ERR_NO_PREV_SIBLING, LogGetPrevSiblingEvent());
  EXPECT_EQ(m0, g_pLogEvent_1);
  // Last child and previous sibling together go through a level backwards: from M0 to its last
  // child M1, then to the event before M1.
  EXPECT_EQ(QEL_OK, LogGetLastChildEvent());
  EXPECT_EQ("M1", TagOf(*g_pLogEvent_1));
  EXPECT_EQ(QEL_OK, LogGetPrevSiblingEvent());  // the second insert event: user B
  EXPECT_EQ("B.0", TagOf(*g_pLogEvent_1));
  EXPECT_EQ(QEL_OK, LogGetNextEvent());
  EXPECT_EQ("B.1", TagOf(*g_pLogEvent_1));
  EXPECT_EQ(QEL_OK, LogGetLastChildEvent());
  EXPECT_EQ("B.6", TagOf(*g_pLogEvent_1));
  // B.6 has no children, so asking again from it fails and the position stays where it was.
  EXPECT_EQ(QEL_ERR_NO_LAST_CHILD, LogGetLastChildEvent());
  EXPECT_EQ("B.6", TagOf(*g_pLogEvent_1));
}

TEST_F(LogApiTest, FailedOpenKeepsTheLogUntilClose) {
  MakeTest();
  EXPECT_EQ(QEL_ERR_NO_SUCH_FILE, LogOpen(dir_.File("missing").c_str(), QEL_LOG_READ_MAPPED));
  // A failed open still leaves a log object in g_pLog. It answers LogGetSize with 0 and blocks a
  // further LogOpen, even of a file that exists, until LogClose removes it.
  ASSERT_NE(nullptr, g_pLog);
  // Starting from -1 shows that the 0 checked below was really stored by the call.
  long size = -1;
  EXPECT_EQ(QEL_OK, LogGetSize(&size));
  EXPECT_EQ(0, size);
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN, LogOpen(dir_.File("main").c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogGetFirstEvent());  // a closed CLog
  // LogClose reports an error because no file was open, yet it still clears both globals, which is
  // what makes a new LogOpen possible.
  EXPECT_EQ(QEL_ERR_NO_LOG_OPEN, LogClose());
  EXPECT_EQ(nullptr, g_pLog);
  EXPECT_EQ(nullptr, g_pLogEvent_1);
  // Tried only after the close, since with the log object still present the earlier call got
  // QEL_ERR_LOG_ALREADY_OPEN.
  EXPECT_EQ(QEL_ERR_NULL_ARGUMENT, LogOpen(nullptr, QEL_LOG_READ_MAPPED));
}

TEST_F(LogApiTest, TheFamiliesKeepApart) {
  const std::string main = MakeTest();
  // A single-file log in context 1, which owns the shared event slot.
  ASSERT_EQ(QEL_OK, LogFileOpen(dir_.File("a.log").c_str(), QEL_LOG_FILE_READ_MAPPED));
  // Remembered to show further down that the refused LogOpen calls neither replace nor release the
  // event owned by context 1.
  CLogEvent* shared = g_pLogEvent_1;
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(QEL_ERR_NOT_OPEN, LogGetFirstEvent());  // the event exists, the log does not
  EXPECT_EQ(QEL_ERR_NOT_OPEN, LogGetNextEvent());
  // Whichever context is current.
  ASSERT_EQ(QEL_OK, LogFileSetContext(2));
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(nullptr, g_pLog);
  EXPECT_EQ(shared, g_pLogEvent_1);
  ASSERT_EQ(QEL_OK, LogFileOpen(dir_.File("b.log").c_str(), QEL_LOG_FILE_READ_MAPPED));
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  // Context 2 is still current and is closed first, then context 1, so the next part starts with
  // no single-file log open in either.
  ASSERT_EQ(QEL_OK, LogFileClose());
  ASSERT_EQ(QEL_OK, LogFileSetContext(1));
  ASSERT_EQ(QEL_OK, LogFileClose());

  // Only a log file in context 2: its event is not the shared one, but the
  // current context's file counts.
  ASSERT_EQ(QEL_OK, LogFileSetContext(2));
  ASSERT_EQ(QEL_OK, LogFileOpen(dir_.File("b.log").c_str(), QEL_LOG_FILE_READ_MAPPED));
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  ASSERT_EQ(QEL_OK, LogFileClose());
  ASSERT_EQ(QEL_OK, LogFileSetContext(1));

  // The multi-file log open: no single-file log in either context.
  ASSERT_EQ(QEL_OK, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN,
            LogFileOpen(dir_.File("a.log").c_str(), QEL_LOG_FILE_READ_MAPPED));
  // The refusal must not depend on the context: the multi-file log shares its slot with context 1
  // only, but context 2 is turned down as well.
  ASSERT_EQ(QEL_OK, LogFileSetContext(2));
  EXPECT_EQ(QEL_ERR_LOG_ALREADY_OPEN,
            LogFileOpen(dir_.File("a.log").c_str(), QEL_LOG_FILE_READ_MAPPED));
  // Back to context 1 before the comparison below, because that is the context whose current event
  // is g_pLogEvent_1.
  ASSERT_EQ(QEL_OK, LogFileSetContext(1));
  ASSERT_EQ(QEL_OK, LogGetFirstEvent());
  EXPECT_EQ(g_pLogEvent_1, LogFileGetCurrentLogEvent());
  EXPECT_EQ(QEL_OK, LogClose());
}

TEST_F(LogApiTest, AllocationFailures) {
  const std::string main = MakeTest();
  // The argument is the number of allocations that succeed before one fails: 0 fails the first, 1
  // the second, and -1 turns the injection off. LogOpen must leave no log behind in either case,
  // or the next open would be refused as already open.
  logapi::InjectAllocationFailureForTesting(0);
  EXPECT_EQ(QEL_ERR_NO_MEMORY, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(nullptr, g_pLog);
  logapi::InjectAllocationFailureForTesting(1);
  EXPECT_EQ(QEL_ERR_NO_MEMORY, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  EXPECT_EQ(nullptr, g_pLog);
  EXPECT_EQ(nullptr, g_pLogEvent_1);
  // Turned off by hand here and at the end, as this fixture's TearDown does not do it.
  logapi::InjectAllocationFailureForTesting(-1);
  ASSERT_EQ(QEL_OK, LogOpen(main.c_str(), QEL_LOG_READ_MAPPED));
  ASSERT_EQ(QEL_OK, LogGetFirstEvent());
  logapi::InjectAllocationFailureForTesting(0);
  EXPECT_EQ(QEL_ERR_NO_MEMORY, LogGetNextEvent());
  // The step that ran out of memory did not move: M0 is still current, and the repeated call below
  // reaches A.0, the event directly after it, so nothing is skipped.
  EXPECT_EQ("M0", TagOf(*g_pLogEvent_1));
  logapi::InjectAllocationFailureForTesting(-1);
  EXPECT_EQ(QEL_OK, LogGetNextEvent());
  EXPECT_EQ("A.0", TagOf(*g_pLogEvent_1));
}

}  // namespace
