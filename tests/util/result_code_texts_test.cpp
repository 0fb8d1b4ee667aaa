// Every result code has a text of its own, and messages name a code as
// "207 (inconsistent record)".
#include "loglib/util/result_code_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "loglib/util/result_codes.h"

namespace {

// The list is kept by hand, so a new result code is checked only once it is added here. Codes are
// compared through their texts: two codes with the same text fail even if both texts are sensible.
TEST(ResultCodeTextsTest, EveryCodeHasItsOwnText) {
  const long codes[] = {
      QEL_OK,
      QEL_ERR_NULL_ARGUMENT,
      QEL_ERR_SHORT_TRANSFER,
      QEL_ERR_NO_MEMORY,
      QEL_ERR_ALREADY_OPEN,
      QEL_ERR_NO_SUCH_FILE,
      QEL_ERR_NOT_OPEN,
      QEL_ERR_PERMISSION,
      QEL_ERR_OPEN_FAILED,
      QEL_ERR_NOT_LOG_START,
      QEL_ERR_NOT_SUPPORTED,
      QEL_ERR_NO_MORE_EVENTS,
      QEL_ERR_PAST_END,
      QEL_ERR_NEGATIVE_SIZE,
      QEL_ERR_NO_PARENT,
      QEL_ERR_NO_LAST_CHILD,
      QEL_ERR_NO_FIRST_CHILD,
      QEL_ERR_NO_PREV_SIBLING,
      QEL_ERR_NO_NEXT_SIBLING,
      QEL_ERR_NO_CONFIG_POSITION,
      QEL_ERR_NO_CURRENT_EVENT,
      QEL_ERR_NO_SUCH_PROPERTY,
      QEL_ERR_INDEX_OUT_OF_RANGE,
      QEL_ERR_EVENT_NOT_SET,
      QEL_ERR_NO_LOG_OPEN,
      QEL_ERR_PAST_LOG_END,
      QEL_ERR_LOG_ALREADY_OPEN,
      QEL_ERR_NO_AGENT_ENTRY,
      QEL_ERR_NO_INSERT_EVENT,
      QEL_ERR_CRITERIA_UNSET,
      QEL_ERR_CRITERIA_INDEX,
      QEL_ERR_UNKNOWN_BLOB_KIND,
      QEL_ERR_OUTSIDE_FILE,
      QEL_ERR_DAMAGED_RECORD,
  };
  std::set<std::string> texts;
  for (long code : codes) {
    const std::string text = ResultCodeText(code);
    // This is the fallback text for a number without an entry, as the rows for 3 and -1 below
    // show.
    EXPECT_NE(text, "unknown code") << code;
    // insert() reports false in `second` when the text is already in the set, so the failure names
    // the later of the two codes.
    EXPECT_TRUE(texts.insert(text).second) << code << " shares its text " << text;
  }
  // The expected strings are spelled out with their numbers, so renumbering one of these codes
  // fails here too. A negative number keeps its sign.
  const struct {
    long code;
    const char* text;
  } named[] = {
      {QEL_ERR_DAMAGED_RECORD, "207 (inconsistent record)"},
      {QEL_ERR_OUTSIDE_FILE, "206 (outside the file)"},
      {QEL_ERR_NO_SUCH_FILE, "174 (no such file)"},
      {3, "3 (unknown code)"},
      {-1, "-1 (unknown code)"},
  };
  for (const auto& n : named) EXPECT_EQ(ResultCodeWithText(n.code), n.text);
}

}  // namespace
