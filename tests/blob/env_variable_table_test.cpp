/*
 * Holds the table of environment variables against literals and against its own lookup. One test
 * looks up sampled rows by code and compares name, kind and value names; the other walks the whole
 * array and expects FindEnvVariable to lead from each code back to the row it came from. Both only
 * read the table, so their order does not matter.
 */
#include "loglib/blob/env_variable_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

// First and last row of the table and of every run of one value kind, with
// the value names of the kind 3 rows.
TEST(EnvVariableTableTest, RowsAtKindBoundaries) {
  const struct {
    int code;
    const char* name;
    int kind;
    std::vector<std::string> values;
  } kRows[] = {
      {97, "Think_avg", 1, {}},
      {73, "Mystack", 1, {}},
      {51, "QVR_disable", 1, {}},
      {83, "Mysstack", 2, {}},
      {72, "Image_path", 2, {}},
      {100, "Think_dist", 3, {"CONSTANT", "UNIFORM", "NEGEXP"}},
      {102,
       "Think_def",
       3,
       {"FCS", "LCS", "FCR", "LCR", "FS", "LS", "FR", "LR", "PREV_IG_FS", "PREV_IG_LS", "FC",
        "LC"}},
      {112, "Parity", 3, {"NONE", "EVEN", "ODD"}},
      {117, "Timeout_act", 3, {"FATAL", "IGNORE"}},
      {114,
       "Record_level",
       3,
       {"ALL", "OFF", "ESSENTIAL", "MINIMAL", "TIMER", "FAILURE", "COMMAND"}},
      {71, "Log_level", 3, {"ALL", "OFF", "TIMEOUT", "ERROR", "UNEXPECTED"}},
      {70, "Flow_control", 3, {"NONE", "INPUT", "OUTPUT", "BOTH", "RTS"}},
      {109, "Modem_control", 3, {"ON", "OFF"}},
      {104, "Screen_match", 3, {"CURSOR", "DATA", "CURSOR_DATA", "DATA_ATTR", "CURSOR_DATA_ATTR"}},
      {103, "Logout_sequence", 4, {}},
      {66, "Mybstack", 4, {}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const EnvVariable* found = FindEnvVariable(static_cast<unsigned char>(row.code));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, row.name);
    EXPECT_EQ(found->value_kind, row.kind);
    // A mismatch must end the test here: the loop below indexes value_names by the expected size
    // and would read past a shorter list.
    ASSERT_EQ(found->value_name_count, static_cast<int>(row.values.size()));
    // A row without value names holds a null pointer, not a pointer to an empty list.
    EXPECT_EQ(found->value_names == nullptr, row.values.empty());
    for (size_t i = 0; i < row.values.size(); ++i) {
      EXPECT_EQ(found->value_names[i], row.values[i]);
    }
  }
  EXPECT_STREQ(EnvVariableArray[0].name, "Think_avg");
  EXPECT_STREQ(EnvVariableArray[kEnvVariableCount - 1].name, "Mybstack");
}

TEST(EnvVariableTableTest, CodesAreUniquePrintableAndFoundByLookup) {
  std::set<int> codes;
  for (const EnvVariable& row : EnvVariableArray) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(std::isprint(row.code));
    EXPECT_TRUE(codes.insert(row.code).second);
    // Comparing addresses, not contents, catches a lookup that lands on a different row.
    EXPECT_EQ(FindEnvVariable(row.code), &row);
    EXPECT_GE(row.value_kind, 1);
    EXPECT_LE(row.value_kind, 4);
  }
  // Codes without a row give null, at both ends of the byte range and inside it.
  EXPECT_EQ(FindEnvVariable(0), nullptr);
  EXPECT_EQ(FindEnvVariable('>'), nullptr);
  EXPECT_EQ(FindEnvVariable(255), nullptr);
}

}  // namespace
