// The multi-file log over real merged agent logs: agent directories written
// by loggen, merged by the real fixlog_agent, joined under a main log written
// through the library (loggen's multi-agent test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loggen/multi_agent_run.h"
#include "loglib/multilog/agent_log_file_information.h"
#include "loglib/search/log_event_search_criteria.h"
#include "tests/multilog/multilog_fixture.h"
#include "tests/support/run_process.h"

namespace {

using testsupport::TempDir;

constexpr int kAgents = 2;
constexpr int kUsers = 3;
constexpr long kEvents = 25;

class MergedAgentLogsTest : public ::testing::Test {
 protected:
  // The records of the agent logs are read in either order (big-endian
  // after a merge on a little-endian host, little-endian after one on a
  // big-endian host), so the same walk runs on every host.
  void SetUp() override {
    loggen::MultiAgentPlan plan;
    plan.directory = dir_.File("test");
    plan.agents = kAgents;
    plan.users = kUsers;
    plan.events_per_user = kEvents;
    plan.seed = 3;
    std::string error;
    loggen::MultiAgentRun test;
    ASSERT_TRUE(test.Generate(plan, &error)) << error;
    for (int host = 1; host <= kAgents; ++host) {
      const testsupport::ProcessResult r = testsupport::RunProgram(
          FIXLOG_EMULATOR, FIXLOG_AGENT_PATH, {std::to_string(host)},
          plan.directory + "/" + loggen::AgentDirectoryName(host), {"KV_FIXLOG_DEBUG"});
      ASSERT_EQ(0, r.exit_status) << r.err;
    }
    ASSERT_TRUE(test.Join(plan.directory, kAgents, &error)) << error;
    test_ = plan.directory;
    main_ = plan.directory + "/" + loggen::kMainLogName;
  }

  // The size of the data file of the user an insert event names ("User",
  // its own log "u001" beside "d001" in the agent's directory).
  long DataFileSizeOf(CAgentLogFileInformation* entry) {
    char user[256] = {};
    if (entry->GetLogEvent()->GetEventSpecificPropertyValue("User", user, sizeof user) != QEL_OK ||
        user[0] != 'u') {
      ADD_FAILURE() << "no user log named";
      return 0;
    }
    user[0] = 'd';
    const std::string agent =
        loggen::AgentDirectoryName(static_cast<int>(entry->GetComputerNumber()));
    return static_cast<long>(testsupport::ReadFile(test_ + "/" + agent + "/" + user).size());
  }

  long TypeOf(CLogEvent& event) {
    QEL_LOG_EVENT_TYPE type = static_cast<QEL_LOG_EVENT_TYPE>(-1);
    event.GetEventType(&type);
    return type;
  }

  TempDir dir_;
  std::string test_;
  std::string main_;
};

TEST_F(MergedAgentLogsTest, OneTreeOverTheMergedUsers) {
  CLog log;
  ASSERT_EQ(QEL_OK, log.Open(main_.c_str(), QEL_LOG_READ_MAPPED));
  ASSERT_EQ(kAgents * kUsers, log.GetAgentLogFileCount());
  // Two agent log files, each shared by its users' entries; the VT data
  // offsets are the offsets fixlog_agent wrote into the user start records:
  // the sizes of the data files of the agent's users before. The merge
  // leaves them little-endian on every host (it converts the BLOBs on a
  // big-endian one) and they are read in host order, so a big-endian host
  // reads each with its four bytes reversed.
  long data_before = 0;
  for (int i = 0; i < log.GetAgentLogFileCount(); ++i) {
    CAgentLogFileInformation* entry = log.GetAgentLogFileInformation(i);
    EXPECT_EQ(i % kUsers == 0, entry->GetLogFileOpen()) << i;
    if (i % kUsers == 0) data_before = 0;
    const long read_here =
        coding::HostIsBigEndian()
            ? coding::ToLong(coding::ReverseBytes32(coding::LongBits(data_before)))
            : data_before;
    EXPECT_EQ(read_here, entry->GetVTDataOffset()) << i;
    data_before += DataFileSizeOf(entry);
  }

  // The walk: the test start, every user's events, the test end, then 198.
  CLogEvent event;
  long rc = log.GetFirstLogEvent(&event);
  std::vector<long> types;
  while (rc == QEL_OK && types.size() < 1000) {
    types.push_back(TypeOf(event));
    rc = log.GetNextLogEvent(&event, &event);
  }
  EXPECT_EQ(QEL_ERR_PAST_LOG_END, rc);
  ASSERT_EQ(static_cast<std::size_t>(2 + kAgents * kUsers * kEvents), types.size());
  EXPECT_EQ(5, types.front());
  EXPECT_EQ(6, types.back());
  for (int user = 0; user < kAgents * kUsers; ++user) {
    EXPECT_EQ(1, types[1 + user * kEvents]);  // configuration event first
    EXPECT_EQ(12, types[2 + user * kEvents]);
    EXPECT_EQ(13, types[kEvents + user * kEvents]);  // user end last
  }

  // Each user start is a root of its logical log file; its parent is the
  // test start; its last child the user end; its previous sibling the
  // configuration event.
  CLogEvent user;
  ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&user));
  CLogEventSearchCriteria starts;
  starts.AddEventType(12);
  int found = 0;
  while (log.FindNextEvent(&user, &user, &starts) == QEL_OK) {
    ++found;
    CLogEvent other;
    ASSERT_EQ(QEL_OK, log.GetParentLogEvent(&user, &other));
    EXPECT_EQ(5, TypeOf(other));
    ASSERT_EQ(QEL_OK, log.GetLastChildLogEvent(&user, &other));
    EXPECT_EQ(13, TypeOf(other));
    ASSERT_EQ(QEL_OK, log.GetPrevSiblingLogEvent(&user, &other));
    EXPECT_EQ(1, TypeOf(other));
  }
  EXPECT_EQ(kAgents * kUsers, found);

  // A filter of the user ends: the walk passes over them.
  CLogEventSearchCriteria ends;
  ends.AddEventType(13);
  log.SetFilter(&ends);
  long walked = 0;
  rc = log.GetFirstLogEvent(&event);
  while (rc == QEL_OK && walked < 1000) {
    EXPECT_NE(13, TypeOf(event));
    ++walked;
    rc = log.GetNextLogEvent(&event, &event);
  }
  EXPECT_EQ(QEL_ERR_PAST_LOG_END, rc);
  EXPECT_EQ(static_cast<long>(types.size()) - kAgents * kUsers, walked);
}

}  // namespace
