#include "logview/commands/json_command.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "loglib/event/log_event_types.h"
#include "loglib/util/result_code_texts.h"
#include "logview/render/time_text.h"

namespace logview {
namespace {

struct FieldInfo {
  const char* name;
  const char* type;  // JSON type of a value that is not null
  bool nullable;
  const char* text;
};

// One entry per JsonField, in its order.
const FieldInfo kFields[kFieldCount] = {
    {"agent", "integer", true, "agent number of a merged agent log; null for a user log"},
    {"user", "string", false, "the logical log: user log name (u001), or main"},
    {"id", "string", false, "unique identifier <file>-<offset>"},
    {"parent", "string", true, "identifier of the parent event; null at the outermost level"},
    {"depth", "integer", false, "level in the event tree, 0 outermost"},
    {"offset", "integer", false, "record offset from the file's physical start"},
    {"size", "integer", false, "record size in bytes"},
    {"index", "integer", false, "record index"},
    {"type", "integer", false, "event type"},
    {"type_name", "string", false, "catalog text of the event type"},
    {"category", "integer", false, "event category"},
    {"result", "integer", false, "result, 0 pass"},
    {"reason", "integer", false, "failure reason"},
    {"start", "string", false, "start, ISO 8601 with the offset of that instant (or Z)"},
    {"end", "string", false, "end, ISO 8601 with the offset of that instant (or Z)"},
    {"start_epoch", "integer", false, "start, seconds since the epoch"},
    {"end_epoch", "integer", false, "end, seconds since the epoch"},
    {"duration", "integer", false, "end_epoch - start_epoch, seconds"},
    {"command", "string", true, "command name of the BLOB"},
    {"protocol", "string", true, "protocol of the command"},
    {"command_id", "integer|string", true, "command identifier (a number when numeric)"},
    {"data_length", "integer|string", true, "length of the command's data (a number when numeric)"},
    {"description", "string", false, "failure description, empty when none"},
    {"properties", "object", false, "event-specific properties, name to value text"},
    {"blob", "object", true, "the rest of the BLOB: code, size, its other fields; null when none"},
};

// Whether text is an integer's plain decimal form (no sign but '-', no
// leading zero, at most 18 digits): the texts that read back unchanged.
bool PlainInteger(const char* text, std::size_t n) {
  std::size_t at = n > 0 && text[0] == '-' ? 1 : 0;
  const std::size_t digits = n - at;
  if (digits == 0 || digits > 18) return false;
  if (text[at] == '0' && digits > 1) return false;
  if (at == 1 && n == 2 && text[1] == '0') return false;
  for (; at < n; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
  }
  return true;
}

bool PlainInteger(const std::string& text) { return PlainInteger(text.data(), text.size()); }

// The lengths of the BLOB slots' labels (BlobSlotLabel).
struct SlotLabelSizes {
  std::size_t size[kBlobSlotCount];
  SlotLabelSizes() {
    for (int slot = 0; slot < kBlobSlotCount; ++slot) size[slot] = std::strlen(BlobSlotLabel(slot));
  }
  std::size_t operator[](int slot) const { return size[slot]; }
};
const SlotLabelSizes kSlotLabelSizes;

}  // namespace

const char* JsonFieldName(int field) {
  return field >= 0 && field < kFieldCount ? kFields[field].name : "";
}

JsonFieldSet DefaultJsonFields() {
  const JsonFieldSet all = (JsonFieldSet{1} << kFieldCount) - 1;
  return all & ~((JsonFieldSet{1} << kFieldOffset) | (JsonFieldSet{1} << kFieldSize) |
                 (JsonFieldSet{1} << kFieldIndex));
}

bool ParseJsonFields(const std::string& list, JsonFieldSet* fields, std::string* error) {
  JsonFieldSet set = 0;
  std::size_t begin = 0;
  while (begin <= list.size()) {
    std::size_t end = list.find(',', begin);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(begin, end - begin);
    begin = end + 1;
    if (name == "all") {
      set |= (JsonFieldSet{1} << kFieldCount) - 1;
      continue;
    }
    int field = 0;
    while (field < kFieldCount && name != kFields[field].name) ++field;
    if (field == kFieldCount) {
      *error = "--fields: unknown key '" + name + "'; the keys are";
      for (const FieldInfo& f : kFields) *error += std::string(" ") + f.name;
      *error += " (or all)";
      return false;
    }
    set |= JsonFieldSet{1} << field;
  }
  *fields = set;
  return true;
}

std::string JsonSchemaText() {
  JsonLine j;
  j.BeginObject();
  j.Member("schema", "fixlog-events");
  j.Member("version", static_cast<long>(kJsonLinesVersion));
  j.Key("fields");
  j.BeginArray();
  for (int f = 0; f < kFieldCount; ++f) {
    j.BeginObject();
    j.Member("name", kFields[f].name);
    j.Member("type", kFields[f].type);
    j.Key("nullable");
    j.Raw(kFields[f].nullable ? "true" : "false");
    j.Key("default");
    j.Raw((DefaultJsonFields() >> f) & 1u ? "true" : "false");
    j.Member("text", kFields[f].text);
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
  j.EndLine();
  return j.text();
}

std::string StoppedMessage(const LogUnit& unit, int code) {
  std::string where = unit.host >= 0 ? "agent " + std::to_string(unit.host) + ", " : "";
  return "logview: " + unit.file + " (" + where + "log " + unit.user + " at offset " +
         std::to_string(unit.start) + "): reading stopped with code " + ResultCodeWithText(code) +
         " (run logview verify)";
}

bool DecodeWalked(EventDecoder* decoder, const LogUnit& unit, const WalkedEvent& event,
                  EventRecord* record, int* damaged, std::FILE* err, bool counts_only) {
  const int code = counts_only
                       ? decoder->DecodeForCounts(event.event, unit.blob_little_endian, record)
                       : decoder->Decode(event.event, unit.blob_little_endian, record);
  if (code == 0) return true;
  ReportUnreadable(unit, event, code, damaged, err);
  return false;
}

void ReportUnreadable(const LogUnit& unit, const WalkedEvent& event, int code, int* damaged,
                      std::FILE* err) {
  std::fprintf(err, "logview: %s: event %s cannot be read: code %s\n", unit.file.c_str(),
               event.id.c_str(), ResultCodeWithText(code).c_str());
  ++*damaged;
}

void EndLogOf(const LogUnit& unit, int code, int* damaged, std::FILE* err) {
  if (code == 0) return;
  ++*damaged;
  std::fprintf(err, "%s\n", StoppedMessage(unit, code).c_str());
}

JsonCommand::JsonCommand(Output* out, EventTexts* texts, CBlobConvert* blob_convert,
                         const JsonLineOptions& options, std::FILE* err)
    : out_(out),
      err_(err),
      texts_(texts),
      decoder_(blob_convert),
      options_(options),
      start_text_(options.utc),
      end_text_(options.utc) {}

std::string JsonCommand::Format(const LogUnit& unit, const WalkedEvent& e, const EventRecord& r) {
  Flush();
  FormatInto(unit, e, r);
  return line_.text();
}

void JsonCommand::SlotValue(const std::string& text) {
  if (PlainInteger(text)) {
    line_.Raw(text);
  } else {
    line_.String(text);
  }
}

const std::string& JsonCommand::TypeNameJson(long type) {
  const bool direct = type >= 0 && type < kDirectTypes;
  std::string& slot = direct ? type_names_[type] : other_type_name_;
  if (direct && !slot.empty()) return slot;
  JsonLine j;
  j.String(texts_->Type(type));
  return slot = j.text();
}

void JsonCommand::FormatTimes(const EventRecord& r) {
  JsonLine& j = line_;
  std::size_t n = 0;
  if (Wanted(kFieldStart)) {
    const char* text = start_text_.Text(r.start_time, &n);
    j.Key("start");
    j.PlainString(text, n);
  }
  if (Wanted(kFieldEnd)) {
    const char* text = end_text_.Text(r.end_time, &n);
    j.Key("end");
    j.PlainString(text, n);
  }
  if (Wanted(kFieldStartEpoch)) j.Member("start_epoch", r.start_time);
  if (Wanted(kFieldEndEpoch)) j.Member("end_epoch", r.end_time);
  if (Wanted(kFieldDuration)) j.Member("duration", r.end_time - r.start_time);
}

void JsonCommand::FormatBlobKeys(const EventRecord& r) {
  SlotKey(r, kFieldCommand, "command", kSlotCommandName, false);
  SlotKey(r, kFieldProtocol, "protocol", kSlotProtocol, false);
  SlotKey(r, kFieldCommandId, "command_id", kSlotCommandId, true);
  SlotKey(r, kFieldDataLength, "data_length", kSlotDataLength, true);
}

void JsonCommand::FormatProperties(const EventRecord& r) {
  JsonLine& j = line_;
  j.Key("properties");
  j.BeginObject();
  for (std::size_t i = 0; i < r.properties.size(); ++i) {
    const std::string& name = r.properties[i].first;
    // A name given twice keeps its first value, as a lookup by name finds.
    bool earlier = false;
    for (std::size_t k = 0; k < i && !earlier; ++k) earlier = r.properties[k].first == name;
    if (earlier) continue;
    j.AnyKey(name);
    j.String(r.properties[i].second);
  }
  j.EndObject();
}

void JsonCommand::FormatBlob(const EventRecord& r) {
  JsonLine& j = line_;
  j.Key("blob");
  if (r.blob == nullptr) {
    j.Null();
    return;
  }
  j.BeginObject();
  j.Member("code", static_cast<long>(static_cast<unsigned char>(r.blob[0])));
  j.Member("size", static_cast<long>(r.blob_size));
  for (const BlobValue& v : r.blob_values) {
    // These have keys of their own at the top.
    if (v.slot == kSlotCommandName || v.slot == kSlotCommandId || v.slot == kSlotProtocol ||
        v.slot == kSlotDataLength) {
      continue;
    }
    const char* label = BlobSlotLabel(v.slot);
    j.PlainKey(label, std::strlen(label));
    SlotValue(v.value);
  }
  if (!r.blob_error.empty()) j.Member("error", r.blob_error);
  j.EndObject();
}

void JsonCommand::FormatInto(const LogUnit& unit, const WalkedEvent& e, const EventRecord& r) {
  JsonLine& j = line_;
  j.BeginObject();
  if (Wanted(kFieldAgent)) {
    j.Key("agent");
    if (unit.host >= 0) {
      j.Number(unit.host);
    } else {
      j.Null();
    }
  }
  if (Wanted(kFieldUser)) j.Member("user", unit.user);
  if (Wanted(kFieldId)) j.Member("id", e.id);
  if (Wanted(kFieldParent)) {
    j.Key("parent");
    if (e.parent_id.empty()) {
      j.Null();
    } else {
      j.String(e.parent_id);
    }
  }
  if (Wanted(kFieldDepth)) j.Member("depth", static_cast<long>(e.depth));
  if (Wanted(kFieldOffset)) j.Member("offset", e.offset);
  if (Wanted(kFieldSize)) j.Member("size", r.size);
  if (Wanted(kFieldIndex)) j.Member("index", r.record_index);
  if (Wanted(kFieldType)) j.Member("type", r.type);
  if (Wanted(kFieldTypeName)) {
    j.Key("type_name");
    j.Raw(TypeNameJson(r.type));
  }
  if (Wanted(kFieldCategory)) j.Member("category", r.category);
  if (Wanted(kFieldResult)) j.Member("result", r.result);
  if (Wanted(kFieldReason)) j.Member("reason", r.failure_reason);
  FormatTimes(r);
  FormatBlobKeys(r);
  if (Wanted(kFieldDescription)) j.Member("description", r.description);
  if (Wanted(kFieldProperties)) FormatProperties(r);
  if (Wanted(kFieldBlob)) FormatBlob(r);
  j.EndObject();
}

std::string JsonCommand::Format(const LogUnit& unit, const WalkedEvent& e, const LineRecord& r) {
  Flush();
  FormatLineInto(unit, e, r);
  return line_.text();
}

void JsonCommand::SlotValue(const BlobSlots& slots, int slot) {
  if (slots.IsNumber(slot)) {
    // The decimal text of a number is always an integer's plain form.
    line_.Number(slots.Number(slot));
  } else if (PlainInteger(slots.Text(slot), slots.TextSize(slot))) {
    line_.RawBytes(slots.Text(slot), slots.TextSize(slot));
  } else {
    line_.String(slots.Text(slot), slots.TextSize(slot));
  }
}

void JsonCommand::SlotString(const BlobSlots& slots, int slot) {
  if (slots.IsNumber(slot)) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, slots.Number(slot)).ptr;
    line_.String(digits, static_cast<std::size_t>(end - digits));
  } else {
    line_.String(slots.Text(slot), slots.TextSize(slot));
  }
}

void JsonCommand::FormatLineTimes(const LineRecord& r) {
  JsonLine& j = line_;
  // Most events end in the second they start: the end's texts are then the
  // start's (each text a function of the instant alone).
  const bool same = r.end_time == r.start_time;
  const char* text = nullptr;
  std::size_t n = 0;
  if (Wanted(kFieldStart)) {
    text = start_text_.Text(r.start_time, &n);
    j.Key("start");
    j.PlainString(text, n);
  }
  if (Wanted(kFieldEnd)) {
    if (!same || text == nullptr) text = end_text_.Text(r.end_time, &n);
    j.Key("end");
    j.PlainString(text, n);
  }
  text = nullptr;
  if (Wanted(kFieldStartEpoch)) {
    text = start_epoch_.Text(r.start_time, &n);
    j.Key("start_epoch");
    j.RawBytes(text, n);
  }
  if (Wanted(kFieldEndEpoch)) {
    if (!same || text == nullptr) text = end_epoch_.Text(r.end_time, &n);
    j.Key("end_epoch");
    j.RawBytes(text, n);
  }
  if (Wanted(kFieldDuration)) j.Member("duration", r.end_time - r.start_time);
}

void JsonCommand::FormatLineBlobKeys(const LineRecord& r) {
  LineSlotKey(r, kFieldCommand, "command", kSlotCommandName, false);
  LineSlotKey(r, kFieldProtocol, "protocol", kSlotProtocol, false);
  LineSlotKey(r, kFieldCommandId, "command_id", kSlotCommandId, true);
  LineSlotKey(r, kFieldDataLength, "data_length", kSlotDataLength, true);
}

void JsonCommand::FormatLineProperties(const LineRecord& r) {
  JsonLine& j = line_;
  j.Key("properties");
  j.BeginObject();
  for (std::size_t i = 0; i < r.properties.size(); ++i) {
    const LineRecord::Text& name = r.properties[i].first;
    const char* text = r.TextAt(name);
    // A name given twice keeps its first value, as a lookup by name finds.
    bool earlier = false;
    for (std::size_t k = 0; k < i && !earlier; ++k) {
      const LineRecord::Text& other = r.properties[k].first;
      earlier = other.size == name.size && std::memcmp(r.TextAt(other), text, name.size) == 0;
    }
    if (earlier) continue;
    j.AnyKey(text, name.size);
    const LineRecord::Text& value = r.properties[i].second;
    j.String(r.TextAt(value), value.size);
  }
  j.EndObject();
}

void JsonCommand::FormatLineBlob(const LineRecord& r) {
  JsonLine& j = line_;
  j.Key("blob");
  if (r.blob == nullptr) {
    j.Null();
    return;
  }
  j.BeginObject();
  j.Member("code", static_cast<long>(static_cast<unsigned char>(r.blob[0])));
  j.Member("size", static_cast<long>(r.blob_size));
  // The slots without keys of their own at the top, in slot order.
  static const int kOtherSlots[] = {3, 4, 5, 6, 7, 8, 9, 10, kSlotData};
  static_assert(kSlotCommandName == 0 && kSlotCommandId == 1 && kSlotProtocol == 2 &&
                    kSlotData == 11 && kSlotDataLength == 12 && kBlobSlotCount == 13,
                "the slots of kOtherSlots");
  for (int slot : kOtherSlots) {
    if (!r.slots.Has(slot)) continue;
    j.PlainKey(BlobSlotLabel(slot), kSlotLabelSizes[slot]);
    SlotValue(r.slots, slot);
  }
  if (!r.blob_error.empty()) j.Member("error", r.blob_error);
  j.EndObject();
}

void JsonCommand::FormatFieldIds(const WalkedEvent& e, const WalkedFields& w) {
  JsonLine& j = line_;
  const std::string& prefix = *w.id_prefix;
  if (prefix != plain_prefix_) {
    if (!JsonLine::Plain(prefix.data(), prefix.size())) {
      // Escaped as a whole, as the other path writes it.
      MakeFieldIds(w);
      if (Wanted(kFieldId)) j.Member("id", e.id);
      if (Wanted(kFieldParent)) {
        j.Key("parent");
        if (e.parent_id.empty()) {
          j.Null();
        } else {
          j.String(e.parent_id);
        }
      }
      return;
    }
    plain_prefix_ = prefix;
  }
  if (Wanted(kFieldId)) {
    j.Key("id");
    j.PlainNumbered(prefix.data(), prefix.size(), w.offset);
  }
  if (Wanted(kFieldParent)) {
    j.Key("parent");
    if (w.parent_offset < 0) {
      j.Null();
    } else {
      j.PlainNumbered(prefix.data(), prefix.size(), w.parent_offset);
    }
  }
}

void JsonCommand::FormatUnitMembers(const LogUnit& unit) {
  if (!Wanted(kFieldAgent) && !Wanted(kFieldUser)) return;
  if (unit_members_.empty() || unit.host != unit_members_host_ || unit.user != unit_members_user_) {
    JsonLine j;
    j.BeginObject();
    if (Wanted(kFieldAgent)) {
      j.Key("agent");
      if (unit.host >= 0) {
        j.Number(unit.host);
      } else {
        j.Null();
      }
    }
    if (Wanted(kFieldUser)) j.Member("user", unit.user);
    unit_members_.assign(j.data() + 1, j.size() - 1);  // without the '{'
    unit_members_host_ = unit.host;
    unit_members_user_ = unit.user;
  }
  line_.Members(unit_members_.data(), unit_members_.size());
}

void JsonCommand::FormatLineHead(const LogUnit& unit, const WalkedEvent& e, const LineRecord& r,
                                 const WalkedFields* w) {
  JsonLine& j = line_;
  FormatUnitMembers(unit);
  if (w != nullptr) {
    FormatFieldIds(e, *w);
  } else {
    if (Wanted(kFieldId)) j.Member("id", e.id);
    if (Wanted(kFieldParent)) {
      j.Key("parent");
      if (e.parent_id.empty()) {
        j.Null();
      } else {
        j.String(e.parent_id);
      }
    }
  }
  if (Wanted(kFieldDepth)) j.Member("depth", static_cast<long>(e.depth));
  if (Wanted(kFieldOffset)) j.Member("offset", e.offset);
  if (Wanted(kFieldSize)) j.Member("size", r.size);
  if (Wanted(kFieldIndex)) j.Member("index", r.record_index);
  if (Wanted(kFieldType)) j.Member("type", r.type);
  if (Wanted(kFieldTypeName)) {
    j.Key("type_name");
    j.Raw(TypeNameJson(r.type));
  }
  if (Wanted(kFieldCategory)) j.Member("category", r.category);
  if (Wanted(kFieldResult)) j.Member("result", r.result);
  if (Wanted(kFieldReason)) j.Member("reason", r.failure_reason);
}

void JsonCommand::FormatLineInto(const LogUnit& unit, const WalkedEvent& e, const LineRecord& r,
                                 const WalkedFields* w) {
  JsonLine& j = line_;
  j.BeginObject();
  FormatLineHead(unit, e, r, w);
  FormatLineTimes(r);
  FormatLineBlobKeys(r);
  if (Wanted(kFieldDescription)) {
    j.Key("description");
    j.String(r.TextAt(r.description), r.description.size);
  }
  if (Wanted(kFieldProperties)) FormatLineProperties(r);
  if (Wanted(kFieldBlob)) FormatLineBlob(r);
  j.EndObject();
}

bool JsonCommand::Visit(const LogUnit& unit, const WalkedEvent& event) {
  const int code = decoder_.DecodeForLine(event.event, unit.blob_little_endian, &line_record_);
  if (code != 0) {
    ReportUnreadable(unit, event, code, &damaged_, err_);
    return true;
  }
  WriteLine(unit, event, line_record_);
  return true;
}

bool JsonCommand::VisitFields(const LogUnit& unit, const WalkedFields& w) {
  WalkedEvent& e = field_event_;
  e.offset = w.offset;
  e.depth = w.depth;
  const int code =
      decoder_.DecodeFieldsForLine(*w.fields, w.order, unit.blob_little_endian, &line_record_);
  if (code != 0) {
    MakeFieldIds(w);
    ReportUnreadable(unit, e, code, &damaged_, err_);
    return true;
  }
  WriteLine(unit, e, line_record_, &w);
  return true;
}

void JsonCommand::MakeFieldIds(const WalkedFields& w) {
  WalkedEvent& e = field_event_;
  char digits[24];
  e.id.assign(*w.id_prefix);
  e.id.append(digits, std::to_chars(digits, digits + sizeof digits, w.offset).ptr);
  e.parent_id.clear();
  if (w.parent_offset >= 0) {
    e.parent_id.assign(*w.id_prefix);
    e.parent_id.append(digits, std::to_chars(digits, digits + sizeof digits, w.parent_offset).ptr);
  }
}

void JsonCommand::WriteLine(const LogUnit& unit, const WalkedEvent& event, const LineRecord& r,
                            const WalkedFields* w) {
  line_.BeginLine();
  FormatLineInto(unit, event, r, w);
  line_.EndLine();
  if (line_.size() >= kBlock) Flush();
  ++events_;
}

void JsonCommand::Flush() {
  out_->Write(line_.data(), line_.size());
  line_.Clear();
}

void JsonCommand::EndLog(const LogUnit& unit, int code) {
  Flush();
  EndLogOf(unit, code, &damaged_, err_);
}

}  // namespace logview
