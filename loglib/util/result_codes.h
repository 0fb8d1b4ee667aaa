// Result codes shared by every layer of the log library and its plain-function
// families. 0 is success; operations return the code of the first step that
// failed, unchanged.
#ifndef FIXLOG_LOGLIB_UTIL_RESULT_CODES_H_
#define FIXLOG_LOGLIB_UTIL_RESULT_CODES_H_

// clang-format off
enum QEL_RESULT_CODE : int {
  QEL_OK = 0,
  QEL_ERR_NULL_ARGUMENT = 1,          // null identifier; missing argument
  QEL_ERR_SHORT_TRANSFER = 2,         // stream moved fewer bytes / refused a move
  QEL_ERR_NO_MEMORY = 38,             // memory could not be allocated
  QEL_ERR_ALREADY_OPEN = 173,         // archive already open
  QEL_ERR_NO_SUCH_FILE = 174,         // file does not exist
  QEL_ERR_NOT_OPEN = 175,             // archive or log file not open
  QEL_ERR_PERMISSION = 176,           // permission denied
  QEL_ERR_OPEN_FAILED = 178,          // any other failure to open
  QEL_ERR_NOT_LOG_START = 180,        // first record is not a log start record
  QEL_ERR_NOT_SUPPORTED = 181,        // not supported by the class / state / mode
  QEL_ERR_NO_MORE_EVENTS = 183,       // end of the file or of a logical log
  QEL_ERR_PAST_END = 184,             // a position change would pass the end
  QEL_ERR_NEGATIVE_SIZE = 185,        // the archive reports a negative size
  QEL_ERR_NO_PARENT = 186,
  QEL_ERR_NO_LAST_CHILD = 187,
  QEL_ERR_NO_FIRST_CHILD = 188,
  QEL_ERR_NO_PREV_SIBLING = 189,
  QEL_ERR_NO_NEXT_SIBLING = 190,
  QEL_ERR_NO_CONFIG_POSITION = 191,
  QEL_ERR_NO_CURRENT_EVENT = 192,     // also: bytes read in place no longer present
  QEL_ERR_NO_SUCH_PROPERTY = 194,
  QEL_ERR_INDEX_OUT_OF_RANGE = 195,   // also: context number other than 1 or 2
  QEL_ERR_EVENT_NOT_SET = 196,        // event neither read nor set
  QEL_ERR_NO_LOG_OPEN = 197,
  QEL_ERR_PAST_LOG_END = 198,         // past the end of the whole multi-file log
  QEL_ERR_LOG_ALREADY_OPEN = 199,
  QEL_ERR_NO_AGENT_ENTRY = 201,
  QEL_ERR_NO_INSERT_EVENT = 202,
  QEL_ERR_CRITERIA_UNSET = 204,
  QEL_ERR_CRITERIA_INDEX = 205,
  QEL_ERR_UNKNOWN_BLOB_KIND = 255,    // sequential BLOB reader

  // Codes of this implementation for damaged input, beyond the codes above.
  QEL_ERR_OUTSIDE_FILE = 206,         // an access would leave the file / mapping
  QEL_ERR_DAMAGED_RECORD = 207,       // a record's sizes or offsets are inconsistent
};
// clang-format on

#endif  // FIXLOG_LOGLIB_UTIL_RESULT_CODES_H_
