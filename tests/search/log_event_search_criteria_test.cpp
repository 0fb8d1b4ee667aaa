// CLogEventSearchCriteria: the 17 groups' add, get-at, count and clear
// operations, growth and order, the unset marker and InitializeArrays, the
// bounded copies, ClearAllCriteria (which keeps ProtocolCommon), the 16-bit
// limit, and refused arguments.
#include "loglib/search/log_event_search_criteria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loglib/util/result_codes.h"

namespace {

using C = CLogEventSearchCriteria;

// Pointers to member functions let one loop run the same checks on each numeric group. The calls
// need a C object, as in (c.*g.add)(v).
struct NumericGroup {
  // More than a trace label: UnsetMarkerAndInitializeArrays compares it with "EventType" to find
  // the group that holds one entry more.
  const char* name;
  long (C::*add)(long);
  long (C::*at)(int, long*);
  long (C::*count)(short*);
  long (C::*clear)();
};
const NumericGroup kNumeric[] = {
    {"EventType", &C::AddEventType, &C::GetEventTypeAt, &C::GetEventTypeCount,
     &C::ClearEventTypeCriteria},
    {"EventCategory", &C::AddEventCategory, &C::GetEventCategoryAt, &C::GetEventCategoryCount,
     &C::ClearEventCategoryCriteria},
    {"EventVP", &C::AddEventVP, &C::GetEventVPAt, &C::GetEventVPCount, &C::ClearEventVPCriteria},
    {"EventResult", &C::AddEventResult, &C::GetEventResultAt, &C::GetEventResultCount,
     &C::ClearEventResultCriteria},
    {"EventFailure", &C::AddEventFailure, &C::GetEventFailureAt, &C::GetEventFailureCount,
     &C::ClearEventFailureCriteria},
};

// The command counterpart of NumericGroup. Reading an entry takes a buffer and its length, because
// texts are copied out and cut to that length.
struct CommandGroup {
  const char* name;
  long (C::*add)(const char*);
  long (C::*at)(int, char*, short);
  long (C::*count)(short*);
  long (C::*clear)();
};
// Builds a row from one name. The count and clear methods have "Event" in front of the group name,
// the add and get-at methods do not: ProtocolX gives AddProtocolXCommand and
// GetProtocolXCommandAt, but GetEventProtocolXCount and ClearEventProtocolXCriteria.
#define COMMAND_GROUP(Name)                                                             \
  {                                                                                     \
#Name, &C::Add##Name##Command, &C::Get##Name##CommandAt, &C::GetEvent##Name##Count, \
        &C::ClearEvent##Name##Criteria                                                  \
  }
// The order matters: tests take ProtocolCommon as kCommand[0] and ProtocolSQL as kCommand[3], so a
// row put in before these would make them check another group.
const CommandGroup kCommand[] = {
    COMMAND_GROUP(ProtocolCommon), COMMAND_GROUP(ProtocolASCII), COMMAND_GROUP(ProtocolX),
    COMMAND_GROUP(ProtocolSQL),    COMMAND_GROUP(ProtocolHTTP),  COMMAND_GROUP(ProtocolTUXEDO),
    COMMAND_GROUP(ProtocolSOCK),   COMMAND_GROUP(ProtocolIIOP),  COMMAND_GROUP(ProtocolDCOM),
    COMMAND_GROUP(ProtocolEJB),    COMMAND_GROUP(UserDefined),
};
#undef COMMAND_GROUP

// Starts from -1, so a count method that returned 0 without writing its result would not pass for
// an empty group.
short Count(C& c, long (C::*count)(short*)) {
  short n = -1;
  EXPECT_EQ(0, (c.*count)(&n));
  return n;
}

// Expects each entry to be set: an unset one returns a nonzero code and fails the check, so this
// does not suit a group after InitializeArrays.
std::vector<long> NumericEntries(C& c, const NumericGroup& g) {
  std::vector<long> values;
  for (int i = 0; i < Count(c, g.count); ++i) {
    long value = -1;
    EXPECT_EQ(0, (c.*g.at)(i, &value));
    values.push_back(value);
  }
  return values;
}

// Works for texts shorter than the buffer only. A text of 256 characters or more would be copied
// without a terminator, and building the string would read past the buffer.
std::vector<std::string> CommandEntries(C& c, const CommandGroup& g) {
  std::vector<std::string> texts;
  for (int i = 0; i < Count(c, g.count); ++i) {
    char buffer[256];
    EXPECT_EQ(0, (c.*g.at)(i, buffer, sizeof buffer));
    texts.emplace_back(buffer);
  }
  return texts;
}

// Joins each name and value with "=", so a pair of two empty texts reads as "=". Pairs still
// return 0 after InitializeArrays, so this helper works there too.
std::vector<std::string> Pairs(C& c) {
  std::vector<std::string> pairs;
  for (int i = 0; i < Count(c, &C::GetEventSpecificCount); ++i) {
    char name[256], value[256];
    EXPECT_EQ(0, c.GetEventSpecificAt(i, name, value, 256));
    pairs.push_back(std::string(name) + "=" + value);
  }
  return pairs;
}

TEST(SearchCriteriaTest, GroupsKeepEntriesInOrderAndGrowByTwo) {
  C c;
  for (const NumericGroup& g : kNumeric) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(0, Count(c, g.count));
    // A value no group holds: finding it unchanged after the refused read shows that a bad index
    // leaves the output alone.
    long value = 77;
    EXPECT_EQ(QEL_ERR_CRITERIA_INDEX, (c.*g.at)(0, &value));
    EXPECT_EQ(77, value);
    // Past the first two growths, with a duplicate.
    for (long v : {12L, -3L, 12L, 40L, 70000L}) EXPECT_EQ(0, (c.*g.add)(v));
    EXPECT_EQ((std::vector<long>{12, -3, 12, 40, 70000}), NumericEntries(c, g));
    // Five entries have the indexes 0 to 4, so 5 is the first one past the end, and -1 tries the
    // lower bound.
    EXPECT_EQ(QEL_ERR_CRITERIA_INDEX, (c.*g.at)(5, &value));
    EXPECT_EQ(QEL_ERR_CRITERIA_INDEX, (c.*g.at)(-1, &value));
  }
  for (const CommandGroup& g : kCommand) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(0, Count(c, g.count));
    char buffer[8] = "keep";
    EXPECT_EQ(QEL_ERR_CRITERIA_INDEX, (c.*g.at)(0, buffer, sizeof buffer));
    EXPECT_STREQ("keep", buffer);
    // The empty text is an entry like the others and reads back with code 0. Only a null command
    // counts as unset, as the next test shows.
    for (const char* t : {"send", "recv", "send", "", "http_request"}) EXPECT_EQ(0, (c.*g.add)(t));
    EXPECT_EQ((std::vector<std::string>{"send", "recv", "send", "", "http_request"}),
              CommandEntries(c, g));
  }
  EXPECT_EQ(0, Count(c, &C::GetEventSpecificCount));
  for (const char* v : {"1", "2", "3"}) EXPECT_EQ(0, c.AddEventSpecific("_QEL37", v));
  EXPECT_EQ(0, c.AddEventSpecific(nullptr, nullptr));  // stored as two empty texts
  EXPECT_EQ((std::vector<std::string>{"_QEL37=1", "_QEL37=2", "_QEL37=3", "="}), Pairs(c));
  // Entries added are copies: the caller's texts may change afterwards.
  char text[] = "mine";
  EXPECT_EQ(0, c.AddProtocolSQLCommand(text));
  EXPECT_EQ(0, c.AddEventSpecific(text, text));
  text[0] = 'X';
  // The loop above already left five commands in this group, so the new one is looked for at the
  // end.
  EXPECT_EQ("mine", CommandEntries(c, kCommand[3]).back());
  EXPECT_EQ("mine=mine", Pairs(c).back());
}

TEST(SearchCriteriaTest, UnsetMarkerAndInitializeArrays) {
  C c;
  // 9999 added by hand reads back as unset.
  EXPECT_EQ(0, c.AddEventType(9999));
  // Starts at 0 so that the check for 9999 proves the call writes the marker even though it
  // returns the unset code.
  long value = 0;
  EXPECT_EQ(QEL_ERR_CRITERIA_UNSET, c.GetEventTypeAt(0, &value));
  EXPECT_EQ(9999, value);
  // A null command is an entry without text: unset.
  EXPECT_EQ(0, c.AddProtocolHTTPCommand(nullptr));
  // Filled to the last byte without a terminator, hence memcmp below. An unset command leaves the
  // buffer alone, whereas an unset number is written out as 9999.
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(QEL_ERR_CRITERIA_UNSET, c.GetProtocolHTTPCommandAt(0, buffer, 4));
  EXPECT_EQ(0, std::memcmp(buffer, "abcd", 4));
  // Empties the group so that it holds three entries after the loops below, like the other command
  // groups. EventType is not cleared and keeps its 9999, which makes 1 + 3 = 4 entries there.
  EXPECT_EQ(0, c.ClearEventProtocolHTTPCriteria());

  for (const NumericGroup& g : kNumeric) {
    for (long v : {1L, 2L, 3L}) (c.*g.add)(v);
  }
  for (const CommandGroup& g : kCommand) {
    for (const char* t : {"a", "b", "c"}) (c.*g.add)(t);
  }
  for (const char* v : {"x", "y", "z"}) c.AddEventSpecific("name", v);
  // Keeps the number of entries and resets their contents: numbers become 9999, commands lose
  // their text, and pairs become two empty texts.
  c.InitializeArrays();
  for (const NumericGroup& g : kNumeric) {
    SCOPED_TRACE(g.name);
    ASSERT_EQ(g.name == std::string("EventType") ? 4 : 3, Count(c, g.count));
    for (int i = 0; i < Count(c, g.count); ++i) {
      value = 0;
      EXPECT_EQ(QEL_ERR_CRITERIA_UNSET, (c.*g.at)(i, &value));
      EXPECT_EQ(9999, value);
    }
  }
  for (const CommandGroup& g : kCommand) {
    SCOPED_TRACE(g.name);
    ASSERT_EQ(3, Count(c, g.count));
    for (int i = 0; i < 3; ++i) {
      char untouched[4] = {'a', 'b', 'c', 'd'};
      EXPECT_EQ(QEL_ERR_CRITERIA_UNSET, (c.*g.at)(i, untouched, 4));
      EXPECT_EQ(0, std::memcmp(untouched, "abcd", 4));
    }
  }
  EXPECT_EQ((std::vector<std::string>{"=", "=", "="}), Pairs(c));
  // The groups take new entries after the unset ones.
  EXPECT_EQ(0, c.AddEventType(12));
  // The four unset entries keep the indexes 0 to 3, so the new one lands at 4.
  EXPECT_EQ(0, c.GetEventTypeAt(4, &value));
  EXPECT_EQ(12, value);
}

TEST(SearchCriteriaTest, BoundedCopies) {
  C c;
  c.AddProtocolHTTPCommand("abcdef");
  c.AddEventSpecific("name", "abcdef");
  // The two copies differ once the length exceeds the text and its terminator. With length 9 the
  // command copy writes "abcdef" and three null bytes, but the pair copy stops after one, so 7
  // bytes are written.
  struct Case {
    int length;
    std::string command;  // the bytes written, up to the buffer's length
    std::string pair_value;
  } cases[] = {
      {4, "abcd", "abcd"},                                              // no terminator
      {6, "abcdef", "abcdef"},                                          // exactly the text
      {7, std::string("abcdef\0", 7), std::string("abcdef\0", 7)},      // terminated
      {9, std::string("abcdef\0\0\0", 9), std::string("abcdef\0", 7)},  // strncpy pads
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.length);
    // Longer than the largest length tried, so a byte written too far replaces a '#'. For length 4
    // the test expects "abcd" and twelve '#'.
    std::string command(16, '#');
    EXPECT_EQ(0, c.GetProtocolHTTPCommandAt(0, &command[0], static_cast<short>(k.length)));
    EXPECT_EQ(k.command + std::string(16 - k.command.size(), '#'), command);
    std::string name(16, '#');
    std::string value(16, '#');
    EXPECT_EQ(0, c.GetEventSpecificAt(0, &name[0], &value[0], k.length));
    EXPECT_EQ(k.pair_value + std::string(16 - k.pair_value.size(), '#'), value);
    // The same length limits name and value separately. The name has four characters, so length 4
    // leaves no room for its terminator, while 6, 7 and 9 write five bytes.
    const std::string name_bytes = k.length < 5 ? std::string("name", 4) : std::string("name\0", 5);
    EXPECT_EQ(name_bytes + std::string(16 - name_bytes.size(), '#'), name);
  }
}

TEST(SearchCriteriaTest, RefusedArgumentsWriteNothing) {
  C c;
  c.AddEventType(3);
  c.AddProtocolXCommand("cmd");
  c.AddEventSpecific("n", "v");
  // Both texts are checked once after all refused calls, so a write by one of them would show
  // there.
  char name[4] = "###";
  char value[4] = "###";
  EXPECT_EQ(1, c.GetEventTypeAt(0, nullptr));
  EXPECT_EQ(1, c.GetEventTypeCount(nullptr));
  EXPECT_EQ(1, c.GetProtocolXCommandAt(0, nullptr, 4));
  EXPECT_EQ(1, c.GetProtocolXCommandAt(0, name, 0));
  EXPECT_EQ(1, c.GetProtocolXCommandAt(0, name, -1));
  EXPECT_EQ(1, c.GetEventSpecificAt(0, nullptr, value, 4));
  EXPECT_EQ(1, c.GetEventSpecificAt(0, name, nullptr, 4));
  EXPECT_EQ(1, c.GetEventSpecificAt(0, name, value, 0));
  EXPECT_EQ(1, c.GetEventSpecificAt(0, name, value, -5));
  EXPECT_STREQ("###", name);
  EXPECT_STREQ("###", value);
  // The index is checked first.
  EXPECT_EQ(QEL_ERR_CRITERIA_INDEX, c.GetEventSpecificAt(1, nullptr, nullptr, 0));
  // The growth steps accept only this object's own arrays, sized as they are.
  long** foreign = nullptr;
  // Null arrays that do not belong to the object: both growth steps must refuse them with 38, even
  // with a size of 0 and a valid step of 2.
  char** foreign_texts = nullptr;
  EXPECT_EQ(38, c.ResizeCriteriaArray(&foreign, 0, 2));
  EXPECT_EQ(38, c.ResizeCriteriaCharArray(&foreign_texts, 0, 2));
  EXPECT_EQ(38, c.ResizeCriteriaNameValueCharArray(0, 2));   // below the count
  EXPECT_EQ(38, c.ResizeCriteriaNameValueCharArray(3, 2));   // past the capacity
  EXPECT_EQ(38, c.ResizeCriteriaNameValueCharArray(1, 0));   // no growth
  EXPECT_EQ(38, c.ResizeCriteriaNameValueCharArray(1, -2));  // shrinking
  // Accepted although only one pair is stored: the size passed is the capacity, 2, and not the
  // count. The pair must survive the growth, which the next line checks.
  EXPECT_EQ(0, c.ResizeCriteriaNameValueCharArray(2, 2));
  EXPECT_EQ((std::vector<std::string>{"n=v"}), Pairs(c));
}

TEST(SearchCriteriaTest, ClearAllKeepsProtocolCommon) {
  C c;
  for (const NumericGroup& g : kNumeric) (c.*g.add)(1);
  for (const CommandGroup& g : kCommand) {
    // Three entries take each command group past its first two slots, so clearing also meets
    // arrays that have grown.
    for (const char* t : {"a", "b", "c"}) (c.*g.add)(t);
  }
  c.AddEventSpecific("n", "v");
  EXPECT_EQ(0, c.ClearAllCriteria());
  for (const NumericGroup& g : kNumeric) EXPECT_EQ(0, Count(c, g.count)) << g.name;
  EXPECT_EQ(0, Count(c, &C::GetEventSpecificCount));
  for (const CommandGroup& g : kCommand) {
    // The std::string makes this compare the characters. Two const char pointers would be compared
    // by address.
    const bool common = g.name == std::string("ProtocolCommon");
    EXPECT_EQ(common ? 3 : 0, Count(c, g.count)) << g.name;
  }
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), CommandEntries(c, kCommand[0]));
  // Only the group's own clear empties it. Without this call the refill below would find "a", "b",
  // "c" ahead of "x", "y", "z".
  EXPECT_EQ(0, c.ClearEventProtocolCommonCriteria());
  EXPECT_EQ(0, Count(c, &C::GetEventProtocolCommonCount));
  // Every cleared group starts again and grows again.
  for (const NumericGroup& g : kNumeric) {
    for (long v : {5L, 6L, 7L}) EXPECT_EQ(0, (c.*g.add)(v));
    EXPECT_EQ((std::vector<long>{5, 6, 7}), NumericEntries(c, g)) << g.name;
    EXPECT_EQ(0, (c.*g.clear)());
    EXPECT_EQ(0, Count(c, g.count));
  }
  for (const CommandGroup& g : kCommand) {
    for (const char* t : {"x", "y", "z"}) EXPECT_EQ(0, (c.*g.add)(t));
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), CommandEntries(c, g)) << g.name;
    EXPECT_EQ(0, (c.*g.clear)());
  }
  for (const char* v : {"1", "2", "3"}) EXPECT_EQ(0, c.AddEventSpecific("n", v));
  EXPECT_EQ(3, Count(c, &C::GetEventSpecificCount));
  EXPECT_EQ(0, c.ClearEventSpecificCriteria());
  EXPECT_EQ(0, Count(c, &C::GetEventSpecificCount));
}

TEST(SearchCriteriaTest, AGroupHoldsAtMost32766Entries) {
  // A numeric and a command group (the pair group shares the command
  // group's limit check); filling one by steps of two slots is not cheap.
  C c;
  // Each number equals its index, so the last entry can be checked by value below. ASSERT stops at
  // the first failure instead of reporting thousands.
  for (int i = 0; i < kCriteriaMaxEntries; ++i) {
    ASSERT_EQ(0, c.AddEventResult(i));
    ASSERT_EQ(0, c.AddProtocolEJBCommand("c"));
  }
  // Full: refused, and the group is as it was.
  EXPECT_EQ(38, c.AddEventResult(-1));
  EXPECT_EQ(38, c.AddProtocolEJBCommand("d"));
  // Written as a number, so a changed kCriteriaMaxEntries fails here. The count is returned in a
  // short, whose largest value is 32767.
  EXPECT_EQ(32766, Count(c, &C::GetEventResultCount));
  EXPECT_EQ(32766, Count(c, &C::GetEventProtocolEJBCount));
  long value = 0;
  EXPECT_EQ(0, c.GetEventResultAt(32765, &value));
  EXPECT_EQ(32765, value);
  EXPECT_EQ(QEL_ERR_CRITERIA_INDEX, c.GetEventResultAt(32766, &value));
  // Just enough for "c" and its terminator, which the string comparison needs.
  char text[2];
  EXPECT_EQ(0, c.GetProtocolEJBCommandAt(32765, text, 2));
  EXPECT_STREQ("c", text);
  // The full group can still be cleared and refilled.
  EXPECT_EQ(0, c.ClearEventResultCriteria());
  EXPECT_EQ(0, c.AddEventResult(4));
  EXPECT_EQ(1, Count(c, &C::GetEventResultCount));
}

}  // namespace
