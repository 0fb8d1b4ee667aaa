/*
 * Decides the byte order of a log from its first record. The bytes are tried in both orders, and
 * each later test is used only when the earlier ones left both possible: the layout, then the log
 * start type, then what follows the record. No order is returned when neither lays out.
 */
#include "loglib/event/log_byte_order.h"

#include "loglib/archive/archive_file.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_types.h"

namespace log_byte_order {
namespace {

// size and type mean something only when lays_out is true.
struct Candidate {
  bool lays_out = false;
  long size = 0;
  long type = 0;
};

Candidate Probe(const char* start, long available, coding::ByteOrder order) {
  Candidate c;
  c.lays_out = CLogEventStorageRead::RecordLaysOut(start, available, order, &c.size, &c.type);
  return c;
}

// Whether what follows a start record of `size` bytes fits a log of `order`:
// another record, a terminator byte, or the end (fewer bytes than a record).
bool FollowerFits(const char* start, long available, long size, coding::ByteOrder order) {
  const long rest = available - size;
  // Too few bytes for another record count as the end of the log, so they speak against neither
  // order.
  if (rest < event_record::kMinimalRecordSize) return true;
  const char* next = start + size;
  // In little-endian order a leading 0xFF gets no such shortcut; the bytes must lay out as a
  // record.
  if (static_cast<unsigned char>(next[0]) == kArchiveTerminatorByte &&
      order == coding::ByteOrder::kBig) {
    return true;  // a big-endian record never starts with 0xFF
  }
  return CLogEventStorageRead::RecordLaysOut(next, rest, order, nullptr, nullptr);
}

}  // namespace

std::optional<coding::ByteOrder> FindLogByteOrder(const char* start, long available) {
  using coding::ByteOrder;
  const Candidate big = Probe(start, available, ByteOrder::kBig);
  const Candidate little = Probe(start, available, ByteOrder::kLittle);
  if (!big.lays_out && !little.lays_out) return std::nullopt;
  if (!little.lays_out) return ByteOrder::kBig;
  if (!big.lays_out) return ByteOrder::kLittle;

  // Decides only if exactly one reading is a log start; both or neither leaves the question open.
  const bool big_start = big.type == QEL_TYPE_LOG_START;
  const bool little_start = little.type == QEL_TYPE_LOG_START;
  if (big_start != little_start) return big_start ? ByteOrder::kBig : ByteOrder::kLittle;

  const bool big_follows = FollowerFits(start, available, big.size, ByteOrder::kBig);
  const bool little_follows = FollowerFits(start, available, little.size, ByteOrder::kLittle);
  if (big_follows != little_follows) return big_follows ? ByteOrder::kBig : ByteOrder::kLittle;
  // Both orders passed or failed every test alike, so the tie goes to big-endian.
  return ByteOrder::kBig;
}

}  // namespace log_byte_order
