// The checks of `verify` on logs of the tests' own encoder: a sound log
// passes, and each damage is reported at the offset of the field concerned.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "logview/check/byte_view.h"
#include "logview/check/problem_list.h"
#include "logview/commands/verify_command.h"
#include "tests/support/record_encoder.h"

namespace {

using testsupport::ByteOrder;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// Records of 52 bytes: start 0, configuration 52, user start 104 (its level
// holding a command at 156 and the user end at 208), terminator 260.
constexpr long kConfig = 52, kBegin = 104, kLeaf = 156, kEnd = 208, kTerminator = 260;

// Links takes the distances to the parent, the previous sibling and the last child, each counted
// from the record's own start, with 0 for no link. User start at 104 thus holds 52 - 104 = -52 for
// its previous sibling and 208 - 104 = 104 for its last child. The log start record is not in this
// list, so r[0] is the configuration at 52, r[1] the user start, r[2] the command and r[3] the
// user end.
std::vector<RecordBuilder> SoundRecords() {
  return {
      RecordBuilder().Type(1),
      RecordBuilder()
          .Type(12)
          .Links(0, kConfig - kBegin, kEnd - kBegin)
          .ConfigEventPosition(kConfig),
      RecordBuilder().Type(40).Links(kBegin - kLeaf, 0, 0).ConfigEventPosition(kConfig),
      RecordBuilder().Type(13).Links(kBegin - kEnd, kLeaf - kEnd, 0).ConfigEventPosition(kConfig),
  };
}

// Five records of 52 bytes, the start record included, put the terminator at 260. Without it the
// log ends right there.
std::string Build(const std::vector<RecordBuilder>& records, ByteOrder order = ByteOrder::kBig,
                  bool terminator = true) {
  LogBuilder log;
  for (const RecordBuilder& r : records) log.Add(r);
  return log.Terminator(terminator).Build(order);
}

// The view points into `bytes`, which a temporary argument keeps alive until the call ends; the
// list is returned by value. The name "u001" passed here is the one the damage cases expect in
// Problem::file.
logview::ProblemList Check(const std::string& bytes) {
  logview::ProblemList problems;
  logview::VerifySummary summary;
  logview::VerifyLogFile("u001", logview::ByteView(bytes.data(), static_cast<long>(bytes.size())),
                         false, 0, "d001", &problems, &summary);
  return problems;
}

TEST(LogCheckerTest, SoundLogInEitherOrderPasses) {
  for (ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
    const logview::ProblemList problems = Check(Build(SoundRecords(), order));
    EXPECT_TRUE(problems.empty()) << problems.problems().front().reason;
  }
}

// Each case damages a fresh copy of the sound records, so no damage carries over to the next. The
// expected offset is the record's start plus the field's place in it: parent 2, previous sibling
// 6, last child 10, configuration position 14, HeaderOffset 18, description size 46. With no
// description or properties, the BLOB size fills the last two bytes, at 50.
TEST(LogCheckerTest, EachDamageAtItsOffset) {
  const struct {
    const char* name;
    std::function<std::string()> bytes;
    long offset;
    const char* reason;  // part of the reason
  } cases[] = {
      {"parent pointing forward",
       [] {
         auto r = SoundRecords();
         // A parent has to come earlier in the log; 156 + 8 = 164 lies ahead.
         r[2].Links(8, 0, 0);
         return Build(r);
       },
       kLeaf + 2, "points forward"},
      {"parent naming no record",
       [] {
         auto r = SoundRecords();
         // 156 - 50 = 106 is backward as required, but falls inside the user start record, which
         // begins at 104.
         r[2].Links(-50, 0, 0);
         return Build(r);
       },
       kLeaf + 2, "points to no record"},
      {"parent that opens no level",
       [] {
         auto r = SoundRecords();
         // 52 is the start of a real, earlier record, but a configuration event cannot hold
         // children.
         r[2].Links(kConfig - kLeaf, 0, 0);
         return Build(r);
       },
       kLeaf + 2, "opens no level"},
      {"previous sibling of another parent",
       [] {
         auto r = SoundRecords();
         // The link reaches the configuration event, which has no parent, while the user end has
         // the user start as its parent.
         r[3].Links(kBegin - kEnd, kConfig - kEnd, 0);
         return Build(r);
       },
       kEnd + 6, "another parent"},
      {"last child pointing backward",
       [] {
         auto r = SoundRecords();
         r[1].Links(0, kConfig - kBegin, -52);
         return Build(r);
       },
       kBegin + 10, "points backward"},
      {"last child whose parent is another",
       [] {
         auto r = SoundRecords();
         r[1].Links(0, kConfig - kBegin, kEnd - kBegin);
         // The previous sibling moves to the user start as well, which has no parent either. The
         // end record's own links therefore agree, and the mismatch shows at the level's last
         // child link.
         r[3].Links(0, kBegin - kEnd, 0);  // the end record claims no parent
         return Build(r);
       },
       kBegin + 10, "parent is another"},
      {"last child past the log",
       [] {
         auto r = SoundRecords();
         r[1].Links(0, kConfig - kBegin, 1000);
         return Build(r);
       },
       kBegin + 10, "past the end of the log"},
      {"configuration position naming another event",
       [] {
         auto r = SoundRecords();
         // 104 is the start of a record, but of type 12 instead of the configuration's type 1.
         r[2].ConfigEventPosition(kBegin);
         return Build(r);
       },
       kLeaf + 14, "names no configuration event"},
      {"header outside the record",
       [] {
         auto r = SoundRecords();
         // The description size normally lies 20 bytes into a header starting at 26. From 40 it
         // would lie at 60, beyond the 52 bytes.
         r[2].OverrideHeaderOffset(40);
         return Build(r);
       },
       kLeaf + 18, "HeaderOffset 40"},
      {"description running past the record",
       [] {
         auto r = SoundRecords();
         // The text would start at 48 and end at 78, past the record's 52 bytes.
         r[2].OverrideDescriptionSize(30);
         return Build(r);
       },
       kLeaf + 46, "FailureDescriptionSize 30"},
      {"property count past the record",
       [] {
         auto r = SoundRecords();
         r[2].OverridePropertyCount(3);
         return Build(r);
       },
       kLeaf + 50, "NameSize 0 of pair 0 runs past"},  // the BLOB size read as a name size
      {"name size past the record",
       [] {
         auto r = SoundRecords();
         // The added property lengthens the command, so the user end no longer starts at kEnd and
         // the links set for the old layout miss it. The case still looks just for the name size.
         r[2].AddProperty("ab", "cd").OverrideNameSize(0, 500);
         auto bytes = Build(r);
         return bytes;
       },
       kLeaf + 50, "NameSize 500"},
      {"BLOB size past the record",
       [] {
         auto r = SoundRecords();
         // The BLOB would start at 52, where the record already ends, so even one byte would be
         // too many.
         r[2].OverrideBlobSize(9);
         return Build(r);
       },
       kLeaf + 50, "BLOBSize 9"},
      {"first record not a log start record",
       [] {
         LogBuilder log;
         // Build() always leaves the start record as LogBuilder makes it, so this case assembles
         // its log by hand.
         log.StartRecord(RecordBuilder().Type(3));
         for (const RecordBuilder& r : SoundRecords()) log.Add(r);
         return log.Build();
       },
       0, "not a log start record"},
      {"event of type 0 inside",
       [] {
         auto r = SoundRecords();
         r[2].Type(0);
         return Build(r);
       },
       kLeaf, "type 0"},
      {"size below the fixed part",
       [] {
         auto r = SoundRecords();
         r[2].OverrideEventSize(20);
         return Build(r);
       },
       kLeaf, "EventSize 20"},
      {"missing terminator", [] { return Build(SoundRecords(), ByteOrder::kBig, false); },
       kTerminator, "without its terminator"},
      {"bytes after the terminator", [] { return Build(SoundRecords()) + "xy"; }, kTerminator + 1,
       "2 bytes follow the terminator"},
      {"cut inside a record", [] { return Build(SoundRecords()).substr(0, kEnd + 20); }, kEnd,
       "cut record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const logview::ProblemList problems = Check(c.bytes());
    // Stops here on an empty list, because the message below calls front().
    ASSERT_FALSE(problems.empty());
    bool found = false;
    for (const logview::Problem& p : problems.problems()) {
      // One damage may bring further problems with it, so any entry may match, but file, offset
      // and reason must all agree in the same one.
      found = found || (p.file == "u001" && p.offset == c.offset &&
                        p.reason.find(c.reason) != std::string::npos);
    }
    EXPECT_TRUE(found) << problems.problems().front().offset << ": "
                       << problems.problems().front().reason;
  }
}

// Two logs back to back without terminators (an agent log without its
// index): each is checked as a log of its own, and no terminator is asked for.
TEST(LogCheckerTest, AgentLogWithoutIndexSplitsAtLogStartRecords) {
  const std::string one = Build(SoundRecords(), ByteOrder::kBig, false);
  logview::ProblemList problems;
  logview::VerifySummary summary;
  // Links are distances, so the second copy needs no change at its new start, 260. The string is
  // named because the view points into it.
  const std::string both = one + one;
  logview::VerifyLogFile("u01", logview::ByteView(both.data(), static_cast<long>(both.size())),
                         false, 0, "", &problems, &summary);
  EXPECT_TRUE(problems.empty()) << problems.problems().front().reason;
  EXPECT_EQ(summary.user_logs, 2);
  // Two logs of five records each, the start records counted.
  EXPECT_EQ(summary.records, 10);
}

}  // namespace

// Lists of problems found apart and appended in order keep and count what
// one list given every problem in that order would.
TEST(ProblemListTest, AppendedAsIfAddedInOrder) {
  // The pairs sit around the limit kKept: both lists empty, both together below it, the limit
  // crossed during the append, the first list already past it, and the second past it by itself.
  const std::size_t kept = logview::ProblemList::kKept;
  const struct {
    std::size_t first, second;
  } cases[] = {{0, 0}, {2, 3}, {kept - 1, 3}, {kept + 2, 4}, {1, kept + 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
    logview::ProblemList apart, second, whole;
    for (std::size_t i = 0; i < c.first + c.second; ++i) {
      logview::ProblemList* into = i < c.first ? &apart : &second;
      // The offset doubles as the problem's number in the order of adding, so comparing the last
      // offsets below tells whether both lists stopped at the same problem.
      into->Add("f", static_cast<long>(i), "p");
      whole.Add("f", static_cast<long>(i), "p");
    }
    apart.Append(second);
    EXPECT_EQ(apart.count(), whole.count());
    ASSERT_EQ(apart.problems().size(), whole.problems().size());
    // The pair {0, 0} leaves nothing for back() to return. The sizes were asserted equal, so
    // checking one list covers both.
    if (!whole.problems().empty()) {
      EXPECT_EQ(apart.problems().back().offset, whole.problems().back().offset);
    }
  }
}
