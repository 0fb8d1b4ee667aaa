// The byte order of a log's records, found from its log start record.
//
// Logs are written big-endian; the merge converts the logs it walks on a
// big-endian host to little-endian, so the logs of one load test come in
// both orders, and an agent log may hold user logs of either. A log's
// records all share the order of its start record, the record at the log's
// logical start. That record decides it:
//
//   1. the orders in which it lays out as a record (its EventSize within the
//      bytes at hand, its sections, texts, pairs and BLOB within EventSize:
//      the checks of a record read, CLogEventStorageRead::RecordLaysOut);
//   2. if both, the order in which it is a log start record (type 2);
//   3. if still both, the order in which the record after it lays out as
//      well, or in which nothing but a terminator byte or fewer than a
//      record's bytes follow it;
//   4. if still both, big-endian, the writer's order.
//
// Read in the wrong order, a real start record's EventSize becomes its two
// bytes exchanged (52 reads as 13312), which in practice runs past the bytes
// at hand or lands its sections on unrelated bytes; steps 2 and 3 settle the
// rare case of a large log where it still lays out. A start record that lays
// out in neither order has none: the log cannot be decoded, and its records
// are refused with the damaged-record code (QEL_ERR_DAMAGED_RECORD).
#ifndef FIXLOG_LOGLIB_EVENT_LOG_BYTE_ORDER_H_
#define FIXLOG_LOGLIB_EVENT_LOG_BYTE_ORDER_H_

#include <optional>

#include "loglib/util/coding.h"

namespace log_byte_order {

// Bytes a caller without a mapping reads from the start record on to decide
// (two records of the largest size and a terminator byte).
constexpr long kDecisionWindow = 2 * 32767 + 1;

// The order of the log whose start record begins at `start`, `available`
// being the number of bytes readable from there (to the end of the file, or
// at least kDecisionWindow of them). Reads nothing outside those bytes.
// std::nullopt when the record lays out in neither order.
std::optional<coding::ByteOrder> FindLogByteOrder(const char* start, long available);

}  // namespace log_byte_order

#endif  // FIXLOG_LOGLIB_EVENT_LOG_BYTE_ORDER_H_
