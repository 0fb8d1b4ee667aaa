// Short texts of the result codes (result_codes.h), for messages that name a
// code: "207 (inconsistent record)". One table, so that every program says
// the same of the same code.
#ifndef FIXLOG_LOGLIB_UTIL_RESULT_CODE_TEXTS_H_
#define FIXLOG_LOGLIB_UTIL_RESULT_CODE_TEXTS_H_

#include <string>

#include "loglib/util/result_codes.h"

// The text of a code; "unknown code" for a number the library never returns.
inline const char* ResultCodeText(long code) {
  // Every code of QEL_RESULT_CODE has a row here; a code added to the enum without one is reported
  // as "unknown code". The function is inline, so all source files that include the header share
  // this one table.
  static const struct {
    long code;
    const char* text;
  } kTexts[] = {
      {QEL_OK, "success"},
      {QEL_ERR_NULL_ARGUMENT, "missing argument"},
      {QEL_ERR_SHORT_TRANSFER, "short read or write"},
      {QEL_ERR_NO_MEMORY, "out of memory"},
      {QEL_ERR_ALREADY_OPEN, "already open"},
      {QEL_ERR_NO_SUCH_FILE, "no such file"},
      {QEL_ERR_NOT_OPEN, "not open"},
      {QEL_ERR_PERMISSION, "permission denied"},
      {QEL_ERR_OPEN_FAILED, "cannot be opened"},
      {QEL_ERR_NOT_LOG_START, "no log start record"},
      {QEL_ERR_NOT_SUPPORTED, "not supported here"},
      {QEL_ERR_NO_MORE_EVENTS, "no more events"},
      {QEL_ERR_PAST_END, "position past the end"},
      {QEL_ERR_NEGATIVE_SIZE, "negative size"},
      {QEL_ERR_NO_PARENT, "no parent"},
      {QEL_ERR_NO_LAST_CHILD, "no last child"},
      {QEL_ERR_NO_FIRST_CHILD, "no first child"},
      {QEL_ERR_NO_PREV_SIBLING, "no previous sibling"},
      {QEL_ERR_NO_NEXT_SIBLING, "no next sibling"},
      {QEL_ERR_NO_CONFIG_POSITION, "no configuration event"},
      {QEL_ERR_NO_CURRENT_EVENT, "no current event"},
      {QEL_ERR_NO_SUCH_PROPERTY, "no such property"},
      {QEL_ERR_INDEX_OUT_OF_RANGE, "index out of range"},
      {QEL_ERR_EVENT_NOT_SET, "event not set"},
      {QEL_ERR_NO_LOG_OPEN, "no log open"},
      {QEL_ERR_PAST_LOG_END, "past the end of the test"},
      {QEL_ERR_LOG_ALREADY_OPEN, "log already open"},
      {QEL_ERR_NO_AGENT_ENTRY, "no agent entry"},
      {QEL_ERR_NO_INSERT_EVENT, "no insert event"},
      {QEL_ERR_CRITERIA_UNSET, "criteria not set"},
      {QEL_ERR_CRITERIA_INDEX, "criteria index out of range"},
      {QEL_ERR_OUTSIDE_FILE, "outside the file"},
      {QEL_ERR_DAMAGED_RECORD, "inconsistent record"},
      {QEL_ERR_UNKNOWN_BLOB_KIND, "unknown BLOB kind"},
  };
  // The scan compares codes one by one, so gaps in the numbering need no filler rows and the
  // ascending order is not required. If a code had two rows, the first would win.
  for (const auto& entry : kTexts) {
    // The text is a string literal: it stays valid for the whole run, and the caller must not free
    // it.
    if (entry.code == code) return entry.text;
  }
  // Reached for gaps and negative numbers too, such as 200 or -1, so the result is never null and
  // ResultCodeWithText can append it unchecked.
  return "unknown code";
}

// "207 (inconsistent record)".
inline std::string ResultCodeWithText(long code) {
  // std::to_string comes first so that each + joins strings: 38 gives "38 (out of memory)", 200
  // gives "200 (unknown code)".
  return std::to_string(code) + " (" + ResultCodeText(code) + ")";
}

#endif  // FIXLOG_LOGLIB_UTIL_RESULT_CODE_TEXTS_H_
