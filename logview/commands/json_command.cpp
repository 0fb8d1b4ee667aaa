#include "logview/commands/json_command.h"

#include <cstdio>

#include "loglib/event/log_event_types.h"

namespace logview {
namespace {}  // namespace

std::string StoppedMessage(const LogUnit& unit, int code) {
  std::string where = unit.host >= 0 ? "agent " + std::to_string(unit.host) + ", " : "";
  return "logview: " + unit.file + " (" + where + "log " + unit.user + " at offset " +
         std::to_string(unit.start) + "): reading stopped with code " + std::to_string(code) +
         " (run logview verify)";
}

bool DecodeWalked(EventDecoder* decoder, const LogUnit& unit, const WalkedEvent& event,
                  EventRecord* record, int* damaged) {
  const int code = decoder->Decode(event.event, unit.blob_little_endian, record);
  if (code == 0) return true;
  std::fprintf(stderr, "logview: %s: event %s cannot be read (code %d)\n", unit.file.c_str(),
               event.id.c_str(), code);
  ++*damaged;
  return false;
}

void EndLogOf(const LogUnit& unit, int code, int* damaged) {
  if (code == 0) return;
  ++*damaged;
  std::fprintf(stderr, "%s\n", StoppedMessage(unit, code).c_str());
}

JsonCommand::JsonCommand(Output* out, EventTexts* texts, CBlobConvert* blob_convert)
    : out_(out), texts_(texts), decoder_(blob_convert) {}

std::string JsonCommand::Format(const LogUnit& unit, const WalkedEvent& e, const EventRecord& r) {
  line_.Clear();
  FormatInto(unit, e, r);
  return line_.text();
}

const std::string& JsonCommand::EnumeratedJson(unsigned set, long value) {
  const bool direct = set >= 1 && set <= 5 && value >= 0 && value < kDirectValues;
  std::string& slot = direct ? enumerated_direct_[set - 1][value] : unused_;
  if (direct && !slot.empty()) return slot;
  const auto key = std::make_pair(set, value);
  auto it = enumerated_.find(key);
  if (it != enumerated_.end()) return it->second;
  const std::string& text = set == 1   ? texts_->Category(value)
                            : set == 2 ? texts_->Type(value)
                            : set == 3 ? texts_->Result(value)
                            : set == 4 ? texts_->FailureReason(value)
                                       : texts_->VPType(value);
  JsonLine j;
  j.BeginObject();
  j.Member("value", value);
  j.Member("text", text);
  j.EndObject();
  if (direct) return slot = j.text();
  return enumerated_.emplace(key, j.text()).first->second;
}

const std::string& JsonCommand::SlotJson(int slot) {
  if (slot_json_.empty()) {
    for (int s = 0; s < kBlobSlotCount; ++s) {
      JsonLine j;
      j.BeginObject();
      j.Member("name", BlobSlotProperty(s));
      j.Member("field", BlobSlotLabel(s));
      // Without the braces: the members go inside the caller's object.
      slot_json_.push_back(j.text().substr(1));
    }
  }
  return slot_json_[static_cast<std::size_t>(slot)];
}

void JsonCommand::FormatBlob(const EventRecord& r) {
  JsonLine& j = line_;
  j.Key("blob");
  if (r.blob == nullptr) {
    j.Null();
  } else {
    j.BeginObject();
    j.Member("size", r.blob_size);
    j.Member("code", static_cast<unsigned char>(r.blob[0]));
    j.Key("values");
    j.BeginArray();
    for (const BlobValue& v : r.blob_values) {
      j.BeginObject();
      // "name" and "field" of the slot, made once.
      j.Raw(SlotJson(v.slot));
      j.Member("value", v.value);
      j.EndObject();
    }
    j.EndArray();
    j.Key("error");
    if (r.blob_error.empty()) {
      j.Null();
    } else {
      j.String(r.blob_error);
    }
    j.EndObject();
  }
}

void JsonCommand::FormatInto(const LogUnit& unit, const WalkedEvent& e, const EventRecord& r) {
  JsonLine& j = line_;
  auto enumerated = [this, &j](const auto& key, unsigned set, long value) {
    j.Key(key);
    j.Raw(EnumeratedJson(set, value));
  };
  char iso[kIsoDateTimeSize];
  auto time = [&j, &iso](const auto& key, long value, const CLogDateTime& local) {
    j.Key(key);
    j.BeginObject();
    j.Member("time", value);
    j.Key("text");
    j.String(iso, IsoDateTime(local, iso));
    j.EndObject();
  };
  j.BeginObject();
  j.Member("id", e.id);
  j.Key("parent");
  if (e.parent_id.empty()) {
    j.Null();
  } else {
    j.String(e.parent_id);
  }
  j.Member("depth", e.depth);
  j.Key("agent");
  if (unit.host >= 0) {
    j.Number(unit.host);
  } else {
    j.Null();
  }
  j.Member("user", unit.user);
  j.Member("offset", e.offset);
  j.Member("size", r.size);
  j.Member("index", r.record_index);
  time("start", r.start_time, r.start);
  time("end", r.end_time, r.end);
  j.Member("duration", r.end_time - r.start_time);
  enumerated("category", 1, r.category);
  enumerated("type", 2, r.type);
  enumerated("result", 3, r.result);
  enumerated("failure_reason", 4, r.failure_reason);
  j.Member("description", r.description);
  j.Key("properties");
  j.BeginArray();
  for (const auto& pair : r.properties) {
    j.BeginObject();
    j.Member("name", pair.first);
    j.Member("value", pair.second);
    j.EndObject();
  }
  j.EndArray();
  const long vp = r.type == QEL_TYPE_VERIFICATION_POINT ? VPTypeOf(r) : QEL_VP_TYPE_NONE;
  if (vp >= 0) {
    enumerated("vp_type", 5, vp);
  } else {
    j.Key("vp_type");
    j.Null();
  }
  FormatBlob(r);
  j.EndObject();
}

bool JsonCommand::Visit(const LogUnit& unit, const WalkedEvent& event) {
  if (!DecodeWalked(&decoder_, unit, event, &record_, &damaged_)) return true;
  line_.Clear();
  FormatInto(unit, event, record_);
  line_.EndLine();
  out_->Write(line_.data(), line_.size());
  ++events_;
  return true;
}

void JsonCommand::EndLog(const LogUnit& unit, int code) { EndLogOf(unit, code, &damaged_); }

}  // namespace logview
