// The vocabulary of a log event: the values of its enumerations by name, and
// the role each event type plays in the event tree.
//
// Each enumeration is held as an int in memory and stored as a 16-bit signed
// value in an event record (low 16 bits on writing, sign-extended on
// reading), so every int value is representable: the enumerations have a
// fixed underlying type, and a value without a name below is as valid as one
// with. The names follow the texts of the message catalog (catalog 18, one
// set per enumeration, message number = value + 1); the catalog, not these
// names, gives the texts shown to users.
//
// This is the one place in the library and its tools where the numbers of
// the event types are written down; everything else names them.
#ifndef FIXLOG_LOGLIB_EVENT_LOG_EVENT_TYPES_H_
#define FIXLOG_LOGLIB_EVENT_LOG_EVENT_TYPES_H_

// clang-format off
enum QEL_LOG_EVENT_CATEGORY : int {
  QEL_CATEGORY_DEFAULT         = 0,
  QEL_CATEGORY_CONFIGURATION   = 1,
  QEL_CATEGORY_USER            = 2,
  QEL_CATEGORY_SCRIPT          = 3,
  QEL_CATEGORY_COMMAND         = 4,
  QEL_CATEGORY_VERIFICATION    = 5,
  QEL_CATEGORY_ENVIRONMENT     = 6,
  QEL_CATEGORY_TEST            = 7,
  QEL_CATEGORY_AGENT           = 8,
  QEL_CATEGORY_TIMER           = 9,
  QEL_CATEGORY_SYNCHRONISATION = 10,
  QEL_CATEGORY_MESSAGE         = 11,
};

// Event types. Those with a role in the library:
//   0  ends reading in the mapped modes; a multi-file main log holding one
//      fails to open
//   1  configuration event: the first one written becomes the log's
//      configuration event; searches pass over it
//   2  log start record, the first record of every log; it opens the
//      outermost level of the event tree
//   3, 5, 7, 12, 14, 50  open a level; 5 makes a main log multi-file; 5 and
//      14 are roots for the first-root search; 12 starts a user (its BLOB is
//      the user record)
//   4, 6, 8, 9, 13, 15, 51  close a level; 13 ends a user's log (the merge
//      walk stops after it)
//   10, 11 / 30  call / call return
//   20  verification point: its property "_QEL37" holds the VP type
//   32  finish: closes every level but the outermost and stops writing
//   38  insert event of a multi-file main log
//   40, 49  command events compared by the protocol criteria
enum QEL_LOG_EVENT_TYPE : int {
  QEL_TYPE_END_OF_LOG            = 0,
  QEL_TYPE_CONFIGURATION         = 1,
  QEL_TYPE_LOG_START             = 2,
  QEL_TYPE_GROUP_START           = 3,
  QEL_TYPE_GROUP_END             = 4,
  QEL_TYPE_TEST_START            = 5,
  QEL_TYPE_TEST_END              = 6,
  QEL_TYPE_TEST_CASE_START       = 7,
  QEL_TYPE_TEST_CASE_END         = 8,
  QEL_TYPE_ABORT                 = 9,
  QEL_TYPE_CALL                  = 10,
  QEL_TYPE_CALL_WITH_RESULT      = 11,
  QEL_TYPE_USER_START            = 12,
  QEL_TYPE_USER_END              = 13,
  QEL_TYPE_SCRIPT_START          = 14,
  QEL_TYPE_SCRIPT_END            = 15,
  QEL_TYPE_ENVIRONMENT           = 16,
  QEL_TYPE_MESSAGE               = 17,
  QEL_TYPE_TIMER_START           = 18,
  QEL_TYPE_TIMER_END             = 19,
  QEL_TYPE_VERIFICATION_POINT    = 20,
  QEL_TYPE_SYNCHRONISATION_POINT = 21,
  QEL_TYPE_DELAY                 = 22,
  QEL_TYPE_LOG_MESSAGE           = 23,
  QEL_TYPE_WARNING               = 24,
  QEL_TYPE_ERROR                 = 25,
  QEL_TYPE_NOTE                  = 26,
  QEL_TYPE_DATA                  = 27,
  QEL_TYPE_CHECKPOINT            = 28,
  QEL_TYPE_THINK_TIME            = 29,
  QEL_TYPE_CALL_RETURN           = 30,
  QEL_TYPE_COMMENT               = 31,
  QEL_TYPE_FINISH                = 32,
  QEL_TYPE_START_OF_DATA         = 33,
  QEL_TYPE_END_OF_DATA           = 34,
  QEL_TYPE_TRANSACTION_START     = 35,
  QEL_TYPE_TRANSACTION_END       = 36,
  QEL_TYPE_RENDEZVOUS            = 37,
  QEL_TYPE_INSERT_LOG            = 38,
  QEL_TYPE_ASSERTION             = 39,
  QEL_TYPE_COMMAND               = 40,
  QEL_TYPE_COMMAND_DATA          = 41,
  QEL_TYPE_COMMAND_RESPONSE      = 42,
  QEL_TYPE_CONNECT               = 43,
  QEL_TYPE_DISCONNECT            = 44,
  QEL_TYPE_OPEN                  = 45,
  QEL_TYPE_CLOSE                 = 46,
  QEL_TYPE_RECEIVE               = 47,
  QEL_TYPE_SEND                  = 48,
  QEL_TYPE_TIMED_COMMAND         = 49,
  QEL_TYPE_BLOCK_START           = 50,
  QEL_TYPE_BLOCK_END             = 51,
};

enum QEL_LOG_EVENT_RESULT : int {
  QEL_RESULT_PASS        = 0,
  QEL_RESULT_FAIL        = 1,
  QEL_RESULT_WARNING     = 2,
  QEL_RESULT_INFORMATION = 3,
  QEL_RESULT_ERROR       = 4,
  QEL_RESULT_NOT_RUN     = 5,
};

enum QEL_LOG_EVENT_FAILURE_REASON : int {
  QEL_FAILURE_UNKNOWN             = 0,
  QEL_FAILURE_TIMEOUT             = 1,
  QEL_FAILURE_VERIFICATION_FAILED = 2,
  QEL_FAILURE_UNEXPECTED_RESPONSE = 3,
  QEL_FAILURE_CONNECTION_LOST     = 4,
  QEL_FAILURE_NONE                = 5,
  QEL_FAILURE_ABORTED_BY_USER     = 6,
  QEL_FAILURE_SCRIPT_ERROR        = 7,
};

// Verification-point types, the decimal value of a verification point's
// property "_QEL37"; -1 (or no such property) means none.
enum QEL_VP_TYPE : long {
  QEL_VP_TYPE_NONE              = -1,
  QEL_VP_TYPE_UNKNOWN           = 0,
  QEL_VP_TYPE_TEXT              = 1,
  QEL_VP_TYPE_WINDOW_EXISTENCE  = 2,
  QEL_VP_TYPE_OBJECT_PROPERTY   = 3,
  QEL_VP_TYPE_IMAGE             = 4,
  QEL_VP_TYPE_RESPONSE_CODE     = 5,
  QEL_VP_TYPE_RESPONSE_TIME     = 6,
  QEL_VP_TYPE_DATABASE_QUERY    = 7,
};
// clang-format on

// The failure reason an event holds until one is set.
constexpr QEL_LOG_EVENT_FAILURE_REASON kDefaultFailureReason = QEL_FAILURE_NONE;

// The part an event type plays in the event tree as the log file writes and
// walks it.
enum class EventRole {
  kOrdinary,    // a record inside the innermost open level
  kBegin,       // opens a level (the log start record the outermost one)
  kEnd,         // closes the innermost open level
  kCall,        // raises the call depth; a call has no next sibling to offer
  kCallReturn,  // lowers the call depth
  kFinish,      // closes every level but the outermost
};

constexpr EventRole RoleOf(long type) {
  switch (type) {
    case QEL_TYPE_LOG_START:
    case QEL_TYPE_GROUP_START:
    case QEL_TYPE_TEST_START:
    case QEL_TYPE_TEST_CASE_START:
    case QEL_TYPE_USER_START:
    case QEL_TYPE_SCRIPT_START:
    case QEL_TYPE_BLOCK_START:
      return EventRole::kBegin;
    case QEL_TYPE_GROUP_END:
    case QEL_TYPE_TEST_END:
    case QEL_TYPE_TEST_CASE_END:
    case QEL_TYPE_ABORT:
    case QEL_TYPE_USER_END:
    case QEL_TYPE_SCRIPT_END:
    case QEL_TYPE_BLOCK_END:
      return EventRole::kEnd;
    case QEL_TYPE_CALL:
    case QEL_TYPE_CALL_WITH_RESULT:
      return EventRole::kCall;
    case QEL_TYPE_CALL_RETURN:
      return EventRole::kCallReturn;
    case QEL_TYPE_FINISH:
      return EventRole::kFinish;
    default:
      return EventRole::kOrdinary;
  }
}

#endif  // FIXLOG_LOGLIB_EVENT_LOG_EVENT_TYPES_H_
