// EventRecord: every value of one event as logview shows it, decoded from a
// CLogEvent through the library's getters and its BLOB converter.
//
// Where an event sits: its unique identifier ("<file>-<offset>", the offset
// from the file's physical start), its parent's identifier and its depth in
// the event tree (0 for the events of a log's outermost level).
//
// The BLOB's name/value view is CBlobConvert's array of 13 slots (slot i is
// the reserved property "_QEL68" + i); absent slots are left out. A BLOB that
// the converter refuses (a code without structure kind) keeps no values and
// the converter's message in blob_error.
#ifndef FIXLOG_LOGVIEW_EVENT_RECORD_H_
#define FIXLOG_LOGVIEW_EVENT_RECORD_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/record_fields.h"
#include "loglib/util/coding.h"
#include "logview/input/blob_slots.h"
#include "logview/input/host_order_blob.h"

class CLogEvent;

namespace logview {

// The slots of the BLOB view: the converter's name/value entries.
constexpr int kBlobSlotCount = kNameValueCount;
// Slots of the BLOB view that logview names.
constexpr int kSlotCommandName = 0;
constexpr int kSlotCommandId = 1;
constexpr int kSlotProtocol = 2;
constexpr int kSlotData = 11;
constexpr int kSlotDataLength = 12;

// "_QEL68" + slot.
const char* BlobSlotProperty(int slot);
// What a slot holds, for people: "command", "command_id", "protocol", ...
const char* BlobSlotLabel(int slot);

struct BlobValue {
  int slot = 0;
  std::string value;
};

struct EventRecord {
  std::string id;
  std::string parent_id;  // empty: no parent
  int depth = 0;
  long offset = 0;  // from the file's physical start
  long size = 0;    // EventSize
  long record_index = 0;

  CLogDateTime start, end;            // local date-times, as the library gives them
  long start_time = 0, end_time = 0;  // the stored instants, seconds since the epoch
  long category = 0, type = 0, result = 0, failure_reason = 0;
  std::string description;
  std::vector<std::pair<std::string, std::string>> properties;

  int blob_size = 0;
  // The BLOB's bytes with its fields in host order: the record's own bytes,
  // or the decoder's converted copy (valid until its next Decode); or null.
  const char* blob = nullptr;
  std::vector<BlobValue> blob_values;
  std::string blob_error;

  // The value of the first property of that name, or null.
  const std::string* Property(const std::string& name) const;
  // The value of a BLOB slot, or null when the slot is absent.
  const std::string* BlobSlot(int slot) const;
};

// The values of one event that a line of `json` shows, as EventRecord holds
// them but without its copies: the texts lie in the record itself (a field
// read) or in a buffer kept from event to event, the BLOB's slots in place
// (BlobSlots), and there are no local date-times.
struct LineRecord {
  // A text's bytes (no zero byte among them) and length.
  struct Text {
    const char* data = "";
    std::size_t size = 0;
    std::size_t at = 0;  // where it lies in `texts` when it was copied there
  };
  long size = 0;
  long record_index = 0;
  long start_time = 0, end_time = 0;
  long category = 0, type = 0, result = 0, failure_reason = 0;
  Text description;
  std::vector<std::pair<Text, Text>> properties;  // name, value; in record order
  std::vector<char> texts;
  // The bytes of the description and of every pair's name and value.
  std::size_t text_bytes = 0;
  int blob_size = 0;
  const char* blob = nullptr;  // as EventRecord::blob
  BlobSlots slots;
  std::string blob_error;  // as EventRecord::blob_error

  const char* TextAt(const Text& t) const { return t.data; }
};

// Fills *record from an event read from a log. `blob_convert` decodes the
// BLOB (it is given no data path: the command's data is not fetched), after
// its fields are put into host order when `blob_little_endian` says they
// are little-endian (a merged agent log, host_order_blob.h).
// Returns 0 or the first getter's result code other than 0.
class EventDecoder {
 public:
  explicit EventDecoder(CBlobConvert* blob_convert);

  int Decode(CLogEvent* event, bool blob_little_endian, EventRecord* record);
  // Only what counting the event takes: category, type, result, failure
  // reason, the stored instants and the BLOB's command name (its only
  // slot); the description only when the result is not 0, the properties
  // only for a verification point (its VP type). The local date-times,
  // size, index and the BLOB's other slots are left as they were.
  int DecodeForCounts(CLogEvent* event, bool blob_little_endian, EventRecord* record);
  // What Decode gives, in the form of a LineRecord, with the same result
  // code: the getters are asked in the same order.
  int DecodeForLine(CLogEvent* event, bool blob_little_endian, LineRecord* record);
  // The same from the fields of a record read in place (its shorts and
  // longs in `order`): the texts the getters give (each up to its first
  // zero byte; a stored text is never longer than their buffers), pointing
  // into the record. Returns 0, or the code a getter would give for a pair
  // that does not fit (never for a record ReadFields took).
  int DecodeFieldsForLine(const event_record::RecordFields& fields, coding::ByteOrder order,
                          bool blob_little_endian, LineRecord* record);

  // The BLOB of a line: its bytes in host order and its slots (or the
  // converter's message for a code without structure kind), into the BLOB's
  // members of *r.
  void DecodeLineBlob(const char* blob, int blob_size, bool blob_little_endian, LineRecord* r);

 private:
  CBlobConvert* blob_convert_;
  HostOrderBlob host_blob_;
  std::vector<char> name_, value_;
};

// The VP type in a verification point's property "_QEL37"; -1 when absent.
long VPTypeOf(const EventRecord& record);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_EVENT_RECORD_H_
