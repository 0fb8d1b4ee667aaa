// The event record: the one binary form of an event in a log file.
//
// A record is a run of bytes without padding or alignment. A short is a
// 16-bit and a long a 32-bit signed integer, both most significant byte first
// as written, or both least significant byte first in a log the merge
// converted on a big-endian host; all records of one log share the order of
// its start record (loglib/event/log_byte_order.h, loglib/util/coding.h).
// Texts are a short length followed by that many bytes, never terminated.
//
// Fixed part (offsets from the record's first byte):
//    0 short  EventSize               length of the whole record
//    2 long   ParentOffset            distance to the parent record, 0 none
//    6 long   PrevSiblingOffset       distance to the previous sibling, 0 none
//   10 long   LastChildOffset         distance to the last child, 0 none
//   14 long   ConfigEventPosition     offset of the configuration event, 0 none
//   18 short  HeaderOffset            } offsets of the four sections from
//   20 short  ResultOffset            } the record's first byte
//   22 short  SpecificPropertyOffset  }
//   24 short  BLOBOffset              }
//
// Header section (16 bytes) at HeaderOffset:
//    0 long StartTime   4 short EventCategory   6 short EventType
//    8 long RecordIndex   12 long EndTime
// Result section at ResultOffset:
//    0 short Result   2 short FailureReason   4 short FailureDescriptionSize n
//    6 n bytes FailureDescription
// Specific-property section at SpecificPropertyOffset:
//    short SpecificPropertyCount, then that many pairs:
//    short NameSize, the name, short ValueSize, the value
// BLOB section at BLOBOffset:
//    short BLOBSize, then BLOBSize bytes of the protocol BLOB (host order)
//
// The writer puts the sections in this order without gaps (HeaderOffset 26,
// ResultOffset 42); the reader finds each through its offset only. EventSize
// is a short, so a record is at most 32767 bytes long.
#ifndef FIXLOG_LOGLIB_EVENT_LOG_EVENT_RECORD_H_
#define FIXLOG_LOGLIB_EVENT_LOG_EVENT_RECORD_H_

namespace event_record {

constexpr int kShortSize = 2;
constexpr int kLongSize = 4;

// Fixed part.
constexpr int kEventSizeAt = 0;
constexpr int kParentOffsetAt = 2;
constexpr int kPrevSiblingOffsetAt = 6;
constexpr int kLastChildOffsetAt = 10;
constexpr int kConfigEventPositionAt = 14;
constexpr int kHeaderOffsetAt = 18;
constexpr int kResultOffsetAt = 20;
constexpr int kSpecificPropertyOffsetAt = 22;
constexpr int kBlobOffsetAt = 24;
constexpr int kFixedPartSize = 26;

// Header section.
constexpr int kStartTimeAt = 0;
constexpr int kEventCategoryAt = 4;
constexpr int kEventTypeAt = 6;
constexpr int kRecordIndexAt = 8;
constexpr int kEndTimeAt = 12;
constexpr int kHeaderSize = 16;

// Result section: the fixed fields before the description's bytes.
constexpr int kResultAt = 0;
constexpr int kFailureReasonAt = 2;
constexpr int kFailureDescriptionSizeAt = 4;
constexpr int kResultFixedSize = 6;

// Specific-property section: the count, then the pairs.
constexpr int kPropertyCountSize = 2;
// BLOB section: the size, then the bytes.
constexpr int kBlobSizeSize = 2;

// Smallest record: fixed part, header, empty result, no pair, no BLOB.
constexpr int kMinimalRecordSize =
    kFixedPartSize + kHeaderSize + kResultFixedSize + kPropertyCountSize + kBlobSizeSize;

// Largest representable record (EventSize is a short).
constexpr long kMaxRecordSize = 32767;

// Takes the length-prefixed text at *at of a record of `size` bytes: a
// short n (read by decode_short from the record's bytes there), then n
// bytes. When the short and all n bytes lie inside the record (n >= 0),
// *text_at is where the bytes begin, *length is n, *at is just past them,
// and the answer is true. Otherwise false, and nothing is changed.
template <typename DecodeShort>
bool TakeText(const char* record, long size, DecodeShort decode_short, long* at, long* text_at,
              long* length) {
  if (*at < 0 || *at > size || size - *at < kShortSize) return false;
  const long n = decode_short(record + *at);
  const long begin = *at + kShortSize;
  if (n < 0 || n > size - begin) return false;
  *text_at = begin;
  *length = n;
  *at = begin + n;
  return true;
}

}  // namespace event_record

#endif  // FIXLOG_LOGLIB_EVENT_LOG_EVENT_RECORD_H_
