// Contexts, opening and closing, and the codes of the functions called in the
// wrong state.
#include <functional>
#include <string>
#include <vector>

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "tests/api/api_test_util.h"

namespace {

using apitest::ApiTest;
using apitest::EventSpec;
using apitest::RecordHolder;

// Exercises the C-style log file functions against the state they depend on: the current context
// number, and per context a log file slot and an event slot. Expected return codes are compared
// together with the slots, so a refused call is also shown to have left things as they were.
// Tables of named calls are run in order by one helper, and single sequences of open, read and
// close cover the transitions. Because the slots are global, steps within a test depend on the
// ones before, and a context must be closed before it can be opened again.
struct Call {
  const char* name;
  std::function<int()> run;
  int expected;
};

// Runs the calls in vector order, each at the moment it is compared, so a lambda sees the context
// and variables as they are then, not as they were when the table was built. EXPECT_EQ does not
// stop the loop: one wrong code still lets the remaining calls run, and the name tells which one
// differed. Whatever a lambda captures by reference must outlive this call.
void ExpectCodes(const std::vector<Call>& calls) {
  for (const Call& call : calls) EXPECT_EQ(call.run(), call.expected) << call.name;
}

TEST_F(ApiTest, SetContextAcceptsOnlyOneAndTwo) {
  EXPECT_EQ(nCurrentLogFile, 1) << "context 1 is current at start-up";
  struct Case {
    short context;
    int expected;
    short current_after;
  };
  // The order matters, since each row starts from the context the row before left. After {2, 0, 2}
  // the row {0, 195, 2} shows that a refused number keeps context 2 and does not fall back to 1.
  // The last two rows go from 2 to 1 and then select 1 again, which also answers 0.
  const Case cases[] = {{0, 195, 1}, {3, 195, 1}, {-1, 195, 1}, {2, 0, 2},
                        {0, 195, 2}, {1, 0, 1},   {1, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(LogFileSetContext(c.context), c.expected) << c.context;
    EXPECT_EQ(nCurrentLogFile, c.current_after) << c.context;
  }
}

// Every function in a context without log file, in both contexts. The event
// functions test the event first, the BLOB and record functions the file
// first, the file-as-a-whole functions answer 197.
TEST_F(ApiTest, CodesWithoutLogFile) {
  RecordHolder record;
  char* pointer = nullptr;
  short size = 0;
  long value = 0;
  // Neither 0 nor 1, the values IsLastByteEOF stores on success, so a write by the refused calls
  // would show in the check after the loop.
  int flag = 7;
  const std::vector<Call> calls = {
      {"LogFileClose", [] { return LogFileClose(); }, 197},
      {"LogFileGetFirstEvent", [&] { return LogFileGetFirstEvent(record.get()); }, 192},
      {"LogFileGetNextEvent", [&] { return LogFileGetNextEvent(record.get()); }, 192},
      {"LogFileGetBlobPtr", [&] { return LogFileGetBlobPtr(&pointer); }, 175},
      {"LogFileGetBlobSize", [&] { return LogFileGetBlobSize(&size); }, 175},
      {"LogFileByteSwapEvent", [] { return LogFileByteSwapEvent(); }, 175},
      {"LogFileByteSwapFirstEvent", [] { return LogFileByteSwapFirstEvent(); }, 175},
      {"LogFileGetCurrentLocation", [&] { return LogFileGetCurrentLocation(&value); }, 197},
      {"LogFileGetSize", [&] { return LogFileGetSize(&value); }, 197},
      {"LogFileGetStartLogFilePtr", [&] { return LogFileGetStartLogFilePtr(&pointer); }, 197},
      {"IsLastByteEOF", [&] { return IsLastByteEOF(&flag); }, 175},
  };
  // One table serves both contexts, because the functions look up the current context when they
  // run.
  for (short context : {1, 2}) {
    SCOPED_TRACE(context);
    ASSERT_EQ(LogFileSetContext(context), 0);
    ExpectCodes(calls);
    EXPECT_EQ(LogFileGetCurrentLogFile(), nullptr);
    EXPECT_EQ(LogFileGetCurrentLogEvent(), nullptr);
  }
  EXPECT_EQ(flag, 7);
}

// Null pointer arguments with a log open: 1, and nothing moves.
TEST_F(ApiTest, NullArgumentsAreRefusedWithoutEffect) {
  // Two different types make the reading position visible: a refused call that advanced would
  // change which type is read next.
  const std::string path =
      WriteLog("u001", apitest::LogOf({apitest::OfType(3), apitest::OfType(13)}).Build());
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  RecordHolder record;
  ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);

  // A member-wise copy that shares its other pointers with the record. Just the copy loses its
  // start time, so the record itself stays usable for the reads further down.
  LogEventData no_times = *record.get();
  no_times.start = nullptr;
  // LogFileOpen answers 199 here although its path is null, since the open log is tested before
  // the path. With no log open the same null path gives 1, as checked at the end.
  const std::vector<Call> calls = {
      {"LogFileOpen", [] { return LogFileOpen(nullptr, QEL_LOG_FILE_READ_MAPPED); }, 199},
      {"LogFileGetFirstEvent", [] { return LogFileGetFirstEvent(nullptr); }, 1},
      {"LogFileGetNextEvent", [] { return LogFileGetNextEvent(nullptr); }, 1},
      {"LogFileGetNextEvent without start", [&] { return LogFileGetNextEvent(&no_times); }, 1},
      {"AllocSpecificArray", [] { return AllocSpecificArray(nullptr); }, 1},
      {"LogFileGetBlobPtr", [] { return LogFileGetBlobPtr(nullptr); }, 1},
      {"LogFileGetBlobSize", [] { return LogFileGetBlobSize(nullptr); }, 1},
      {"LogFileGetCurrentLocation", [] { return LogFileGetCurrentLocation(nullptr); }, 1},
      {"LogFileGetSize", [] { return LogFileGetSize(nullptr); }, 1},
      {"LogFileGetStartLogFilePtr", [] { return LogFileGetStartLogFilePtr(nullptr); }, 1},
      {"IsLastByteEOF", [] { return IsLastByteEOF(nullptr); }, 1},
      {"EventInit", [] { return EventInit(nullptr); }, 1},
      {"EventClear", [] { return EventClear(nullptr); }, 1},
      {"EventFillTimes", [] { return EventFillTimes(nullptr, 0, 0); }, 1},
  };
  ExpectCodes(calls);

  // The refused reads did not advance: the next event is still the second.
  EXPECT_EQ(record->type, 3);
  ASSERT_EQ(LogFileGetNextEvent(record.get()), 0);
  EXPECT_EQ(record->type, 13);
  ASSERT_EQ(LogFileClose(), 0);

  // With no log open, a null path is refused before anything is created.
  EXPECT_EQ(LogFileOpen(nullptr, QEL_LOG_FILE_UPDATE_MAPPED), 1);
  EXPECT_EQ(LogFileGetCurrentLogFile(), nullptr);
  EXPECT_EQ(LogFileGetCurrentLogEvent(), nullptr);
}

TEST_F(ApiTest, SecondOpenInTheSameContextIsRefused) {
  const std::string first = WriteLog("u001", apitest::LogOf({apitest::OfType(3)}).Build());
  const std::string second = WriteLog("u002", apitest::LogOf({apitest::OfType(7)}).Build());
  ASSERT_EQ(LogFileOpen(first.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  // Kept to compare identity later: a refused open must leave this very object in the slot, not an
  // equal replacement.
  CLogFile* file = LogFileGetCurrentLogFile();
  ASSERT_NE(file, nullptr);
  ASSERT_NE(LogFileGetCurrentLogEvent(), nullptr);

  EXPECT_EQ(LogFileOpen(second.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), QEL_ERR_LOG_ALREADY_OPEN);
  EXPECT_EQ(LogFileGetCurrentLogFile(), file);
  RecordHolder record;
  ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
  EXPECT_EQ(record->type, 3) << "the first file stays open and current";

  // Closing empties the slots; then the context can be opened again.
  EXPECT_EQ(LogFileClose(), 0);
  EXPECT_EQ(LogFileGetCurrentLogFile(), nullptr);
  EXPECT_EQ(LogFileGetCurrentLogEvent(), nullptr);
  EXPECT_EQ(LogFileClose(), QEL_ERR_NO_LOG_OPEN);
  // Type 7 is stored in the second file alone, so reading it proves that nothing of the first log
  // is left; the mode may differ from the earlier open too.
  ASSERT_EQ(LogFileOpen(second.c_str(), QEL_LOG_FILE_READ_STREAM), 0);
  ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
  EXPECT_EQ(record->type, 7);
}

// A failed open keeps both objects: the context counts as open until closed.
TEST_F(ApiTest, FailedOpenCountsAsOpenUntilClosed) {
  // A valid log, so that its refusal below can come from the state of the context alone.
  const std::string present = WriteLog("u001", apitest::LogOf({apitest::OfType(3)}).Build());
  const std::string missing = dir_.File("u404");
  struct Case {
    QEL_LOG_FILE_MODE mode;
    int open_code;
  };
  const Case cases[] = {{QEL_LOG_FILE_UPDATE_MAPPED, 174}, {QEL_LOG_FILE_READ_STREAM, 174}};
  // The second pass relies on the first having emptied the slots; otherwise its open would answer
  // QEL_ERR_LOG_ALREADY_OPEN instead of 174.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(LogFileOpen(missing.c_str(), c.mode), c.open_code);
    EXPECT_NE(LogFileGetCurrentLogFile(), nullptr);
    EXPECT_NE(LogFileGetCurrentLogEvent(), nullptr);
    EXPECT_EQ(LogFileOpen(present.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), QEL_ERR_LOG_ALREADY_OPEN);
    RecordHolder record;
    EXPECT_EQ(LogFileGetFirstEvent(record.get()), QEL_ERR_NOT_OPEN) << "CLogFile: not open";
    // A close that reports an error still empties both slots. The code therefore does not mean
    // that the context is still taken, and the close after it finds no log.
    EXPECT_EQ(LogFileClose(), QEL_ERR_NOT_OPEN) << "CLogFile::Close of a closed file";
    EXPECT_EQ(LogFileGetCurrentLogFile(), nullptr);
    EXPECT_EQ(LogFileGetCurrentLogEvent(), nullptr);
    EXPECT_EQ(LogFileClose(), QEL_ERR_NO_LOG_OPEN);
  }
}

// While the multi-file log is open neither context opens; an event in the
// shared slot without a file (the multi-file family's) is not taken over, and
// the event functions of context 1 do not touch it.
TEST_F(ApiTest, OpenIsRefusedWhileTheMultiFileLogHoldsTheSharedSlot) {
  const std::string path = WriteLog("u001", apitest::LogOf({apitest::OfType(3)}).Build());
  // Gives g_pLog a non-null value without building a CLog. It must not be dereferenced, so the
  // test holds as long as the open functions look no further than whether the pointer is null.
  int stand_in = 0;
  g_pLog = reinterpret_cast<CLog*>(&stand_in);
  for (short context : {1, 2}) {
    ASSERT_EQ(LogFileSetContext(context), 0);
    EXPECT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), QEL_ERR_LOG_ALREADY_OPEN)
        << context;
    EXPECT_EQ(LogFileGetCurrentLogFile(), nullptr);
  }
  // The loop ended in context 2, while the shared event slot is the one of context 1.
  ASSERT_EQ(LogFileSetContext(1), 0);
  CLogEvent shared;
  g_pLogEvent_1 = &shared;
  // Cleared once the event is in place, so that the next refusal is caused by the event slot
  // alone.
  g_pLog = nullptr;
  EXPECT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), QEL_ERR_LOG_ALREADY_OPEN);
  RecordHolder record;
  short size = 0;
  // With an event in the slot the test for a current event passes, and the missing file decides
  // the code: QEL_ERR_NOT_OPEN, not the 192 given when both slots are empty.
  EXPECT_EQ(LogFileGetFirstEvent(record.get()), QEL_ERR_NOT_OPEN);
  EXPECT_EQ(LogFileGetNextEvent(record.get()), QEL_ERR_NOT_OPEN);
  EXPECT_EQ(LogFileGetBlobSize(&size), QEL_ERR_NOT_OPEN);
  EXPECT_EQ(LogFileByteSwapEvent(), QEL_ERR_NOT_OPEN);
  EXPECT_EQ(LogFileClose(), QEL_ERR_NO_LOG_OPEN);
  EXPECT_EQ(g_pLogEvent_1, &shared);
  EXPECT_EQ(LogFileGetCurrentLogEvent(), &shared);
  // The slot points to a local object and would dangle after the test if it were not emptied here.
  g_pLogEvent_1 = nullptr;

  // Context 2 is not concerned by the shared slot.
  ASSERT_EQ(LogFileSetContext(2), 0);
  EXPECT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
}

TEST_F(ApiTest, OpenReportsAllocationFailureAndKeepsNothing) {
  const std::string path = WriteLog("u001", apitest::LogOf({apitest::OfType(3)}).Build());
  // With 1 the log file object already exists when the event allocation fails, so the open has to
  // give it up again for both slots to be null.
  for (int failing : {0, 1}) {  // the log file, then the event
    logapi::InjectAllocationFailureForTesting(failing);
    EXPECT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 38) << failing;
    EXPECT_EQ(LogFileGetCurrentLogFile(), nullptr);
    EXPECT_EQ(LogFileGetCurrentLogEvent(), nullptr);
  }
  // No failure is injected for this call; it succeeds only if the failed attempts left neither a
  // filled slot nor a pending failure.
  EXPECT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
}

}  // namespace
