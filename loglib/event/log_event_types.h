// The enumerations of a log event.
//
// Each is held as an int in memory and stored as a 16-bit signed value in an
// event record (low 16 bits on writing, sign-extended on reading), so every
// int value is representable: the enumerations have a fixed underlying type
// and no named values. Their texts come from the message catalog (catalog 18,
// one set per enumeration, message number = value + 1).
//
// Event types with fixed roles in the library: 0 ends reading in the mapped
// modes, 1 configuration event, 2 log start record, 3/5/7/12/14/50 open a
// level of the event tree, 4/6/8/9/13/15/51 close one, 10/11 call and 30 call
// return, 20 verification point, 32 finish, 38 insert event, 40/49 command
// events.
#ifndef FIXLOG_LOGLIB_EVENT_LOG_EVENT_TYPES_H_
#define FIXLOG_LOGLIB_EVENT_LOG_EVENT_TYPES_H_

enum QEL_LOG_EVENT_CATEGORY : int {};
enum QEL_LOG_EVENT_TYPE : int {};
enum QEL_LOG_EVENT_RESULT : int {};
enum QEL_LOG_EVENT_FAILURE_REASON : int {};

// The failure reason an event holds until one is set.
constexpr QEL_LOG_EVENT_FAILURE_REASON kDefaultFailureReason =
    static_cast<QEL_LOG_EVENT_FAILURE_REASON>(5);

#endif  // FIXLOG_LOGLIB_EVENT_LOG_EVENT_TYPES_H_
