#include "logview/input/event_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_storage_read.h"

namespace logview {
namespace {

// Longest text a record can hold: its sizes are shorts.
constexpr int kTextBuffer = 32768;

const char* const kSlotLabels[kBlobSlotCount] = {
    "command", "command_id", "protocol", "value_d",   "value_e_g", "value_c",     "value_a",
    "value_b", "value_h",    "env_name", "env_value", "data",      "data_length",
};

}  // namespace

const char* BlobSlotProperty(int slot) {
  return CLogEventStorageRead::GetBLOBEventSpecificName(slot);
}

const char* BlobSlotLabel(int slot) {
  return slot >= 0 && slot < kBlobSlotCount ? kSlotLabels[slot] : "";
}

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

long VPTypeOf(const EventRecord& record) {
  const std::string* value = record.Property("_QEL37");
  return value == nullptr ? -1 : std::atol(value->c_str());
}

std::string IsoDateTime(const CLogDateTime& v) {
  char text[kIsoDateTimeSize];
  return std::string(text, IsoDateTime(v, text));
}

std::size_t IsoDateTime(const CLogDateTime& v, char* text) {
  // "YYYY-MM-DDThh:mm:ss" digit by digit: called twice for every event.
  const int fields[6] = {v.GetYear(), v.GetMonth(),  v.GetDay(),
                         v.GetHour(), v.GetMinute(), v.GetSecond()};
  bool plain = fields[0] >= 0 && fields[0] <= 9999;
  for (int i = 1; i < 6; ++i) plain = plain && fields[i] >= 0 && fields[i] <= 99;
  if (!plain) {
    const int n = std::snprintf(text, kIsoDateTimeSize, "%04d-%02d-%02dT%02d:%02d:%02d", fields[0],
                                fields[1], fields[2], fields[3], fields[4], fields[5]);
    return n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), kIsoDateTimeSize - 1);
  }
  const char separators[6] = {'-', '-', 'T', ':', ':', '\0'};
  int at = 0;
  text[at++] = static_cast<char>('0' + fields[0] / 1000);
  text[at++] = static_cast<char>('0' + fields[0] / 100 % 10);
  text[at++] = static_cast<char>('0' + fields[0] / 10 % 10);
  text[at++] = static_cast<char>('0' + fields[0] % 10);
  for (int i = 1; i < 6; ++i) {
    text[at++] = separators[i - 1];
    text[at++] = static_cast<char>('0' + fields[i] / 10);
    text[at++] = static_cast<char>('0' + fields[i] % 10);
  }
  return static_cast<std::size_t>(at);
}

int EventDecoder::Decode(CLogEvent* event, bool blob_little_endian, EventRecord* r) {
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
  if (description_size > 0) {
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
  std::size_t values = 0;
  r->blob_error.clear();
  if ((code = event->GetBLOBSize(&blob_size)) != 0) return code;
  if ((code = event->GetBLOBStartPointer(&blob)) != 0) return code;
  r->blob_size = blob_size;
  r->blob = host_blob_.Take(blob, blob_size, blob_little_endian);
  if (r->blob != nullptr && blob_convert_ != nullptr) {
    try {
      char** texts = blob_convert_->GetNameValue(r->blob, blob_size);
      for (int slot = 0; slot < kBlobSlotCount; ++slot) {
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
  r->blob_values.resize(values);
  return 0;
}

}  // namespace logview
