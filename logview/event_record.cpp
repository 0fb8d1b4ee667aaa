/*
 * Copies a library event into a plain EventRecord and offers lookups over what was stored. Decode
 * reads the header, failure description, properties and BLOB in that order, passing strings
 * through two buffers it keeps between calls. The first library error ends it with that code, and
 * parts not yet reached keep their old contents, so a record is whole only after a return of 0.
 */
#include "logview/event_record.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"

namespace logview {
namespace {

// Longest text a record can hold: its sizes are shorts.
constexpr int kTextBuffer = 32768;

// Indexed by slot number, so the order is fixed. Slot 4 serves both value_e and value_g, as no
// record kind has both.
const char* const kSlotLabels[kBlobSlotCount] = {
    "command",  "command_id", "protocol",     "value_d",        "value_e_g",
    "value_c",  "value_a",    "value_b",      "value_h",        "env_name",
    "env_value", "data",      "data_length",
};

}  // namespace

// Slot 0 gives "_QEL68" and slot 12 "_QEL80"; the slot is not range-checked.
std::string BlobSlotProperty(int slot) { return "_QEL" + std::to_string(68 + slot); }

const char* BlobSlotLabel(int slot) {
  return slot >= 0 && slot < kBlobSlotCount ? kSlotLabels[slot] : "";
}

// The first match wins when a name occurs twice. The pointer leads into the record and ends with
// the next Decode into it.
const std::string* EventRecord::Property(const std::string& name) const {
  for (const auto& pair : properties) {
    if (pair.first == name) return &pair.second;
  }
  return nullptr;
}

const std::string* EventRecord::BlobSlot(int slot) const {
  for (const BlobValue& v : blob_values) {
    if (v.slot == slot) return &v.value;
  }
  return nullptr;
}

// -1 means the property is absent; text that does not begin with a number gives 0.
long VPTypeOf(const EventRecord& record) {
  const std::string* value = record.Property("_QEL37");
  return value == nullptr ? -1 : std::atol(value->c_str());
}

std::string IsoDateTime(const CLogDateTime& v) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", v.GetYear(), v.GetMonth(),
                v.GetDay(), v.GetHour(), v.GetMinute(), v.GetSecond());
  return text;
}

int EventDecoder::Decode(CLogEvent* event, EventRecord* r) {
  // Sized at the first call only, so later events reuse the same memory.
  if (name_.empty()) {
    name_.resize(kTextBuffer);
    value_.resize(kTextBuffer);
  }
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
  CLogDateTime start = r->start, end = r->end;
  r->start_time = start.ConvertToTimeT();
  r->end_time = end.ConvertToTimeT();
  if ((code = event->GetRecordIndex(&r->record_index)) != 0) return code;
  if ((code = event->GetEventSize(&r->size)) != 0) return code;

  short description_size = 0;
  r->description.clear();
  if ((code = event->GetFailureDescriptionSize(&description_size)) != 0) return code;
  // value_ is also the buffer for property values, so the description is copied out before the
  // loop below overwrites it.
  if (description_size > 0) {
    if ((code = event->GetFailureDescription(value_.data(), kTextBuffer)) != 0) return code;
    r->description = value_.data();
  }

  short count = 0;
  r->properties.clear();
  if ((code = event->GetEventSpecificPropertyCount(&count)) != 0) return code;
  for (int i = 0; i < count; ++i) {
    code = event->GetEventSpecificPropertyAt(i, name_.data(), kTextBuffer, value_.data(),
                                             kTextBuffer);
    if (code != 0) return code;
    r->properties.emplace_back(name_.data(), value_.data());
  }

  short blob_size = 0;
  char* blob = nullptr;
  r->blob_values.clear();
  r->blob_error.clear();
  if ((code = event->GetBLOBSize(&blob_size)) != 0) return code;
  if ((code = event->GetBLOBStartPointer(&blob)) != 0) return code;
  r->blob_size = blob_size;
  // A borrowed pointer, not a copy: it is usable only as long as the memory the event handed out.
  r->blob = blob_size > 0 ? blob : nullptr;
  if (r->blob != nullptr && blob_convert_ != nullptr) {
    // A BLOB the converter refuses does not fail the event: Decode still returns 0, with
    // blob_values empty and the message in blob_error.
    try {
      char** values = blob_convert_->GetNameValue(r->blob, blob_size);
      for (int slot = 0; slot < kBlobSlotCount; ++slot) {
        if (values[slot] != nullptr) r->blob_values.push_back({slot, values[slot]});
      }
    } catch (const std::runtime_error& e) {
      r->blob_error = e.what();
    }
  }
  return 0;
}

}  // namespace logview
