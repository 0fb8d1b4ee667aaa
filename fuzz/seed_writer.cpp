// fuzz_seed_writer <directory>: writes the seed corpora of the harnesses,
// built with the tests' own record encoders (tests/support/record_encoder.h
// and tests/blob/blob_record_encoder.h), never with the library's writer.
//
//   <directory>/log/   whole log files: a user log with every BLOB kind, a
//                      configuration event and a tree of levels; the same
//                      converted to little-endian; one without terminator;
//                      an agent log of two user logs; a log holding only its
//                      start record; logs whose records carry the tree links
//                      the writer gives them (a level holding a closed level,
//                      levels left open when writing stopped), alone and as
//                      an agent log
//   <directory>/blob/  the protocol records on their own, one per file
//   <directory>/multilog/  inputs of fuzz_multi_log: a flag byte, the main
//                      log's length (2 bytes, big-endian), a main log with a
//                      test level of insert events, then an agent log of two
//                      user logs (one with a tree of levels)
//   <directory>/tool/  whole working directories in the input format of
//                      merge_tool_fuzzer.cpp: users that merge, users that
//                      are skipped, converted runs, outputs linked to inputs,
//                      an agent data file that cannot be created
//   <directory>/logview/  inputs of fuzz_logview_verify: "IDX\n", an index
//                      cNN, a blank line and the agent log of its user logs
//                      (the sound index, and one with a wrong count line and
//                      sizes)
//
// The log seeds serve fuzz_log_walk and fuzz_merge_walk (and, as log files,
// fuzz_logview_verify), the BLOB seeds fuzz_blob_convert and
// fuzz_byte_swap_blob, the tool seeds fuzz_merge_tool.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/blob/blob_record_encoder.h"
#include "tests/support/record_encoder.h"

namespace {

using blobtest::Record;
using testsupport::ByteOrder;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// One protocol record of each kind, and a few variants of the text tails.
std::vector<std::pair<std::string, std::string>> Blobs() {
  std::vector<std::pair<std::string, std::string>> blobs;
  // Kind 1, "send" (58): protocol ASCII, data inside the data file.
  blobs.emplace_back("cmd1_send", blobtest::Command(58, 1, 1)
                                      .I32(4, 7)
                                      .U16(8, 65535)
                                      .U16(10, 3)
                                      .I32(12, 100)
                                      .I32(16, 20)
                                      .I32(20, -5)
                                      .Tail("cmd-id")
                                      .Bytes());
  // Kind 2, "user_defined" (0): the command ID, a zero byte, the name.
  blobs.emplace_back("cmd2_user_defined", blobtest::Command(0, 2, 3)
                                              .I32(16, 0)
                                              .I32(24, 9)
                                              .Tail(std::string("abc\0mycommand", 13))
                                              .Bytes());
  // Kind 3, "sync_point" (28).
  blobs.emplace_back("cmd3_sync_point", blobtest::Command(28, 3, 9)
                                            .I32(12, 4000)
                                            .I32(16, 200)
                                            .I32(32, 11)
                                            .I32(36, 12)
                                            .Tail("sync")
                                            .Bytes());
  // Kind 4, "user_start" (43): the user record the merge tool patches.
  blobs.emplace_back("user_start", Record(43, blobtest::kFixedUser)
                                       .U8(3, 4)
                                       .I32(4, 1)
                                       .I32(24, 0)
                                       .I16(28, 2)
                                       .Tail("vu01")
                                       .Bytes());
  // Kind 5, "environment" (33): a choice ("Think_dist") and a text ("Mysstack").
  blobs.emplace_back("env_choice", Record(33, blobtest::kFixedEnv).U8(2, 100).I32(4, 2).Bytes());
  blobs.emplace_back("env_text",
                     Record(33, blobtest::kFixedEnv).U8(2, 83).Tail("stack-value").Bytes());
  // Kind 6, "script start" (35).
  blobs.emplace_back("script_start",
                     Record(35, blobtest::kFixedScript).I32(4, 1).I32(8, 2).Tail("s1").Bytes());
  // A record whose length byte says more than the BLOB holds.
  blobs.emplace_back("cmd1_long_length",
                     blobtest::Command(58, 1, 1).Tail("id").Length(200).Bytes());
  return blobs;
}

std::string Blob(const std::string& name) {
  for (const auto& [n, bytes] : Blobs()) {
    if (n == name) return bytes;
  }
  return std::string();
}

// One user log: start, user start (12), a level (3) holding every command
// kind, a call (10/30), a verification point (20), the configuration event
// (1), environment and script events, the level's end (4), user end (13).
LogBuilder UserLog(long user_index) {
  LogBuilder log;
  log.Add(RecordBuilder().Type(1).Description("configuration").AddProperty("host", "agent01"));
  const long config_at = log.OffsetOf(1);
  auto event = [&](long type) {
    return RecordBuilder()
        .Type(type)
        .StartTime(1000000 + user_index)
        .EndTime(1000010)
        .ConfigEventPosition(config_at);
  };
  log.Add(event(12).Blob(Blob("user_start")).AddProperty("user", "vu01"));
  log.Add(event(33).Blob(Blob("env_choice")));
  log.Add(event(33).Blob(Blob("env_text")));
  log.Add(event(35).Blob(Blob("script_start")));
  log.Add(event(3).Description("level"));
  log.Add(event(40).Blob(Blob("cmd1_send")).Result(1).FailureReason(2).Description("failed"));
  log.Add(event(49).Blob(Blob("cmd2_user_defined")));
  log.Add(event(40).Blob(Blob("cmd3_sync_point")));
  log.Add(event(10));
  log.Add(event(30));
  log.Add(event(20).AddProperty("_QEL37", "1").AddProperty("name", std::string("a\0b", 3)));
  log.Add(event(4));
  log.Add(event(13));
  return log;
}

// A log whose records are linked as the writer links them: each entry gives
// its type, the indexes (from 1, 0 none) of its parent, previous sibling and
// last child, and its properties.
struct Linked {
  long type;
  int parent, prev, last;
  std::vector<std::pair<std::string, std::string>> props;
};

LogBuilder LinkedLog(const std::vector<Linked>& records, bool terminator) {
  // Offsets of the records built without links: the links change no size.
  LogBuilder plain;
  for (const Linked& r : records) {
    RecordBuilder record;
    record.Type(r.type).StartTime(1000000).EndTime(1000001);
    for (const auto& [name, value] : r.props) record.AddProperty(name, value);
    plain.Add(record);
  }
  LogBuilder log;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Linked& r = records[i];
    const long at = plain.OffsetOf(static_cast<int>(i + 1));
    auto distance = [&](int to) { return to == 0 ? 0 : plain.OffsetOf(to) - at; };
    RecordBuilder record;
    record.Type(r.type).StartTime(1000000).EndTime(1000001);
    for (const auto& [name, value] : r.props) record.AddProperty(name, value);
    record.Links(distance(r.parent), distance(r.prev), distance(r.last));
    log.Add(record);
  }
  log.Terminator(terminator);
  return log;
}

// Inputs of fuzz_multi_log.
std::vector<std::pair<std::string, std::string>> MultiLogSeeds() {
  const std::string user_a = UserLog(1).Terminator(false).Build();
  // A user: configuration event, user level (12 .. 13) holding a script
  // level (14 .. 15) of a command and a verification point.
  const std::string user_b = LinkedLog({{1, 0, 0, 0, {{"Tag", "B0"}}},
                                        {12, 0, 1, 7, {{"Tag", "B1"}}},
                                        {14, 2, 0, 6, {{"Tag", "B2"}}},
                                        {40, 3, 0, 0, {{"Tag", "B3"}}},
                                        {20, 3, 4, 0, {{"_QEL37", "1"}}},
                                        {15, 3, 5, 0, {}},
                                        {13, 2, 3, 0, {}}},
                                       false)
                                 .Build();
  const std::string agent = user_a + user_b;
  const std::string b_start = std::to_string(user_a.size());
  auto input = [](unsigned char flags, const std::string& main, const std::string& agent_log) {
    std::string bytes(1, static_cast<char>(flags));
    bytes += static_cast<char>((main.size() >> 8) & 0xFF);
    bytes += static_cast<char>(main.size() & 0xFF);
    return bytes + main + agent_log;
  };
  auto main_log = [](std::vector<std::vector<std::pair<std::string, std::string>>> inserts) {
    std::vector<Linked> records = {{5, 0, 0, 0, {{"Tag", "M0"}}}};
    const int end = static_cast<int>(inserts.size()) + 2;
    records[0].last = end;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
      records.push_back({38, 1, static_cast<int>(i == 0 ? 0 : i + 1), 0, inserts[i]});
    }
    records.push_back({6, 1, end - 1, 0, {{"Tag", "M1"}}});
    return LinkedLog(records, true).Build();
  };
  std::vector<std::pair<std::string, std::string>> seeds;
  const std::string two_users =
      main_log({{{"_QEL4", "u01"}, {"_QEL5", "0"}, {"_QEL3", "1"}, {"_QEL84", "1"}},
                {{"_QEL4", "U01"}, {"_QEL5", b_start}, {"_QEL1", "100"}, {"_QEL85", "2"}}});
  for (unsigned char flags = 0; flags < 12; flags += 3) {
    seeds.emplace_back("two_users_" + std::to_string(flags), input(flags, two_users, agent));
  }
  seeds.emplace_back("same_offset_twice", input(2,
                                                main_log({{{"_QEL4", "u01"}, {"_QEL5", b_start}},
                                                          {{"_QEL4", "u01"}, {"_QEL5", b_start}}}),
                                                agent));
  seeds.emplace_back(
      "inserting_itself",
      input(4,
            main_log({{{"_QEL4", "./main"}, {"_QEL5", "0"}}, {{"_QEL4", "./u01"}, {"_QEL5", "0"}}}),
            agent));
  seeds.emplace_back(
      "ending_with_insert",
      input(1, LinkedLog({{5, 0, 0, 2, {}}, {38, 1, 0, 0, {{"_QEL4", "u01"}}}}, true).Build(),
            agent));
  return seeds;
}

// A tree of records with the links the library's writer gives them, built
// here from each record's parent, previous sibling and last child (indexes
// into `nodes`, -1 none). The configuration event comes first; every other
// record names it.
struct Node {
  long type;
  int parent;
  int prev;
  int last;
  std::string blob;
};

LogBuilder TreeLog(const std::vector<Node>& nodes) {
  LogBuilder plain;
  for (const Node& n : nodes) {
    plain.Add(RecordBuilder().Type(n.type).Blob(n.blob).AddProperty("host", "agent01"));
  }
  auto at = [&](int index) { return plain.OffsetOf(index + 1); };
  auto distance = [&](int to, int from) { return to < 0 ? 0 : at(to) - at(from); };
  LogBuilder log;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const Node& n = nodes[static_cast<std::size_t>(i)];
    log.Add(RecordBuilder()
                .Type(n.type)
                .Blob(n.blob)
                .AddProperty("host", "agent01")
                .RecordIndex(i)
                .ConfigEventPosition(n.type == 1 ? 0 : at(0))
                .Links(distance(n.parent, i), distance(n.prev, i), distance(n.last, i)));
  }
  return log;
}

// Configuration event, then a user (12 ... 13) holding a script (14 ... 15)
// that holds a command, a level (3 ... 4) with a command and a VP, and a
// user-defined command.
LogBuilder ClosedTree() {
  return TreeLog({{1, -1, -1, -1, ""},
                  {12, -1, 0, 9, Blob("user_start")},
                  {14, 1, -1, 8, Blob("script_start")},
                  {40, 2, -1, -1, Blob("cmd1_send")},
                  {3, 2, 3, 6, ""},
                  {40, 4, -1, -1, Blob("cmd3_sync_point")},
                  {4, 4, 5, -1, ""},
                  {49, 2, 4, -1, Blob("cmd2_user_defined")},
                  {15, 2, 7, -1, ""},
                  {13, 1, 2, -1, ""}});
}

// A user whose levels were still open when writing stopped: each last
// child is the most recent record of its level, the innermost a command.
LogBuilder OpenTree() {
  return TreeLog({{1, -1, -1, -1, ""},
                  {12, -1, 0, 2, Blob("user_start")},
                  {14, 1, -1, 4, Blob("script_start")},
                  {40, 2, -1, -1, Blob("cmd1_send")},
                  {3, 2, 3, 5, ""},
                  {40, 4, -1, -1, Blob("cmd3_sync_point")}});
}

// Raw data of a user data file.
std::string Data(std::size_t size, int user) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + user * 31);
  return bytes;
}

// One input of fuzz_merge_tool: the control bytes, the list file, then the
// user logs and data files u001, d001, u002, d002, ...
std::string ToolInput(const std::string& control, const std::string& list,
                      const std::vector<std::string>& files) {
  static const std::string kSeparator = "\n--part--\n";
  std::string input = control + kSeparator + list;
  for (const std::string& file : files) input += kSeparator + file;
  return input;
}

std::vector<std::pair<std::string, std::string>> ToolInputs() {
  const std::string u1 = UserLog(1).Build();
  const std::string u2 = UserLog(2).Build();
  const std::string u3 = UserLog(3).Terminator(false).Build();
  const std::string unknown_code = LogBuilder()
                                       .Add(RecordBuilder().Type(12).Blob(std::string("\x05\x08"
                                                                                      "abcdef",
                                                                                      8)))
                                       .Build();
  const std::vector<std::string> three = {u1, Data(100, 1), u2, Data(50, 2), u3, ""};
  const std::string list = "u001\nu002\nu003\n";
  std::vector<std::pair<std::string, std::string>> inputs;
  inputs.emplace_back("three_users", ToolInput(std::string(4, '\0'), list, three));
  inputs.emplace_back("three_users_converted", ToolInput("\x03", list, three));
  inputs.emplace_back("skipped_users",
                      ToolInput("\x02", "u001 u004 u01 u1234567 u002\nd001\nu003\n",
                                {u1, Data(10, 1), LogBuilder().Build(), Data(5, 2)}));
  inputs.emplace_back("unknown_record_type_converted",
                      ToolInput("\x02", "u001\nu002\n", {u1, "", unknown_code, Data(3, 2)}));
  // Traps: the agent log a link to the first user log; the index a hard
  // link to the list file; the agent data file a directory, with and
  // without user data.
  inputs.emplace_back("agent_log_linked_to_user_log",
                      ToolInput(std::string("\x10\x00\x01", 3), list, three));
  inputs.emplace_back("index_hard_linked_to_list",
                      ToolInput(std::string("\x20\x01\x00", 3), list, three));
  inputs.emplace_back("agent_data_blocked", ToolInput(std::string("\x31\x00", 2), list, three));
  inputs.emplace_back("agent_data_dangling_without_data",
                      ToolInput(std::string("\x34\x01", 2), "u001\n", {u1, ""}));
  return inputs;
}

bool MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool Write(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string log_dir = root + "/log";
  const std::string blob_dir = root + "/blob";
  const std::string multilog_dir = root + "/multilog";
  const std::string tool_dir = root + "/tool";
  const std::string logview_dir = root + "/logview";
  if (!MakeDirectory(root) || !MakeDirectory(log_dir) || !MakeDirectory(blob_dir) ||
      !MakeDirectory(multilog_dir) || !MakeDirectory(tool_dir) || !MakeDirectory(logview_dir)) {
    std::perror("fuzz_seed_writer: mkdir");
    return 1;
  }

  std::vector<std::pair<std::string, std::string>> logs;
  logs.emplace_back("user_log", UserLog(1).Build());
  logs.emplace_back("user_log_little", UserLog(1).Build(ByteOrder::kLittle));
  logs.emplace_back("user_log_no_terminator", UserLog(2).Terminator(false).Build());
  logs.emplace_back("agent_log",
                    UserLog(1).Terminator(false).Build() + UserLog(2).Terminator(false).Build());
  logs.emplace_back("start_only", LogBuilder().Build());
  logs.emplace_back("tree_closed", ClosedTree().Build());
  logs.emplace_back("tree_open", OpenTree().Build());
  logs.emplace_back("tree_agent_log",
                    OpenTree().Terminator(false).Build() + ClosedTree().Terminator(false).Build());

  bool ok = true;
  for (const auto& [name, bytes] : logs) ok = Write(log_dir + "/" + name, bytes) && ok;
  for (const auto& [name, bytes] : Blobs()) ok = Write(blob_dir + "/" + name, bytes) && ok;
  for (const auto& [name, bytes] : MultiLogSeeds()) {
    ok = Write(multilog_dir + "/" + name, bytes) && ok;
  }
  for (const auto& [name, bytes] : ToolInputs()) ok = Write(tool_dir + "/" + name, bytes) && ok;
  // Agent directories for fuzz_logview_verify.
  {
    const std::string a = ClosedTree().Terminator(false).Build();
    const std::string b = OpenTree().Terminator(false).Build();
    const std::string sizes =
        "u001 " + std::to_string(a.size()) + "\nu002 " + std::to_string(b.size()) + "\n";
    ok = Write(logview_dir + "/agent_dir", "IDX\n2\n" + sizes + "\n" + a + b) && ok;
    ok = Write(logview_dir + "/agent_dir_bad_index", "IDX\n3\nu001 10\nu002 x\n\n" + a + b) && ok;
  }
  if (!ok) {
    std::perror("fuzz_seed_writer: write");
    return 1;
  }
  return 0;
}
