/*
 * Turns one log event into plain values at three depths: all of it for Decode, the part that
 * counting needs for DecodeForCounts, and a line's values with few copies for DecodeForLine and
 * DecodeFieldsForLine. Each takes the header values first, then the texts, then the BLOB, and
 * returns at the first failure, so after a code other than 0 the record may mix values of this
 * event and the one before. The decoder's two text buffers and its host-order BLOB are reused by
 * each call, so one decoder must not serve two threads at once.
 */
#include "logview/input/event_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/util/result_codes.h"

namespace logview {
namespace {

// Longest text a record can hold: its sizes are shorts.
constexpr int kTextBuffer = 32768;

// Indexed by slot number, so the order must stay that of the converter's slots: kSlotCommandName
// (0) is "command", kSlotData (11) is "data" and kSlotDataLength (12) is "data_length".
const char* const kSlotLabels[kBlobSlotCount] = {
    "command", "command_id", "protocol", "value_d",   "value_e_g", "value_c",     "value_a",
    "value_b", "value_h",    "env_name", "env_value", "data",      "data_length",
};

// Category, type, result, failure reason and the stored instants of
// `event` into *r (an EventRecord or a LineRecord), getter by getter: 0, or
// the first getter's code other than 0.
template <typename Record>
int TakeCountedValues(CLogEvent* event, Record* r) {
  QEL_LOG_EVENT_CATEGORY category{};
  QEL_LOG_EVENT_TYPE type{};
  QEL_LOG_EVENT_RESULT result{};
  QEL_LOG_EVENT_FAILURE_REASON reason{};
  int code = event->GetEventCategory(&category);
  if (code == 0) code = event->GetEventType(&type);
  if (code == 0) code = event->GetResult(&result);
  if (code == 0) code = event->GetFailureReason(&reason);
  if (code == 0) code = event->GetTimeValues(&r->start_time, &r->end_time);
  if (code != 0) return code;
  // The enums are widened into the record's longs only after each getter has succeeded; the two
  // instants were written straight into the record by GetTimeValues.
  r->category = category;
  r->type = type;
  r->result = result;
  r->failure_reason = reason;
  return 0;
}

}  // namespace

const char* BlobSlotProperty(int slot) {
  return CLogEventStorageRead::GetBLOBEventSpecificName(slot);
}

const char* BlobSlotLabel(int slot) {
  // Slots 0 to 12 have a label; -1 or 13 gives an empty string, so the result can be printed
  // without a null check.
  return slot >= 0 && slot < kBlobSlotCount ? kSlotLabels[slot] : "";
}

const std::string* EventRecord::Property(const std::string& name) const {
  // Searches in record order, so the first of two properties with the same name wins. The pointer
  // leads into `properties` and goes stale when the record is decoded again.
  for (const auto& pair : properties) {
    if (pair.first == name) return &pair.second;
  }
  return nullptr;
}

const std::string* EventRecord::BlobSlot(int slot) const {
  // Absent slots are left out of the list, so a slot number is no index: with only slots 0 and 11
  // present, slot 11 sits at position 1.
  for (const BlobValue& v : blob_values) {
    if (v.slot == slot) return &v.value;
  }
  return nullptr;
}

long VPTypeOf(const EventRecord& record) {
  const std::string* value = record.Property("_QEL37");
  // atol takes the leading number: "12abc" gives 12, and a text without one gives 0, which differs
  // from the -1 of an absent property.
  return value == nullptr ? -1 : std::atol(value->c_str());
}

// The converter is kept as a plain pointer and not deleted here, so it must outlive the decoder.
// It may be null, and then no BLOB values are decoded. Each buffer holds 32767 bytes, the largest
// short, and a zero byte.
EventDecoder::EventDecoder(CBlobConvert* blob_convert)
    : blob_convert_(blob_convert), name_(kTextBuffer), value_(kTextBuffer) {}

int EventDecoder::DecodeForCounts(CLogEvent* event, bool blob_little_endian, EventRecord* r) {
  int code = TakeCountedValues(event, r);
  if (code != 0) return code;
  const long type = r->type;
  // Cleared before the result is tested, or an event with result 0 would keep the description of
  // the failed one before it.
  r->description.clear();
  if (r->result != 0) {
    short description_size = 0;
    if ((code = event->GetFailureDescriptionSize(&description_size)) != 0) return code;
    if (description_size > 0) {
      if ((code = event->GetFailureDescription(value_.data(), kTextBuffer)) != 0) return code;
      r->description = value_.data();
    }
  }
  r->properties.clear();
  if (type == QEL_TYPE_VERIFICATION_POINT) {
    short count = 0;
    if ((code = event->GetEventSpecificPropertyCount(&count)) != 0) return code;
    // A negative count becomes an empty list, and the loop below then does not run.
    r->properties.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
      code = event->GetEventSpecificPropertyAt(i, name_.data(), kTextBuffer, value_.data(),
                                               kTextBuffer);
      if (code != 0) return code;
      r->properties[static_cast<std::size_t>(i)].first.assign(name_.data());
      r->properties[static_cast<std::size_t>(i)].second.assign(value_.data());
    }
  }
  short blob_size = 0;
  char* blob = nullptr;
  r->blob_error.clear();
  if ((code = event->GetBLOBSize(&blob_size)) != 0) return code;
  if ((code = event->GetBLOBStartPointer(&blob)) != 0) return code;
  r->blob_size = blob_size;
  // Must come before the converter is called, which reads the host-order bytes that Take returns.
  r->blob = host_blob_.Take(blob, blob_size, blob_little_endian);
  std::size_t values = 0;
  if (r->blob != nullptr && blob_convert_ != nullptr) {
    // Entry 0 is reused so that its string keeps its storage. If no command name is found,
    // `values` stays 0 and the resize below drops the entry with its old text.
    if (r->blob_values.empty()) r->blob_values.emplace_back();
    if (blob_convert_->GetCommandNameOf(r->blob, blob_size, &r->blob_values[0].value)) {
      r->blob_values[0].slot = kSlotCommandName;
      values = 1;
    }
  }
  r->blob_values.resize(values);
  return 0;
}

int EventDecoder::Decode(CLogEvent* event, bool blob_little_endian, EventRecord* r) {
  QEL_LOG_EVENT_CATEGORY category{};
  QEL_LOG_EVENT_TYPE type{};
  QEL_LOG_EVENT_RESULT result{};
  QEL_LOG_EVENT_FAILURE_REASON reason{};
  int code = event->GetHeaderAndResult(&r->start, &category, &type, &r->end, &result, &reason);
  if (code != 0) return code;
  r->category = category;
  r->type = type;
  r->result = result;
  r->failure_reason = reason;
  // The stored instants: converting the local date-times back would take
  // the daylight-saving state of the moment of reading.
  if ((code = event->GetTimeValues(&r->start_time, &r->end_time)) != 0) return code;
  if ((code = event->GetRecordIndex(&r->record_index)) != 0) return code;
  if ((code = event->GetEventSize(&r->size)) != 0) return code;

  short description_size = 0;
  r->description.clear();
  if ((code = event->GetFailureDescriptionSize(&description_size)) != 0) return code;
  if (description_size > 0) {
    // value_ is only scratch space: the text has to be copied out before the property loop writes
    // over it.
    if ((code = event->GetFailureDescription(value_.data(), kTextBuffer)) != 0) return code;
    r->description = value_.data();
  }

  short count = 0;
  if ((code = event->GetEventSpecificPropertyCount(&count)) != 0) return code;
  // The strings of the event before are reused: no allocation per event.
  r->properties.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    code =
        event->GetEventSpecificPropertyAt(i, name_.data(), kTextBuffer, value_.data(), kTextBuffer);
    if (code != 0) return code;
    r->properties[static_cast<std::size_t>(i)].first.assign(name_.data());
    r->properties[static_cast<std::size_t>(i)].second.assign(value_.data());
  }

  short blob_size = 0;
  char* blob = nullptr;
  // Counts the entries of blob_values filled for this event; entries beyond it still hold the
  // event before until the final resize.
  std::size_t values = 0;
  r->blob_error.clear();
  if ((code = event->GetBLOBSize(&blob_size)) != 0) return code;
  if ((code = event->GetBLOBStartPointer(&blob)) != 0) return code;
  r->blob_size = blob_size;
  r->blob = host_blob_.Take(blob, blob_size, blob_little_endian);
  if (r->blob != nullptr && blob_convert_ != nullptr) {
    // GetNameValue throws before an entry is filled, so after a refusal `values` is still 0 and
    // the resize leaves no slots beside the message.
    try {
      char** texts = blob_convert_->GetNameValue(r->blob, blob_size);
      for (int slot = 0; slot < kBlobSlotCount; ++slot) {
        // The array is indexed by slot and null marks an absent one. With slots 0, 2 and 11 set,
        // they land at positions 0, 1 and 2, each with its slot number beside it.
        if (texts[slot] == nullptr) continue;
        if (r->blob_values.size() <= values) r->blob_values.emplace_back();
        r->blob_values[values].slot = slot;
        r->blob_values[values].value.assign(texts[slot]);
        ++values;
      }
    } catch (const std::runtime_error& e) {
      r->blob_error = e.what();
    }
  }
  // Cuts off leftovers: after an event with five slots, one with three keeps only its own three.
  r->blob_values.resize(values);
  return 0;
}

namespace {

// Appends the text the library wrote at `text` (up to its zero byte) to
// record->texts; its `data` is set by PointIntoTexts once all are there.
LineRecord::Text Keep(const char* text, LineRecord* record) {
  LineRecord::Text t;
  // A position is kept instead of a pointer because the insert may move the whole buffer. With 10
  // bytes already there, "abc" gets at 10 and size 3; its zero byte is not stored, so only the
  // size marks its end.
  t.at = record->texts.size();
  t.size = std::strlen(text);
  record->texts.insert(record->texts.end(), text, text + t.size);
  return t;
}

void PointIntoTexts(LineRecord* r) {
  const char* base = r->texts.data();
  if (base == nullptr) return;  // no text kept: every one is still ""
  r->description.data = base + r->description.at;
  for (auto& pair : r->properties) {
    pair.first.data = base + pair.first.at;
    pair.second.data = base + pair.second.at;
  }
}

// Whether one of the 8 bytes of w is zero.
inline bool HasZeroByte(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // Subtracting 1 sets the top bit of a zero byte, ~w drops bytes whose top bit was set already,
  // and the mask keeps top bits alone. Byte 00 gives FF & FF & 80 = 80; byte 41 gives 40 & BE & 80
  // = 0. A borrow can also mark a byte 01 above a zero, but only when there is a real zero, so the
  // yes or no stays right.
  return ((w - kOnes) & ~w & (kOnes << 7)) != 0;
}

// A stored text as the getters copy it: up to its first zero byte. Texts
// of up to 16 bytes are looked at in words that end at the text's end (none
// read outside it); a zero among them is then found byte by byte.
inline LineRecord::Text StoredText(const char* bytes, int length) {
  LineRecord::Text t;
  t.data = bytes;
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  // Too short for a 4-byte word, so the bytes are looked at singly; a length of 0 or less gives an
  // empty text.
  if (n < 4) {
    std::size_t i = 0;
    while (i < n && bytes[i] != '\0') ++i;
    t.size = i;
    return t;
  }
  // Stays true for texts longer than 16 bytes, which take neither branch below and go straight to
  // strnlen.
  bool zero = true;
  if (n >= 8 && n <= 16) {
    std::uint64_t first, last;
    std::memcpy(&first, bytes, 8);
    // The two words may overlap: for 11 bytes they cover 0 to 7 and 3 to 10. memcpy is used
    // because the text may lie at any alignment.
    std::memcpy(&last, bytes + n - 8, 8);
    zero = HasZeroByte(first) || HasZeroByte(last);
  } else if (n < 8) {
    std::uint32_t first, last;
    std::memcpy(&first, bytes, 4);
    std::memcpy(&last, bytes + n - 4, 4);
    // For 4 to 7 bytes, two overlapping 4-byte words are joined so that one test covers both: with
    // 6 bytes, 0 to 3 and 2 to 5.
    zero = HasZeroByte(first | (std::uint64_t{last} << 32));
  }
  t.size = zero ? strnlen(bytes, n) : n;
  return t;
}

}  // namespace

int EventDecoder::DecodeForLine(CLogEvent* event, bool blob_little_endian, LineRecord* r) {
  // Where Decode asks for the header and result with the local date-times,
  // the same values one by one: each getter fails as that one would.
  int code = TakeCountedValues(event, r);
  if (code == 0) code = event->GetRecordIndex(&r->record_index);
  if (code == 0) code = event->GetEventSize(&r->size);
  if (code != 0) return code;

  r->texts.clear();
  // Reset because PointIntoTexts uses its position even when this event has no description; an old
  // one could point past the new texts.
  r->description = LineRecord::Text();
  short description_size = 0;
  if ((code = event->GetFailureDescriptionSize(&description_size)) != 0) return code;
  if (description_size > 0) {
    if ((code = event->GetFailureDescription(value_.data(), kTextBuffer)) != 0) return code;
    r->description = Keep(value_.data(), r);
  }

  short count = 0;
  if ((code = event->GetEventSpecificPropertyCount(&count)) != 0) return code;
  r->properties.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    code =
        event->GetEventSpecificPropertyAt(i, name_.data(), kTextBuffer, value_.data(), kTextBuffer);
    if (code != 0) return code;
    r->properties[static_cast<std::size_t>(i)].first = Keep(name_.data(), r);
    r->properties[static_cast<std::size_t>(i)].second = Keep(value_.data(), r);
  }
  // Only after the last Keep, when the buffer no longer moves.
  PointIntoTexts(r);
  r->text_bytes = r->texts.size();

  short blob_size = 0;
  char* blob = nullptr;
  if ((code = event->GetBLOBSize(&blob_size)) != 0) return code;
  if ((code = event->GetBLOBStartPointer(&blob)) != 0) return code;
  DecodeLineBlob(blob, blob_size, blob_little_endian, r);
  return 0;
}

int EventDecoder::DecodeFieldsForLine(const event_record::RecordFields& f, coding::ByteOrder order,
                                      bool blob_little_endian, LineRecord* r) {
  r->start_time = f.start_time;
  r->end_time = f.end_time;
  r->record_index = f.record_index;
  r->size = f.size;
  r->category = f.category;
  r->type = f.type;
  r->result = f.result;
  r->failure_reason = f.failure_reason;
  // The texts point into the record's bytes, so *r is good only as long as those stay mapped.
  r->description = StoredText(f.description, f.description_length);
  const short count = f.property_count;
  r->properties.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  long at = f.first_pair_at;
  std::size_t text_bytes = r->description.size;
  for (auto& pair : r->properties) {
    CLogEventStorageRead::FieldText name, value;
    // TakeFieldPair moves `at` on to the next pair, so the pairs must be taken in order.
    if (!CLogEventStorageRead::TakeFieldPair(f, order, &at, &name, &value)) {
      return QEL_ERR_DAMAGED_RECORD;
    }
    pair.first = StoredText(name.bytes, name.length);
    pair.second = StoredText(value.bytes, value.length);
    // Summed here because nothing is copied into `texts` on this path. Sizes count up to the first
    // zero byte, not the stored length.
    text_bytes += pair.first.size + pair.second.size;
  }
  r->text_bytes = text_bytes;
  DecodeLineBlob(f.blob, f.blob_size, blob_little_endian, r);
  return 0;
}

void EventDecoder::DecodeLineBlob(const char* blob, int blob_size, bool blob_little_endian,
                                  LineRecord* r) {
  r->blob_error.clear();
  r->blob_size = blob_size;
  r->blob = host_blob_.Take(blob, blob_size, blob_little_endian);
  if (blob_convert_ == nullptr) {
    // Without a converter the BLOB's values are not decoded, as in Decode, so the slots are given
    // no bytes.
    r->slots.Decode(nullptr, 0);
  } else if (!r->slots.Decode(r->blob, blob_size)) {
    // A code without structure kind: the converter's own message.
    try {
      // Called only for the exception it throws; the returned array is not used.
      blob_convert_->GetNameValue(r->blob, blob_size);
    } catch (const std::runtime_error& e) {
      r->blob_error = e.what();
    }
  }
}

}  // namespace logview
