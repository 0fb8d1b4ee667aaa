/*
 * Writes events as JSON objects, one to a line, with the keys chosen by a bit set. FormatInto
 * builds a line member by member from an EventRecord, while FormatLine and FieldLine write into
 * room reserved beforehand, from a LineRecord or from the record's raw fields. When FieldLine
 * returns false, VisitFields decodes the record and goes through WriteLine. Texts that repeat
 * between events are kept as ready pieces. Lines gather in a block lent by the Output until a
 * threshold leads to Flush; between Hold and Release, lines and messages wait, and Drop discards
 * them.
 */
#include "logview/commands/json_command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "loglib/blob/blob_records.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_types.h"
#include "loglib/util/result_code_texts.h"
#include "logview/render/time_text.h"

namespace logview {
namespace {

// What the schema tells of one key. The name is also what ParseJsonFields accepts, so table and
// parser cannot drift apart.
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
  // Eighteen digits fit a signed 64-bit integer. A lone "-" has no digits and fails here, as the
  // empty text does.
  if (digits == 0 || digits > 18) return false;
  // "0" passes and "007" does not: as a number it would read back as 7.
  if (text[at] == '0' && digits > 1) return false;
  // "-0" would lose its sign when read back as an integer.
  if (at == 1 && n == 2 && text[1] == '0') return false;
  for (; at < n; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
  }
  return true;
}

bool PlainInteger(const std::string& text) { return PlainInteger(text.data(), text.size()); }

// The member names of the BLOB slots (BlobSlotLabel) with their commas,
// quotes and colons, each in a 16-byte block copied whole.
struct SlotKeys {
  // Zero-filled, so a copy of all 16 bytes is defined; the writer then moves on by size alone.
  struct Key {
    char text[16] = {};
    std::size_t size = 0;
  };
  Key key[kBlobSlotCount];
  SlotKeys() {
    for (int slot = 0; slot < kBlobSlotCount; ++slot) {
      // The longest, data_length, takes 15 bytes.
      const std::string text = ",\"" + std::string(BlobSlotLabel(slot)) + "\":";
      key[slot].size = std::min(text.size(), sizeof key[slot].text);
      std::memcpy(key[slot].text, text.data(), key[slot].size);
    }
  }
};
const SlotKeys kSlotKeys;

}  // namespace

// Used by both ways of formatting: FormatInto calls it for each event, MakeHead once for each head
// it makes. A negative host stands for no agent and gives null.
void JsonCommand::PutUnitMembers(const LogUnit& unit, JsonLine* j) const {
  if (Wanted(kFieldAgent)) {
    j->Key("agent");
    if (unit.host >= 0) {
      j->Number(unit.host);
    } else {
      j->Null();
    }
  }
  if (Wanted(kFieldUser)) j->Member("user", unit.user);
}

// A number outside the table gives the empty string, not null.
const char* JsonFieldName(int field) {
  return field >= 0 && field < kFieldCount ? kFields[field].name : "";
}

JsonFieldSet DefaultJsonFields() { return kDefaultJsonFields; }

// Gathers the keys in a local set and stores it only at the end, so *fields keeps its value when a
// key is unknown. Order and repeats do not matter, as a key only sets its bit.
bool ParseJsonFields(const std::string& list, JsonFieldSet* fields, std::string* error) {
  JsonFieldSet set = 0;
  std::size_t begin = 0;
  // The <= lets an empty last name through to the lookup, where it fails: "id," gives "id", then
  // begin = 3 = size gives "". An empty list fails the same way.
  while (begin <= list.size()) {
    std::size_t end = list.find(',', begin);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(begin, end - begin);
    begin = end + 1;
    if (name == "all") {
      // Sets bits 0 to kFieldCount - 1. The loop goes on, so an unknown key after "all" is still
      // an error.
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
    // Bit f of the set belongs to entry f of kFields, the numbering ParseJsonFields uses.
    j.Raw((DefaultJsonFields() >> f) & 1u ? "true" : "false");
    j.Member("text", kFields[f].text);
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
  j.EndLine();
  return j.text();
}

// Has no line break at its end, unlike UnreadableMessage; EndLogOf and EndLog add it. The agent is
// named only for a host of 0 or more, as in "agent 3, log u001".
std::string StoppedMessage(const LogUnit& unit, int code) {
  std::string where = unit.host >= 0 ? "agent " + std::to_string(unit.host) + ", " : "";
  return "logview: " + unit.file + " (" + where + "log " + unit.user + " at offset " +
         std::to_string(unit.start) + "): reading stopped with code " + ResultCodeWithText(code) +
         " (run logview verify)";
}

// False means that the event has been reported and counted in *damaged already, so the caller must
// not report it again.
bool DecodeWalked(EventDecoder* decoder, const LogUnit& unit, const WalkedEvent& event,
                  EventRecord* record, int* damaged, std::FILE* err, bool counts_only) {
  const int code = counts_only
                       ? decoder->DecodeForCounts(event.event, unit.blob_little_endian, record)
                       : decoder->Decode(event.event, unit.blob_little_endian, record);
  if (code == 0) return true;
  ReportUnreadable(unit, event, code, damaged, err);
  return false;
}

std::string UnreadableMessage(const LogUnit& unit, const WalkedEvent& event, int code) {
  return "logview: " + unit.file + ": event " + event.id + " cannot be read: code " +
         ResultCodeWithText(code) + "\n";
}

void ReportUnreadable(const LogUnit& unit, const WalkedEvent& event, int code, int* damaged,
                      std::FILE* err) {
  std::fputs(UnreadableMessage(unit, event, code).c_str(), err);
  ++*damaged;
}

// A log that stopped early adds one to the same count as an unreadable event; code 0 leaves no
// trace.
void EndLogOf(const LogUnit& unit, int code, int* damaged, std::FILE* err) {
  if (code == 0) return;
  ++*damaged;
  std::fprintf(err, "%s\n", StoppedMessage(unit, code).c_str());
}

// The converter goes to the decoder and is kept here too, because ReadFieldBlob takes its short
// way only when there is one. Lending waits for the body, when out_ and line_ are both ready.
JsonCommand::JsonCommand(Output* out, EventTexts* texts, CBlobConvert* blob_convert,
                         const JsonLineOptions& options, std::FILE* err)
    : out_(out),
      err_(err),
      blob_convert_(blob_convert),
      texts_(texts),
      decoder_(blob_convert),
      options_(options),
      start_text_(options.utc),
      end_text_(options.utc),
      iso_text_(options.utc) {
  KeepLinesInLent();
}

// Takes a block from the output, but gives back one smaller than kLentBlock with no bytes used.
// The lines then stay in the storage of line_ itself, as they do when no block is lent.
void JsonCommand::KeepLinesInLent() {
  std::size_t size = 0;
  char* block = out_->Lend(&size);
  if (block != nullptr && size < kLentBlock) {
    out_->Hand(block, 0, false, nullptr);
    block = nullptr;
  }
  KeepLinesIn(block, size);
}

// Starts the counts again for another output but keeps the ready pieces, which do not depend on
// it. Nothing is flushed here: lines meant for the old output must have gone out before, by
// EndOutput.
void JsonCommand::UseOutput(Output* out, std::FILE* err) {
  out_ = out;
  err_ = err;
  events_ = 0;
  damaged_ = 0;
  KeepLinesInLent();
}

std::string JsonCommand::Format(const LogUnit& unit, const WalkedEvent& e, const EventRecord& r) {
  // Empties line_, so that the text returned is this event's alone. It carries no line break.
  Flush();
  FormatInto(unit, e, r);
  return line_.text();
}

// Writes "12" as the number 12 but "012" as a string, so that a reader gets back the text the BLOB
// held.
void JsonCommand::SlotValue(const std::string& text) {
  if (PlainInteger(text)) {
    line_.Raw(text);
  } else {
    line_.String(text);
  }
}

// Keeps the quoted, escaped name of each type from 0 to kDirectTypes - 1. The other types share
// one string that is made anew at every call, so a reference to it holds only until the next such
// type.
const std::string& JsonCommand::TypeNameJson(long type) {
  const bool direct = type >= 0 && type < kDirectTypes;
  std::string& slot = direct ? type_names_[type] : other_type_name_;
  // A made entry has at least its two quotes, so an empty one is one not made yet.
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

// The last argument is true for the two keys that kFields declares as "integer|string".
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
    // Looks through all pairs before this one; the first pair of a name therefore is the one
    // written.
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
  // Through unsigned char the code is 0 to 255: the byte 0xC8 gives 200, where a signed char would
  // give -56.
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

// The members stand in the same order as in FormatLine and FieldLine. A key added or moved here
// has to be added or moved there too, or the lines would depend on the way an event came in.
void JsonCommand::FormatInto(const LogUnit& unit, const WalkedEvent& e, const EventRecord& r) {
  JsonLine& j = line_;
  j.BeginObject();
  PutUnitMembers(unit, &j);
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
  // Given any unit: compared, and the next line's compared again.
  head_checked_ = false;
  // With no WalkedFields the identifiers are taken from e and escaped whole, and false leaves out
  // the line break.
  FormatLineInto(unit, e, r, nullptr, false);
  head_checked_ = false;
  return line_.text();
}

namespace {

// Room for every member of a line but the texts counted apart (the head
// pieces, identifiers, the type's name, the record's texts and the BLOB's
// texts and error, each at most 6 bytes more per pair): keys, numbers, time
// texts, nulls and the BLOB's numbers come to about 1,150 bytes.
constexpr std::size_t kLineFixedRoom = 2048;

// Whether the n bytes at a and at b are the same, short ones compared in
// words (none read outside the n bytes).
bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n > 8) return std::memcmp(a, b, n) == 0;
  if (n >= 4) {
    // The two words overlap for n from 4 to 7: for n = 6 they cover bytes 0 to 3 and 2 to 5, so
    // each byte is compared.
    std::uint32_t a1, a2, b1, b2;
    std::memcpy(&a1, a, 4);
    std::memcpy(&a2, a + n - 4, 4);
    std::memcpy(&b1, b, 4);
    std::memcpy(&b2, b + n - 4, 4);
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool SameText(const LineRecord& r, const LineRecord::Text& a, const LineRecord::Text& b) {
  return a.size == b.size && SameBytes(r.TextAt(a), r.TextAt(b), a.size);
}

}  // namespace

// Here and in the writers below, room is what the line reserved. PutString may move the line when
// escapes make a text longer, so after it only the returned pointer may be used.
char* JsonCommand::PutSlotValue(char* at, const BlobSlots& slots, int slot, std::size_t room) {
  if (slots.IsNumber(slot)) return PutNumber(at, slots.Number(slot));
  const char* text = slots.Text(slot);
  const std::size_t n = slots.TextSize(slot);
  // The decimal text of a number read back unchanged.
  if (PlainInteger(text, n)) return PutBytes(at, text, n);
  return line_.PutString(at, text, n, room);
}

// For keys whose type is string: a slot that holds the number 17 is written as "17" with its
// quotes.
char* JsonCommand::PutSlotString(char* at, const BlobSlots& slots, int slot, std::size_t room) {
  if (slots.IsNumber(slot)) {
    *at = '"';
    at = PutNumber(at + 1, slots.Number(slot));
    *at = '"';
    return at + 1;
  }
  return line_.PutString(at, slots.Text(slot), slots.TextSize(slot), room);
}

// Holds the type and type_name members together, whichever are wanted. Types outside the direct
// range share one piece, which stays good while the same type repeats. The pieces depend on
// options_.fields, so they would be stale if the fields changed after the first line.
const JsonPiece& JsonCommand::MakeTypePiece(long type) {
  const bool direct = type >= 0 && type < kDirectTypes;
  JsonPiece& piece = direct ? type_pieces_[type] : other_type_piece_;
  if (!piece.empty() && (direct || type == other_type_)) return piece;
  std::string text;
  if (Wanted(kFieldType)) {
    char digits[24];
    // The digits run from the buffer's start to the end PutNumber returns; a 64-bit long takes at
    // most 20 characters with its sign.
    text = ",\"type\":" + std::string(digits, PutNumber(digits, type));
  }
  if (Wanted(kFieldTypeName)) text += ",\"type_name\":" + TypeNameJson(type);
  piece.Assign(text.data(), text.size());
  if (!direct) other_type_ = type;
  return piece;
}

// Fills the piece from the first record that needs it and never again. It may only be used where
// the text is fixed by the piece's index, as for names from the tables. The key comes with its
// comma and colon.
const JsonPiece& JsonCommand::TablePiece(JsonPiece* piece, const char* key, const BlobSlots& slots,
                                         int slot) {
  if (piece->empty()) {
    JsonLine j;
    j.String(slots.Text(slot), slots.TextSize(slot));
    const std::string text = key + j.text();
    piece->Assign(text.data(), text.size());
  }
  return *piece;
}

// Makes the start that lines of one unit share. Host 3, user u001 and prefix "f-" give
// ,"agent":3,"user":"u001","id":"f- with the quote left open for PutIds to finish. What the head
// was made from is kept beside it for comparing.
void JsonCommand::MakeHead(const LogUnit& unit, const std::string* prefix) {
  JsonLine j;
  j.BeginObject();
  PutUnitMembers(unit, &j);
  // Each member after a comma: the line's first one's becomes the '{'.
  std::string head = j.size() > 1 ? "," + std::string(j.data() + 1, j.size() - 1) : "";
  std::string parent;
  // A prefix that needs escapes stays out of the head; PutIds then writes the identifiers whole.
  head_prefix_plain_ = prefix != nullptr && JsonLine::Plain(prefix->data(), prefix->size());
  if (head_prefix_plain_) {
    if (Wanted(kFieldId)) head += ",\"id\":\"" + *prefix;
    parent = ",\"parent\":\"" + *prefix;
  }
  head_.Assign(head.data(), head.size());
  parent_head_.Assign(parent.data(), parent.size());
  // No parent has a negative offset, so -1 makes the next parent member be built with the new
  // prefix.
  parent_offset_ = -1;
  head_made_ = true;
  head_host_ = unit.host;
  head_user_ = unit.user;
  head_has_prefix_ = prefix != nullptr;
  head_prefix_ = prefix != nullptr ? *prefix : std::string();
}

// Builds the whole parent member: prefix "f-" and offset 4096 give ,"parent":"f-4096" with the
// closing quote, for which the size has one byte more.
void JsonCommand::MakeParent(long offset) {
  char digits[32];
  const auto n = static_cast<std::size_t>(PutNumber(digits, offset) - digits);
  const std::size_t head = parent_head_.size();
  char* text = parent_.Resize(head + n + 1);
  std::memcpy(text, parent_head_.data(), head);
  std::memcpy(text + head, digits, n);
  text[head + n] = '"';
  parent_offset_ = offset;
}

// Has to follow head_ directly in the line. With a plain prefix the head ends inside the id's
// string, so only the offset and the closing quote are missing.
template <typename Fields>
__attribute__((always_inline)) inline char* JsonCommand::PutIds(Fields wanted, char* at,
                                                                const WalkedEvent& e,
                                                                const WalkedFields* w,
                                                                std::size_t room) {
  if (w != nullptr && head_prefix_plain_) {
    // The head ends with the identifier's prefix.
    if (wanted(kFieldId)) {
      at = offset_text_.Put(at, w->offset);
      *at++ = '"';
    }
    if (wanted(kFieldParent)) {
      if (w->parent_offset < 0) {
        at = PutLiteral(at, ",\"parent\":null");
      } else {
        // Siblings follow each other: the parent member of the event before.
        if (w->parent_offset != parent_offset_) MakeParent(w->parent_offset);
        at = parent_.PutTo(at);
      }
    }
    return at;
  }
  // A prefix to escape: the identifiers escaped as a whole (for an event
  // handed over as fields, made by FormatLine).
  if (wanted(kFieldId)) {
    at = PutLiteral(at, ",\"id\":");
    at = line_.PutString(at, e.id.data(), e.id.size(), room);
  }
  if (wanted(kFieldParent)) {
    if (e.parent_id.empty()) {
      at = PutLiteral(at, ",\"parent\":null");
    } else {
      at = PutLiteral(at, ",\"parent\":");
      at = line_.PutString(at, e.parent_id.data(), e.parent_id.size(), room);
    }
  }
  return at;
}

// FieldLine writes these members from the raw fields in the same order, so a change here is needed
// there as well. The type piece stands between index and category, where its keys belong.
template <typename Fields>
char* JsonCommand::PutCounted(Fields wanted, char* at, const WalkedEvent& e, const LineRecord& r,
                              const JsonPiece* type) {
  if (wanted(kFieldDepth)) at = PutNumber(PutLiteral(at, ",\"depth\":"), e.depth);
  if (wanted(kFieldOffset)) at = PutNumber(PutLiteral(at, ",\"offset\":"), e.offset);
  if (wanted(kFieldSize)) at = PutNumber(PutLiteral(at, ",\"size\":"), r.size);
  if (wanted(kFieldIndex)) at = PutNumber(PutLiteral(at, ",\"index\":"), r.record_index);
  if (type != nullptr) at = type->PutTo(at);
  if (wanted(kFieldCategory)) at = PutNumber(PutLiteral(at, ",\"category\":"), r.category);
  if (wanted(kFieldResult)) at = PutNumber(PutLiteral(at, ",\"result\":"), r.result);
  if (wanted(kFieldReason)) at = PutNumber(PutLiteral(at, ",\"reason\":"), r.failure_reason);
  return at;
}

// Keeps texts for two instants and turns to the one not used last, so the entry returned just
// before is left as it is. PutTimes relies on this when it holds references to both the start's
// and the end's.
const JsonCommand::InstantTexts& JsonCommand::OtherTextsOf(long time) {
  last_instant_ ^= 1;
  InstantTexts* t = &instants_[last_instant_];
  if (t->made && t->time == time) return *t;
  // An instant of the minute of the entry's text, where the minute's texts
  // differ only in the seconds (IsoTimeText::plain): those digits; the
  // unsigned difference is below 60 only for instants of that minute.
  const unsigned long second = static_cast<unsigned long>(time) - t->minute_start;
  // With minute_start 1200, time 1245 gives 45, and the pair at byte 90 replaces the seconds. Time
  // 1190 wraps round to a huge value and takes the other branch.
  if (t->plain && second < 60) {
    std::memcpy(t->iso + kIsoSecondsAt, kDigitPairs.text + 2 * second, 2);
  } else {
    MakeIsoText(t, time);
  }
  // The hundreds of the epoch's text kept: its last two digits.
  const long hundreds = time / 100;
  // With hundreds 17 kept, time 1745 only needs "45" over the last two digits. Below 100 there may
  // be no two digits to replace, so the text is made whole.
  if (time >= 100 && t->made && hundreds == t->hundreds) {
    std::memcpy(t->epoch + t->epoch_size - 2, kDigitPairs.text + 2 * (time - hundreds * 100), 2);
  } else {
    MakeEpochText(t, time);
  }
  t->time = time;
  t->made = true;
  return *t;
}

// When neither text is wanted, the size stays 0 and plain false, which spares the conversion and
// keeps OtherTextsOf from patching seconds into a text never made.
void JsonCommand::MakeIsoText(InstantTexts* t, long time) {
  t->iso_size = 0;
  t->plain = false;
  if (Wanted(kFieldStart) || Wanted(kFieldEnd)) {
    const char* text = iso_text_.Text(time, &t->iso_size);
    static_assert(sizeof t->iso >= kIsoTimeTextSize, "room for a whole text");
    // The whole buffer, not just iso_size bytes: a length fixed at compile time needs no call, and
    // PutTimes may read past the text anyway.
    std::memcpy(t->iso, text, kIsoTimeTextSize);
    t->plain = iso_text_.plain();
    // The minute counted from the epoch, times 60, is its first second: the base OtherTextsOf
    // subtracts.
    t->minute_start = static_cast<unsigned long>(iso_text_.minute()) * 60;
  }
}

void JsonCommand::MakeEpochText(InstantTexts* t, long time) {
  t->epoch_size = static_cast<std::size_t>(PutNumber(t->epoch, time) - t->epoch);
  // For times from 100 on the hundreds are at least 1, so -1 never matches one and a short or
  // negative text is not patched.
  t->hundreds = time >= 100 ? time / 100 : -1;
}

template <typename Fields>
__attribute__((always_inline)) inline char* JsonCommand::PutTimes(Fields wanted, char* at,
                                                                  long start_time, long end_time) {
  // With no time text wanted, the two kept instants are left alone and the duration is plain
  // arithmetic.
  if (!wanted(kFieldStart) && !wanted(kFieldEnd) && !wanted(kFieldStartEpoch) &&
      !wanted(kFieldEndEpoch)) {
    if (!wanted(kFieldDuration)) return at;
    return PutNumber(PutLiteral(at, ",\"duration\":"), end_time - start_time);
  }
  // Asked for in this order, the end's texts never take the place of the
  // start's (TextsOf).
  const InstantTexts& start = TextsOf(start_time);
  const InstantTexts& end = TextsOf(end_time);
  // The texts' buffers may be read past their ends: one fixed-size copy.
  const auto put32 = [](char* to, const char* from, std::size_t n) {
    // Writes 32 bytes but moves on by n; the next member overwrites the rest. The line therefore
    // needs spare room behind each text, which kLineFixedRoom gives.
    if (n <= 32) {
      std::memcpy(to, from, 32);
    } else {
      std::memcpy(to, from, n);
    }
    return to + n;
  };
  if (wanted(kFieldStart)) {
    at = put32(PutLiteral(at, ",\"start\":\""), start.iso, start.iso_size);
    *at++ = '"';
  }
  if (wanted(kFieldEnd)) {
    at = put32(PutLiteral(at, ",\"end\":\""), end.iso, end.iso_size);
    *at++ = '"';
  }
  if (wanted(kFieldStartEpoch)) {
    at = put32(PutLiteral(at, ",\"start_epoch\":"), start.epoch, start.epoch_size);
  }
  if (wanted(kFieldEndEpoch)) {
    at = put32(PutLiteral(at, ",\"end_epoch\":"), end.epoch, end.epoch_size);
  }
  if (wanted(kFieldDuration)) {
    at = PutNumber(PutLiteral(at, ",\"duration\":"), end_time - start_time);
  }
  return at;
}

// A wanted key is written even when the BLOB lacks its slot, with null as value, so the set of
// keys does not vary from line to line.
template <typename Fields>
char* JsonCommand::PutBlobKeys(Fields wanted, char* at, const LineRecord& r, std::size_t room) {
  const BlobSlots& slots = r.slots;
  // Names from the tables as members kept per code and per protocol.
  if (wanted(kFieldCommand)) {
    const int code = slots.TableCommandName();
    // A name from the tables has a code of 0 or more, which picks its ready member; a negative one
    // means that the text has to be taken from this record.
    if (code >= 0) {
      at = TablePiece(&command_pieces_[code], ",\"command\":", slots, kSlotCommandName).PutTo(at);
    } else {
      at = PutLiteral(at, ",\"command\":");
      at = slots.Has(kSlotCommandName) ? PutSlotString(at, slots, kSlotCommandName, room)
                                       : PutLiteral(at, "null");
    }
  }
  if (wanted(kFieldProtocol)) {
    // The same choice as for the command, with the protocol's number as index.
    const int protocol = slots.TableProtocol();
    if (protocol >= 0) {
      at =
          TablePiece(&protocol_pieces_[protocol], ",\"protocol\":", slots, kSlotProtocol).PutTo(at);
    } else {
      at = PutLiteral(at, ",\"protocol\":");
      at = slots.Has(kSlotProtocol) ? PutSlotString(at, slots, kSlotProtocol, room)
                                    : PutLiteral(at, "null");
    }
  }
  if (wanted(kFieldCommandId)) {
    at = PutLiteral(at, ",\"command_id\":");
    at = slots.Has(kSlotCommandId) ? PutSlotValue(at, slots, kSlotCommandId, room)
                                   : PutLiteral(at, "null");
  }
  if (wanted(kFieldDataLength)) {
    at = PutLiteral(at, ",\"data_length\":");
    at = slots.Has(kSlotDataLength) ? PutSlotValue(at, slots, kSlotDataLength, room)
                                    : PutLiteral(at, "null");
  }
  return at;
}

char* JsonCommand::PutProperties(char* at, const LineRecord& r, std::size_t room) {
  at = PutLiteral(at, ",\"properties\":{");
  for (std::size_t i = 0; i < r.properties.size(); ++i) {
    const LineRecord::Text& name = r.properties[i].first;
    // A name given twice keeps its first value, as a lookup by name finds.
    bool earlier = false;
    // SameText compares sizes first, so a name that only begins like an earlier one is not
    // dropped.
    for (std::size_t k = 0; k < i && !earlier; ++k)
      earlier = SameText(r, r.properties[k].first, name);
    if (earlier) continue;
    // Every pair ends with a '"': only the first follows the '{'.
    if (at[-1] != '{') *at++ = ',';
    at = line_.PutString(at, r.TextAt(name), name.size, room);
    *at++ = ':';
    const LineRecord::Text& value = r.properties[i].second;
    at = line_.PutString(at, r.TextAt(value), value.size, room);
  }
  *at = '}';
  return at + 1;
}

// The counterpart of FormatBlob for a LineRecord. It writes its own commas, as it does not go
// through the members of JsonLine that place them.
char* JsonCommand::PutBlob(char* at, const LineRecord& r, std::size_t room) {
  if (r.blob == nullptr) return PutLiteral(at, ",\"blob\":null");
  at = PutNumber(PutLiteral(at, ",\"blob\":{\"code\":"), static_cast<unsigned char>(r.blob[0]));
  at = PutNumber(PutLiteral(at, ",\"size\":"), r.blob_size);
  // The slots without keys of their own at the top (3 to 10 and the
  // data), in slot order.
  static_assert(kSlotCommandName == 0 && kSlotCommandId == 1 && kSlotProtocol == 2 &&
                    kSlotData == 11 && kSlotDataLength == 12 && kBlobSlotCount == 13,
                "the slots of kOtherSlots");
  constexpr unsigned kOtherSlots = 0xFF8u;
  // Takes the lowest bit left, then clears it. Present() = 0x1019 stands for slots 0, 3, 4 and 12;
  // the mask leaves 0x018, so slots 3 and 4 are written in that order.
  for (unsigned left = r.slots.Present() & kOtherSlots; left != 0; left &= left - 1) {
    const int slot = __builtin_ctz(left);
    const SlotKeys::Key& key = kSlotKeys.key[slot];
    // Copies all 16 bytes, whatever the key's size; the value written next covers the zeros after
    // it.
    std::memcpy(at, key.text, sizeof key.text);
    at = PutSlotValue(at + key.size, r.slots, slot, room);
  }
  if (!r.blob_error.empty()) {
    at = PutLiteral(at, ",\"error\":");
    at = line_.PutString(at, r.blob_error.data(), r.blob_error.size(), room);
  }
  *at = '}';
  return at + 1;
}

void JsonCommand::FormatLineInto(const LogUnit& unit, const WalkedEvent& e, const LineRecord& r,
                                 const WalkedFields* w, bool line_end) {
  // No member means no comma for FormatLine to turn into '{': its Replace would hit the closing
  // '}' instead. The three bytes are the two braces and the line break.
  if (options_.fields == 0) {
    char* at = PutLiteral(line_.Room(3), "{}");
    if (line_end) *at++ = '\n';
    line_.Commit(at);
  } else if (options_.fields == kDefaultJsonFields) {
    FormatLine(DefaultFields(), unit, e, r, w, line_end);
  } else {
    FormatLine(GivenFields{options_.fields}, unit, e, r, w, line_end);
  }
}

// Writes one line straight into memory: each step puts members with a comma in front, and at the
// end the first comma becomes the '{'. The room is reckoned before the first byte, so whatever
// makes a text longer has to be settled by then.
template <typename Fields>
void JsonCommand::FormatLine(Fields wanted, const LogUnit& unit, const WalkedEvent& e,
                             const LineRecord& r, const WalkedFields* w, bool line_end) {
  const bool ids = wanted(kFieldId) || wanted(kFieldParent);
  // Comes before the room is reckoned, since the sizes of head_ and parent_head_ go into it. The
  // prefix is passed only when an identifier is wanted.
  UpdateHead(unit, w != nullptr && ids ? w->id_prefix : nullptr);
  // Fills field_event_, which VisitFields passes as e, so the identifier sizes added to the room
  // below are those of this event.
  if (w != nullptr && ids && !head_prefix_plain_) MakeFieldIds(*w);
  const JsonPiece* type =
      wanted(kFieldType) || wanted(kFieldTypeName) ? &TypePiece(r.type) : nullptr;
  // Each property adds 6 bytes to its texts: four quotes, a colon and a comma. Texts count here at
  // the size they have in the record; PutString is given room to deal with what escapes add.
  const std::size_t room =
      kLineFixedRoom + head_.size() + parent_head_.size() +
      (w == nullptr || !head_prefix_plain_ ? e.id.size() + e.parent_id.size() : 0) +
      (type != nullptr ? type->size() : 0) + r.text_bytes + 6 * r.properties.size() +
      r.slots.TextBytes() + r.blob_error.size();
  // An offset, not a pointer, because the line may move while its texts are written.
  const std::size_t begin = line_.size();
  char* at = head_.PutTo(line_.Room(room));
  if (ids) at = PutIds(wanted, at, e, w, room);
  at = PutCounted(wanted, at, e, r, type);
  at = PutTimes(wanted, at, r.start_time, r.end_time);
  at = PutBlobKeys(wanted, at, r, room);
  if (wanted(kFieldDescription)) {
    at = PutLiteral(at, ",\"description\":");
    at = line_.PutString(at, r.TextAt(r.description), r.description.size, room);
  }
  if (wanted(kFieldProperties)) at = PutProperties(at, r, room);
  if (wanted(kFieldBlob)) at = PutBlob(at, r, room);
  *at++ = '}';
  if (line_end) *at++ = '\n';
  line_.Commit(at);
  line_.Replace(begin, '{');  // the first member's comma
}

// Returns true for an unreadable event too; only the message and damaged_ tell of it, and no line
// is written.
bool JsonCommand::Visit(const LogUnit& unit, const WalkedEvent& event) {
  const int code = decoder_.DecodeForLine(event.event, unit.blob_little_endian, &line_record_);
  if (code != 0) {
    Unreadable(unit, event, code);
    return true;
  }
  WriteLine(unit, event, line_record_);
  return true;
}

namespace {

// Whether the n bytes at a and at b are the same, in words up to 16 bytes
// (none read outside the n bytes).
inline bool SameName(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    // Words of 8 bytes that overlap below 16: for n = 12 they cover bytes 0 to 7 and 4 to 11.
    // Shorter names go to SameBytes.
    std::uint64_t a1, a2, b1, b2;
    std::memcpy(&a1, a, 8);
    std::memcpy(&a2, a + n - 8, 8);
    std::memcpy(&b1, b, 8);
    std::memcpy(&b2, b + n - 8, 8);
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
  }
  return SameBytes(a, b, n);
}

// The length-prefixed text at *at of the record (event_record::TakeText).
inline bool TakeStored(const event_record::RecordFields& f, coding::ByteOrder order, long* at,
                       const char** text, std::size_t* n) {
  // The text found is a pointer into the record, not a copy, and lasts as long as the record.
  // MakeShape counts on *at having moved on to the next text.
  const auto decode = [order](const char* p) { return coding::DecodeShort(p, order); };
  long text_at = 0, length = 0;
  if (!event_record::TakeText(f.record, f.size, decode, at, &text_at, &length)) return false;
  *text = f.record + text_at;
  *n = static_cast<std::size_t>(length);
  return true;
}

// n bytes of a buffer that may be read 32 bytes past them.
inline char* Put32(char* at, const char* from, std::size_t n) {
  // The target needs 32 free bytes as well, not just the source, since short texts are written at
  // that length.
  if (n <= 32) {
    std::memcpy(at, from, 32);
  } else {
    std::memcpy(at, from, n);
  }
  return at + n;
}

}  // namespace

// Records the names of one record in two forms: as stored, for comparing, and as finished JSON
// keys, for copying. A later record with the same names in the same order then needs only its
// values escaped.
bool JsonCommand::MakeShape(PropertyShape* shape, const event_record::RecordFields& f,
                            coding::ByteOrder order) {
  // A count of -1 fits no record, so a shape left half made by a failure below is not used.
  shape->count = -1;
  shape->pairs.clear();
  std::string names, keys;
  std::vector<std::pair<const char*, std::size_t>> cut;  // the names as the getters give them
  long at = f.first_pair_at;
  for (int i = 0; i < f.property_count; ++i) {
    const long name_at = at;
    const char* name = nullptr;
    const char* value = nullptr;
    std::size_t name_size = 0, value_size = 0;
    if (!TakeStored(f, order, &at, &name, &name_size)) return false;
    PropertyShape::Pair pair;
    pair.stored_at = names.size();
    // The length in front belongs to the stored name, so one comparison settles both length and
    // text.
    pair.stored_size = name_size + event_record::kShortSize;
    names.append(f.record + name_at, pair.stored_size);
    if (!TakeStored(f, order, &at, &value, &value_size)) return false;
    // The name ends at its first zero byte, if it has one, which is why the key may be shorter
    // than the stored name.
    const std::size_t n = strnlen(name, name_size);
    // A name given twice keeps its first value, as a lookup by name finds.
    bool earlier = false;
    for (const auto& c : cut) earlier = earlier || (c.second == n && SameBytes(c.first, name, n));
    cut.emplace_back(name, n);
    pair.key_at = keys.size();
    // A repeated name gets no key; PutFieldProperties sees its key_size of 0 and passes over the
    // value.
    if (!earlier) {
      JsonLine j;
      j.String(name, n);
      // The comma can depend on i alone: the first pair is never a repeat, so a later key always
      // has one before it.
      const std::string key = (i > 0 ? "," : "") + j.text() + ":";
      pair.key_size = key.size();
      keys += key;
    }
    shape->pairs.push_back(pair);
  }
  shape->names = names;
  shape->keys.assign(keys.begin(), keys.end());
  // Put32 reads 32 bytes from a key's start; the padding keeps that inside the buffer even for the
  // last key.
  shape->keys.resize(keys.size() + 32, '\0');
  // Set last, when names, keys and pairs all belong together.
  shape->count = f.property_count;
  return true;
}

// Writes the properties by comparing the record's names with a shape kept from an earlier record.
// Null means that the pairs could not be written this way; the line then holds a partial member
// that the caller has to cut off.
__attribute__((always_inline)) inline char* JsonCommand::PutFieldProperties(
    char* at, const event_record::RecordFields& f, coding::ByteOrder order, std::size_t room) {
  at = PutLiteral(at, ",\"properties\":{");
  const int count = f.property_count;
  const long size = f.size;
  if (count > 0) {
    // Records with equal counts share a shape, and counts equal modulo kShapes displace each
    // other's, at the cost of making it again.
    PropertyShape& shape = shapes_[count % kShapes];
    // Kept as an offset from the line's start, since PutStoredString may move the line before the
    // pairs are tried again.
    const std::size_t brace = static_cast<std::size_t>(at - line_.At(0));
    // Runs twice at most: with the shape at hand, then with the one made from this record. A
    // mismatch after that ends in null instead of a further try.
    for (bool made = false;; made = true) {
      int i = 0;
      if (shape.count == count) {
        // ReadFields took the record only with every pair inside it, one
        // after the other from first_pair_at, no length negative: a name
        // the same as the shape's as stored is followed by its value's
        // length and the value, inside the record. The check of the name's
        // end keeps the shape's name from being read past the record.
        long pair_at = f.first_pair_at;
        const PropertyShape::Pair* p = shape.pairs.data();
        const char* names = shape.names.data();
        const char* keys = shape.keys.data();
        for (; i < count; ++i, ++p) {
          // The name, its length with it, the shape's.
          const char* stored = f.record + pair_at;
          if (static_cast<long>(p->stored_size) > size - pair_at ||
              !SameName(stored, names + p->stored_at, p->stored_size)) {
            break;
          }
          pair_at += static_cast<long>(p->stored_size);
          const long n = coding::DecodeShort(f.record + pair_at, order);
          pair_at += event_record::kShortSize;
          const char* value = f.record + pair_at;
          pair_at += n;
          // The position has already moved past the value, so leaving out a repeated name does not
          // upset the next pair.
          if (p->key_size == 0) continue;
          at = Put32(at, keys + p->key_at, p->key_size);
          at = line_.PutStoredString(at, value, static_cast<std::size_t>(n), room);
        }
        if (i == count) break;
      }
      // Other names than the shape's: a shape of this record's, and its
      // pairs again from the first (a string escaped may have moved the
      // line).
      if (made || !MakeShape(&shape, f, order)) return nullptr;
      at = line_.At(brace);
    }
  }
  *at = '}';
  return at + 1;
}

// Keeps one piece for each command code, good while the code comes with the same protocol; another
// protocol replaces it. Both members are joined, so the line gets them in one copy.
template <typename Fields>
const JsonPiece& JsonCommand::CommandMembers(Fields wanted, const BlobSlots::Command& c) {
  CommandPiece& members = command_members_[c.code];
  if (members.protocol == c.protocol) return members.piece;
  std::string text;
  if (wanted(kFieldCommand)) {
    JsonLine j;
    j.String(c.name, c.name_size);
    text += ",\"command\":" + j.text();
  }
  if (wanted(kFieldProtocol)) {
    JsonLine j;
    j.String(c.protocol_name, c.protocol_size);
    text += ",\"protocol\":" + j.text();
  }
  members.piece.Assign(text.data(), text.size());
  members.protocol = c.protocol;
  return members.piece;
}

// Decides between a number and a string as PlainInteger does for the other ways, but looks at the
// first byte first: most texts that are no number are told apart without searching for their end.
__attribute__((always_inline)) inline char* JsonCommand::PutCommandId(char* at,
                                                                      const BlobSlots::Command& c,
                                                                      std::size_t room) {
  const char* id = c.id;
  std::size_t n = c.id_bytes;
  // Not the decimal text of a number: a string.
  if (n == 0 || (id[0] != '-' && (id[0] < '0' || id[0] > '9'))) {
    return line_.PutStoredString(at, id, n, room);
  }
  // Zero bytes after the digits must go before the test: "42" stored in eight bytes has n = 2 and
  // is written as the number 42.
  n = strnlen(id, n);
  if (PlainInteger(id, n)) return PutBytes(at, id, n);
  return line_.PutString(at, id, n, room);
}

// Sorts the BLOB into one of three cases for PutFieldBlobKeys and PutFieldBlob, and tells the room
// its texts need. It returns early, leaving blob as it was, when no key needs the BLOB.
template <typename Fields>
__attribute__((always_inline)) inline void JsonCommand::ReadFieldBlob(
    Fields wanted, const LogUnit& unit, const event_record::RecordFields& f, FieldBlob* blob) {
  if (!wanted(kFieldCommand) && !wanted(kFieldProtocol) && !wanted(kFieldCommandId) &&
      !wanted(kFieldDataLength) && !wanted(kFieldBlob)) {
    return;
  }
  // Most BLOBs are in host order already (HostOrderBlob::Take).
  const char* bytes = f.blob != nullptr && f.blob_size >= 1 &&
                              !(unit.blob_little_endian && coding::HostIsBigEndian())
                          ? f.blob
                          : host_blob_.Take(f.blob, f.blob_size, unit.blob_little_endian);
  // With no bytes to read the case stays the one passed in, for which the keys are written as
  // null.
  if (bytes == nullptr) return;
  // Only a command BLOB read with a converter at hand takes the short way. Without one, even a
  // command goes to the decoder, which decides what can be told of it.
  if (blob_convert_ != nullptr && BlobSlots::ReadCommand(bytes, f.blob_size, &blob->command)) {
    blob->is = FieldBlob::kCommand;
    if (wanted(kFieldCommand) || wanted(kFieldProtocol)) {
      blob->members = &CommandMembers(wanted, blob->command);
      blob->room = blob->members->size();
    }
    return;
  }
  blob->is = FieldBlob::kOther;
  // Given the BLOB as stored together with its byte order, not the converted bytes. The result
  // stays in line_record_ until PutBlobKeys and PutBlob have read it for this line.
  decoder_.DecodeLineBlob(f.blob, f.blob_size, unit.blob_little_endian, &line_record_);
  blob->room = line_record_.slots.TextBytes() + line_record_.blob_error.size();
}

// Three cases, one set of keys: a command's from its own members, another BLOB's through
// PutBlobKeys, and null for each wanted key when there is none.
template <typename Fields>
__attribute__((always_inline)) inline char* JsonCommand::PutFieldBlobKeys(Fields wanted, char* at,
                                                                          const FieldBlob& blob,
                                                                          std::size_t room) {
  if (blob.is == FieldBlob::kCommand) {
    // Null when neither command nor protocol is wanted, as ReadFieldBlob then makes no piece.
    if (blob.members != nullptr) at = blob.members->PutTo(at);
    if (wanted(kFieldCommandId)) {
      at = PutCommandId(PutLiteral(at, ",\"command_id\":"), blob.command, room);
    }
    if (wanted(kFieldDataLength)) {
      at = PutNumber(PutLiteral(at, ",\"data_length\":"), blob.command.data_length);
    }
    return at;
  }
  if (blob.is == FieldBlob::kOther) return PutBlobKeys(wanted, at, line_record_, room);
  if (wanted(kFieldCommand)) at = PutLiteral(at, ",\"command\":null");
  if (wanted(kFieldProtocol)) at = PutLiteral(at, ",\"protocol\":null");
  if (wanted(kFieldCommandId)) at = PutLiteral(at, ",\"command_id\":null");
  if (wanted(kFieldDataLength)) at = PutLiteral(at, ",\"data_length\":null");
  return at;
}

// For a command BLOB the keys are spelled out here, where PutBlob takes them from kSlotKeys. Both
// have to agree in names and order, or the same BLOB would look different depending on the way
// taken.
__attribute__((always_inline)) inline char* JsonCommand::PutFieldBlob(char* at,
                                                                      const FieldBlob& blob,
                                                                      int blob_size,
                                                                      std::size_t room) {
  if (blob.is == FieldBlob::kOther) return PutBlob(at, line_record_, room);
  if (blob.is == FieldBlob::kNone) return PutLiteral(at, ",\"blob\":null");
  const BlobSlots::Command& command = blob.command;
  at = PutNumber(PutLiteral(at, ",\"blob\":{\"code\":"), command.code);
  at = PutNumber(PutLiteral(at, ",\"size\":"), blob_size);
  // The slots without keys of their own at the top, in slot order.
  at = PutShortNumber(PutLiteral(at, ",\"value_d\":"), command.value_d);
  // Which values exist depends on the command's kind: value_e_g is left out for kBlobKindCmdStr1,
  // and value_h appears only for kBlobKindCmdStr3.
  if (command.kind != kBlobKindCmdStr1) {
    at = PutShortNumber(PutLiteral(at, ",\"value_e_g\":"), command.value_e_g);
  }
  at = PutShortNumber(PutLiteral(at, ",\"value_c\":"), command.value_c);
  at = PutShortNumber(PutLiteral(at, ",\"value_a\":"), command.value_a);
  at = PutShortNumber(PutLiteral(at, ",\"value_b\":"), command.value_b);
  if (command.kind == kBlobKindCmdStr3) {
    at = PutShortNumber(PutLiteral(at, ",\"value_h\":"), command.value_h);
  }
  *at++ = '}';
  return at;
}

// Writes a line from the raw fields, decoding no more than the BLOB where it has to. False means
// that nothing was added to line_ and events_ did not change, so the caller can format the same
// event another way.
template <typename Fields>
bool JsonCommand::FieldLine(Fields wanted, const LogUnit& unit, const WalkedFields& w) {
  const bool ids = wanted(kFieldId) || wanted(kFieldParent);
  UpdateHead(unit, ids ? w.id_prefix : nullptr);
  // Identifiers that need escapes are left to FormatLine. Nothing has been written yet, so there
  // is nothing to take back.
  if (ids && !head_prefix_plain_) return false;
  const event_record::RecordFields& f = *w.fields;
  FieldBlob blob;
  // Before the room is reckoned, as blob.room is part of it.
  ReadFieldBlob(wanted, unit, f, &blob);
  const JsonPiece* type =
      wanted(kFieldType) || wanted(kFieldTypeName) ? &TypePiece(f.type) : nullptr;
  // Every text lies inside the record.
  const std::size_t room =
      kLineFixedRoom + head_.size() + parent_head_.size() + (type != nullptr ? type->size() : 0) +
      static_cast<std::size_t>(f.size) +
      6 * static_cast<std::size_t>(f.property_count > 0 ? f.property_count : 0) + blob.room;
  const std::size_t begin = line_.size();
  char* at = head_.PutTo(line_.Room(room));
  // With a plain prefix PutIds reads only w, so it does not matter that field_event_ still holds
  // an earlier event.
  if (ids) at = PutIds(wanted, at, field_event_, &w, room);
  if (wanted(kFieldDepth)) at = PutNumber(PutLiteral(at, ",\"depth\":"), w.depth);
  if (wanted(kFieldOffset)) at = PutNumber(PutLiteral(at, ",\"offset\":"), w.offset);
  if (wanted(kFieldSize)) at = PutNumber(PutLiteral(at, ",\"size\":"), f.size);
  if (wanted(kFieldIndex)) at = PutNumber(PutLiteral(at, ",\"index\":"), f.record_index);
  if (type != nullptr) at = type->PutTo(at);
  if (wanted(kFieldCategory)) at = PutNumber(PutLiteral(at, ",\"category\":"), f.category);
  if (wanted(kFieldResult)) at = PutNumber(PutLiteral(at, ",\"result\":"), f.result);
  if (wanted(kFieldReason)) at = PutNumber(PutLiteral(at, ",\"reason\":"), f.failure_reason);
  at = PutTimes(wanted, at, f.start_time, f.end_time);
  at = PutFieldBlobKeys(wanted, at, blob, room);
  if (wanted(kFieldDescription)) {
    at = PutLiteral(at, ",\"description\":");
    // A negative length counts as an empty text; turned into a size_t it would be huge.
    at = line_.PutStoredString(
        at, f.description,
        f.description_length > 0 ? static_cast<std::size_t>(f.description_length) : 0, room);
  }
  if (wanted(kFieldProperties)) {
    at = PutFieldProperties(at, f, w.order, room);
    // Cuts the line back to begin, so that the half-written event does not stay in front of the
    // next one.
    if (at == nullptr) {
      // Left to DecodeFieldsForLine, which tells of the pair.
      line_.Commit(line_.At(begin));
      return false;
    }
  }
  if (wanted(kFieldBlob)) at = PutFieldBlob(at, blob, f.blob_size, room);
  *at++ = '}';
  *at++ = '\n';
  line_.Commit(at);
  line_.Replace(begin, '{');  // the first member's comma
  // Checked only after a whole line, so that a flush never cuts one in two.
  if (line_.size() >= flush_at_) Flush();
  ++events_;
  return true;
}

// Tries the raw fields first and decodes the record when that fails or no key is wanted. An event
// is counted once, since FieldLine counts only the lines it finishes and WriteLine the others.
bool JsonCommand::VisitFields(const LogUnit& unit, const WalkedFields& w) {
  if (options_.fields == kDefaultJsonFields) {
    if (FieldLine(DefaultFields(), unit, w)) return true;
  } else if (options_.fields != 0) {
    if (FieldLine(GivenFields{options_.fields}, unit, w)) return true;
  }
  // Only offset and depth are set here. The identifiers are made later, by FormatLine if the
  // prefix needs escapes or below for a message.
  WalkedEvent& e = field_event_;
  e.offset = w.offset;
  e.depth = w.depth;
  const int code =
      decoder_.DecodeFieldsForLine(*w.fields, w.order, unit.blob_little_endian, &line_record_);
  if (code != 0) {
    // The message names the event by its id, which would otherwise be an earlier event's.
    MakeFieldIds(w);
    Unreadable(unit, e, code);
    return true;
  }
  WriteLine(unit, e, line_record_, &w);
  return true;
}

// Joins the prefix and the decimal offset: "f-" and 512 give "f-512". The parent is left empty for
// a negative offset, which the writers turn into null. 24 bytes hold any 64-bit long, so to_chars
// cannot run out of space.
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
  FormatLineInto(unit, event, r, w, true);
  if (line_.size() >= flush_at_) Flush();
  ++events_;
}

// Sends out what line_ holds and leaves it empty. Lines still in the lent block are handed over
// with the block and the next one is taken; lines that outgrew it are written from where they are.
void JsonCommand::Flush() {
  if (lent_ == nullptr || !line_.Uses(lent_)) {
    // Grown past the block lent, if any: written from the line's storage.
    out_->Write(line_.data(), line_.size());
    line_.Clear();
    // The lent block was not handed over in this case, so it takes the next lines.
    if (lent_ != nullptr) line_.UseStorage(lent_, lent_size_);
    return;
  }
  // An empty block is kept instead of being traded for another.
  if (line_.size() == 0) return;
  std::size_t size = 0;
  // When no next block comes back, KeepLinesIn goes over to the line's own storage.
  char* next = out_->Hand(lent_, line_.size(), true, &size);
  line_.Clear();
  KeepLinesIn(next, size);
}

// Gives the block back for good. Lines that outgrew it are flushed first, which brings line_ back
// to the block, so the hand-over below then passes no bytes.
void JsonCommand::EndOutput() {
  if (lent_ == nullptr || !line_.Uses(lent_)) Flush();
  if (lent_ == nullptr) return;
  out_->Hand(lent_, line_.size(), false, nullptr);
  line_.Clear();
  KeepLinesIn(nullptr, 0);
}

// Sets storage and threshold together. A null block means own storage and the threshold kBlock.
void JsonCommand::KeepLinesIn(char* block, std::size_t size) {
  lent_ = block;
  lent_size_ = size;
  if (block != nullptr) {
    line_.UseStorage(block, size);
  } else {
    line_.UseOwnStorage();
  }
  // An eighth of the block stays free for the line that crosses the threshold: 65536 bytes give
  // 57344 and leave 8192. A longer line makes line_ grow out of the block, which Flush deals with.
  unheld_flush_at_ = block != nullptr ? size - size / 8 : kBlock;
  // While holding, flush_at_ must stay out of reach; Release and Drop take over the value kept
  // here.
  if (!holding_) flush_at_ = unheld_flush_at_;
}

void JsonCommand::BeginLog(const LogUnit& /*unit*/) {
  in_log_ = true;
  // Makes the first line of the log compare its unit with the one the head was made for.
  head_checked_ = false;
}

// Outside a hold the lines go out before the message about the log's end, so the two appear in the
// order they arose. During a hold the message joins the others in held_messages_.
void JsonCommand::EndLog(const LogUnit& unit, int code) {
  in_log_ = false;
  head_checked_ = false;
  if (!holding_) {
    Flush();
    EndLogOf(unit, code, &damaged_, err_);
  } else if (code != 0) {
    ++damaged_;
    held_messages_ += StoppedMessage(unit, code) + "\n";
  }
}

// The message is kept back during a hold, but the count rises at once; Drop takes it back.
void JsonCommand::Unreadable(const LogUnit& unit, const WalkedEvent& event, int code) {
  if (!holding_) {
    ReportUnreadable(unit, event, code, &damaged_, err_);
    return;
  }
  ++damaged_;
  held_messages_ += UnreadableMessage(unit, event, code);
}

// Starts keeping lines and messages back. The lines before it should have been flushed, because
// Drop clears all of line_, not only what came after Hold.
void JsonCommand::Hold(std::size_t room) {
  line_.Room(room);
  holding_ = true;
  // The largest size_t, which no line reaches, so neither WriteLine nor FieldLine flushes.
  flush_at_ = static_cast<std::size_t>(-1);
  damaged_at_hold_ = damaged_;
}

// Lets the held lines go, then the messages about them. holding_ has to be false before Flush, or
// KeepLinesIn would not set the threshold for a new block.
void JsonCommand::Release() {
  holding_ = false;
  flush_at_ = unheld_flush_at_;
  Flush();
  std::fwrite(held_messages_.data(), 1, held_messages_.size(), err_);
  held_messages_.clear();
}

// Forgets the held lines and messages and sets the damage count back to its value at Hold, as if
// the held events had not been read.
void JsonCommand::Drop() {
  holding_ = false;
  flush_at_ = unheld_flush_at_;
  line_.Clear();
  held_messages_.clear();
  damaged_ = damaged_at_hold_;
}

}  // namespace logview
