// `logview json`: the events as JSON Lines, one flat object per event
// (version 2 of the lines; doc/json-lines.md gives every key). Numbers are
// JSON numbers, the event-specific properties one object, the BLOB's
// command, protocol, command identifier and data length keys of their own,
// and the rest of the BLOB a nested object. A key in the chosen set is always
// there, null where the event has no value. Times are the stored instants,
// as ISO 8601 texts with the offset of that instant (or UTC) and as epoch
// seconds. Texts are written as JSON strings (JsonLine: bytes that are not
// valid UTF-8 become U+FFFD).
#ifndef FIXLOG_LOGVIEW_JSON_COMMAND_H_
#define FIXLOG_LOGVIEW_JSON_COMMAND_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loglib/event/record_fields.h"
#include "loglib/util/coding.h"
#include "logview/input/blob_slots.h"
#include "logview/input/event_record.h"
#include "logview/input/host_order_blob.h"
#include "logview/input/log_walker.h"
#include "logview/render/event_texts.h"
#include "logview/render/iso_time_text.h"
#include "logview/render/json_line.h"
#include "logview/render/output.h"

class CBlobConvert;

namespace logview {

// The version of the lines' layout, printed by `logview json --schema`.
constexpr int kJsonLinesVersion = 2;

// The keys of a line, in the order they are written.
enum JsonField : int {
  kFieldAgent,
  kFieldUser,
  kFieldId,
  kFieldParent,
  kFieldDepth,
  kFieldOffset,
  kFieldSize,
  kFieldIndex,
  kFieldType,
  kFieldTypeName,
  kFieldCategory,
  kFieldResult,
  kFieldReason,
  kFieldStart,
  kFieldEnd,
  kFieldStartEpoch,
  kFieldEndEpoch,
  kFieldDuration,
  kFieldCommand,
  kFieldProtocol,
  kFieldCommandId,
  kFieldDataLength,
  kFieldDescription,
  kFieldProperties,
  kFieldBlob,
  kFieldCount
};

// A set of keys, one bit per JsonField.
using JsonFieldSet = std::uint32_t;

// Every key but offset, size and index (where the record sits in its file).
constexpr JsonFieldSet kDefaultJsonFields =
    ((JsonFieldSet{1} << kFieldCount) - 1) &
    ~((JsonFieldSet{1} << kFieldOffset) | (JsonFieldSet{1} << kFieldSize) |
      (JsonFieldSet{1} << kFieldIndex));
JsonFieldSet DefaultJsonFields();
// The set a --fields list names: keys separated by commas, or "all". False
// with a message naming the unknown key and the known ones in *error.
bool ParseJsonFields(const std::string& list, JsonFieldSet* fields, std::string* error);
// The name of a key.
const char* JsonFieldName(int field);
// The schema of the lines as one JSON document: version, and per key its
// name, JSON type, whether it can be null, and what it holds.
std::string JsonSchemaText();

struct JsonLineOptions {
  JsonFieldSet fields = DefaultJsonFields();
  bool utc = false;  // times in UTC ("Z") instead of local time with offset
};

class JsonCommand : public EventVisitor {
 public:
  JsonCommand(Output* out, EventTexts* texts, CBlobConvert* blob_convert,
              const JsonLineOptions& options = JsonLineOptions(), std::FILE* err = stderr);

  // Lines are kept together and written a block at a time: at the end of
  // each logical log (EndLog), and by Flush.
  bool Visit(const LogUnit& unit, const WalkedEvent& event) override;
  // Without a filter the walk hands the records over as fields: the same
  // lines from the record's bytes (EventDecoder::DecodeFieldsForLine).
  bool TakesFields() const override { return true; }
  bool VisitFields(const LogUnit& unit, const WalkedFields& event) override;
  void BeginLog(const LogUnit& unit) override;
  void EndLog(const LogUnit& unit, int code) override;
  // Writes the lines kept.
  void Flush();
  // Writes the lines kept and gives back the storage the output lent the
  // lines (Output::Lend): nothing is written to the output after.
  void EndOutput();
  // After EndOutput: the lines go to `out` and the messages to `err` from
  // now on, as those of a JsonCommand made for them (nothing counted yet),
  // which gives the same lines; what is kept of the logs read before (the
  // texts made once per type, code or instant) is kept.
  void UseOutput(Output* out, std::FILE* err);
  // For a log whose place is not settled yet: from Hold on, every line is
  // kept (none written, not even at the end of a log) and so is every
  // message of damage (counted as told), until Release writes what was
  // kept, or Drop forgets it with the damage counted since Hold. `room`:
  // the bytes the lines are expected to take, made room for at once (not
  // copied as they grow).
  void Hold(std::size_t room = 0);
  void Release();
  void Drop();
  // Damage met since Hold.
  bool HeldDamage() const { return damaged_ > damaged_at_hold_; }

  // The JSON object of one event (no line end), made from every value of
  // the event (EventDecoder::Decode): the same text as the lines Visit
  // writes from a LineRecord.
  std::string Format(const LogUnit& unit, const WalkedEvent& event, const EventRecord& record);
  // The same from a LineRecord (EventDecoder::DecodeForLine), as Visit
  // writes it.
  std::string Format(const LogUnit& unit, const WalkedEvent& event, const LineRecord& record);

  long events() const { return events_; }
  // Logical logs that stopped before their end, with a message each on
  // the error stream (standard error unless given).
  int damaged_logs() const { return damaged_; }
  // Adds the damaged logs of a walk made apart.
  void AddDamaged(int logs) { damaged_ += logs; }

 private:
  bool Wanted(JsonField field) const { return (options_.fields >> field) & 1u; }
  // Tells (or, while held, keeps) that `event` cannot be read.
  void Unreadable(const LogUnit& unit, const WalkedEvent& event, int code);
  // The line of a decoded event, written as Visit writes it.
  void WriteLine(const LogUnit& unit, const WalkedEvent& event, const LineRecord& record,
                 const WalkedFields* fields = nullptr);
  // The object into line_.
  void FormatInto(const LogUnit& unit, const WalkedEvent& event, const EventRecord& record);
  void FormatTimes(const EventRecord& record);
  void FormatBlobKeys(const EventRecord& record);
  void FormatProperties(const EventRecord& record);
  void FormatBlob(const EventRecord& record);
  // The same keys from a LineRecord, written in one pass into room for the
  // line's upper bound reserved once (JsonLine::Room), each member with
  // its leading comma (the line's first becomes the '{'). `fields`: the
  // event was handed over as fields (its identifiers made from the file's
  // name and the offsets where that name is plain); null: from `event`'s
  // texts. `line_end`: a '\n' after the object.
  void FormatLineInto(const LogUnit& unit, const WalkedEvent& event, const LineRecord& record,
                      const WalkedFields* fields, bool line_end);
  // Which keys a line holds, for the writers below: the default set, known
  // when compiled (the lines most runs write), or the set given.
  struct DefaultFields {
    constexpr bool operator()(JsonField field) const { return (kDefaultJsonFields >> field) & 1u; }
  };
  struct GivenFields {
    JsonFieldSet set;
    bool operator()(JsonField field) const { return (set >> field) & 1u; }
  };
  template <typename Fields>
  void FormatLine(Fields wanted, const LogUnit& unit, const WalkedEvent& event,
                  const LineRecord& record, const WalkedFields* fields, bool line_end);
  // The agent, user and (`prefix` not null) id members up to the
  // identifier's offset, remade where the unit or prefix is not the last
  // one's.
  // Between BeginLog and EndLog the unit stays the same: after the first
  // line of a log the head is taken as it is while the prefix handed over
  // is the same object (a walker that does not tell of the logs' begins
  // has every line's unit and prefix compared).
  __attribute__((always_inline)) void UpdateHead(const LogUnit& unit, const std::string* prefix) {
    if (!head_checked_ || prefix != head_checked_prefix_) CheckHead(unit, prefix);
  }
  __attribute__((noinline)) void CheckHead(const LogUnit& unit, const std::string* prefix) {
    if (!head_made_ || unit.host != head_host_ || !SameString(unit.user, head_user_) ||
        (prefix != nullptr) != head_has_prefix_ ||
        (prefix != nullptr && !SameString(*prefix, head_prefix_))) {
      MakeHead(unit, prefix);
    }
    head_checked_ = in_log_;
    head_checked_prefix_ = prefix;
  }
  // Whether a and b hold the same bytes, short ones compared in words.
  static bool SameString(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n > 16 || n < 4) return std::memcmp(a.data(), b.data(), n) == 0;
    if (n < 8) {
      std::uint32_t a1, a2, b1, b2;
      std::memcpy(&a1, a.data(), 4);
      std::memcpy(&a2, a.data() + n - 4, 4);
      std::memcpy(&b1, b.data(), 4);
      std::memcpy(&b2, b.data() + n - 4, 4);
      return ((a1 ^ b1) | (a2 ^ b2)) == 0;
    }
    std::uint64_t a1, a2, b1, b2;
    std::memcpy(&a1, a.data(), 8);
    std::memcpy(&a2, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data(), 8);
    std::memcpy(&b2, b.data() + n - 8, 8);
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
  }
  void MakeHead(const LogUnit& unit, const std::string* prefix);
  // The agent and user members the options ask for, appended to `j`.
  void PutUnitMembers(const LogUnit& unit, JsonLine* j) const;
  // parent_ for the parent at `offset` (head_prefix_plain_).
  void MakeParent(long offset);
  // The id and parent members, after a head that ends with the id's
  // prefix where that is plain and the event was handed over as fields
  // (else from `event`'s texts); `room` as JsonLine::PutString's. Each Put
  // below returns where the next byte goes.
  template <typename Fields>
  char* PutIds(Fields wanted, char* at, const WalkedEvent& event, const WalkedFields* fields,
               std::size_t room);
  // field_event_'s id and parent_id texts for the event handed over.
  void MakeFieldIds(const WalkedFields& fields);
  // The members from depth to reason; `type`: TypePiece of the record's
  // type when wanted, else null.
  template <typename Fields>
  char* PutCounted(Fields wanted, char* at, const WalkedEvent& event, const LineRecord& record,
                   const JsonPiece* type);
  template <typename Fields>
  char* PutTimes(Fields wanted, char* at, long start_time, long end_time);
  template <typename Fields>
  char* PutBlobKeys(Fields wanted, char* at, const LineRecord& record, std::size_t room);
  char* PutProperties(char* at, const LineRecord& record, std::size_t room);
  char* PutBlob(char* at, const LineRecord& record, std::size_t room);
  // A slot's text: a number where it is one or an integer's plain decimal
  // form, else a string; as a string.
  char* PutSlotValue(char* at, const BlobSlots& slots, int slot, std::size_t room);
  char* PutSlotString(char* at, const BlobSlots& slots, int slot, std::size_t room);
  // *piece, made when empty: `key` and the JSON string of a slot's text
  // (a table's name, the same for every record of the piece).
  const JsonPiece& TablePiece(JsonPiece* piece, const char* key, const BlobSlots& slots, int slot);
  // The type and type_name members (those wanted, at least one), made
  // once per type.
  const JsonPiece& TypePiece(long type) {
    if (type >= 0 && type < kDirectTypes && !type_pieces_[type].empty()) return type_pieces_[type];
    return MakeTypePiece(type);
  }
  const JsonPiece& MakeTypePiece(long type);

  // The line of an event handed over as fields, written straight from the
  // record's bytes as FormatLine writes it from the LineRecord that
  // EventDecoder::DecodeFieldsForLine makes. False, with nothing written,
  // where it leaves the line to that way: identifiers to escape, or a pair
  // that does not fit.
  template <typename Fields>
  bool FieldLine(Fields wanted, const LogUnit& unit, const WalkedFields& fields);
  // What FieldLine found of the record's BLOB: a command's, read in
  // `command` (its command and protocol members, those wanted, in
  // `members`), another kind, decoded into line_record_, or none; `room`:
  // the bytes its texts may take beyond the record's.
  struct FieldBlob {
    enum Kind { kNone, kCommand, kOther } is = kNone;
    BlobSlots::Command command{};
    const JsonPiece* members = nullptr;
    std::size_t room = 0;
  };
  // *blob (as constructed) for the record's BLOB.
  template <typename Fields>
  void ReadFieldBlob(Fields wanted, const LogUnit& unit, const event_record::RecordFields& fields,
                     FieldBlob* blob);
  // The command, protocol, command ID and data length members of `blob`.
  template <typename Fields>
  char* PutFieldBlobKeys(Fields wanted, char* at, const FieldBlob& blob, std::size_t room);
  // The blob member of `blob`, of `blob_size` bytes.
  char* PutFieldBlob(char* at, const FieldBlob& blob, int blob_size, std::size_t room);
  // The properties member of the record's pairs; null when a pair does not
  // fit.
  char* PutFieldProperties(char* at, const event_record::RecordFields& fields,
                           coding::ByteOrder order, std::size_t room);
  // The member names of the pairs of the last record with that many pairs
  // (modulo kShapes), kept for the next records, which mostly have the same
  // names: each pair's name as stored (its length's bytes and its own), and
  // its key text (the '"', ':' and the comma before all but the first) or
  // none where the name came before.
  struct PropertyShape {
    struct Pair {
      std::size_t stored_at = 0, stored_size = 0;  // in names
      std::size_t key_at = 0, key_size = 0;        // in keys; key_size 0: left out
    };
    int count = -1;  // -1: none kept
    std::vector<Pair> pairs;
    std::string names;
    std::vector<char> keys;  // read 32 bytes at a time
  };
  static constexpr int kShapes = 8;
  // *shape made from the record's pairs; false when one does not fit.
  static bool MakeShape(PropertyShape* shape, const event_record::RecordFields& fields,
                        coding::ByteOrder order);
  // The command and protocol members (those wanted) of a command's BLOB,
  // kept per code for the last protocol number.
  struct CommandPiece {
    int protocol = -1;  // -1: not made
    JsonPiece piece;
  };
  template <typename Fields>
  const JsonPiece& CommandMembers(Fields wanted, const BlobSlots::Command& command);
  // The command ID's value (PutSlotValue of its slot).
  char* PutCommandId(char* at, const BlobSlots::Command& command, std::size_t room);

  // The texts of an instant, kept for the next events: most start when the
  // event before ended, and half of them end in the second they start.
  struct InstantTexts {
    long time = 0;
    bool made = false;
    // iso holds a text of the minute from minute_start (seconds since the
    // epoch, as unsigned), whose other seconds' texts differ from it only
    // in the seconds' digits.
    bool plain = false;
    unsigned long minute_start = 0;
    long hundreds = -1;  // time / 100 where time >= 100, else -1
    std::size_t iso_size = 0, epoch_size = 0;
    char iso[kIsoTimeTextSize + 32] = {};  // read 32 bytes at a time
    char epoch[32] = {};
  };
  // The texts of `time`: the last asked for, or the other kept, or made in
  // place of that other.
  const InstantTexts& TextsOf(long time) {
    const InstantTexts& last = instants_[last_instant_];
    return last.made && last.time == time ? last : OtherTextsOf(time);
  }
  const InstantTexts& OtherTextsOf(long time);
  // *t's ISO text and epoch text of `time`, made anew (kept apart from
  // OtherTextsOf, which mostly changes two digits of each).
  __attribute__((noinline)) void MakeIsoText(InstantTexts* t, long time);
  __attribute__((noinline)) void MakeEpochText(InstantTexts* t, long time);

  // A BLOB slot's text: a number when it is an integer's plain decimal form.
  void SlotValue(const std::string& text);
  // The key of a BLOB slot when wanted: its text (a number where numeric and
  // `numeric`), or null when the BLOB has no such slot.
  template <std::size_t N>
  void SlotKey(const EventRecord& r, JsonField field, const char (&key)[N], int slot,
               bool numeric) {
    if (!Wanted(field)) return;
    line_.Key(key);
    const std::string* value = r.BlobSlot(slot);
    if (value == nullptr) {
      line_.Null();
    } else if (numeric) {
      SlotValue(*value);
    } else {
      line_.String(*value);
    }
  }
  // The type's catalog text as a JSON string, made once per type.
  const std::string& TypeNameJson(long type);

  // Lines kept before they are written.
  static constexpr std::size_t kBlock = 64 << 10;
  // The lines are written into storage the output lends where it lends
  // blocks of at least this many bytes (handed back with the lines, not
  // copied), each handed back once an eighth of it is left.
  static constexpr std::size_t kLentBlock = 64 << 10;
  // The lines kept from now on go to `block` (`size` bytes lent by out_),
  // or null: to the line's own storage.
  void KeepLinesIn(char* block, std::size_t size);
  // The lines kept in a block out_ lends, if it lends one.
  void KeepLinesInLent();

  Output* out_;
  std::FILE* err_;
  CBlobConvert* blob_convert_;
  bool holding_ = false;
  std::string held_messages_;
  std::size_t flush_at_ = kBlock;         // the lines kept are written from this size on
  std::size_t unheld_flush_at_ = kBlock;  // flush_at_ when not holding
  char* lent_ = nullptr;                  // the block out_ lent, if any
  std::size_t lent_size_ = 0;
  int damaged_at_hold_ = 0;
  EventTexts* texts_;
  EventDecoder decoder_;
  JsonLineOptions options_;
  IsoTimeText start_text_, end_text_;  // for Format of an EventRecord
  IsoTimeText iso_text_;
  InstantTexts instants_[2];
  int last_instant_ = 0;  // the entry of instants_ last asked for
  EventRecord record_;
  LineRecord line_record_;
  WalkedEvent field_event_;  // where a record handed over as fields sits
  // The head of the lines of the unit and prefix last written
  // (UpdateHead), and the parent member up to its offset.
  bool head_made_ = false;
  int head_host_ = -1;
  std::string head_user_;
  bool head_has_prefix_ = false;
  std::string head_prefix_;
  bool head_prefix_plain_ = false;  // the identifiers' offsets follow the pieces
  // Between BeginLog and EndLog (or Format, which may be given any unit).
  bool in_log_ = false;
  // The head was found to be the one of this log's unit and of
  // head_checked_prefix_ (in_log_ then).
  bool head_checked_ = false;
  const std::string* head_checked_prefix_ = nullptr;
  JsonPiece head_, parent_head_;
  JsonPiece parent_;         // the whole parent member of the parent at parent_offset_
  long parent_offset_ = -1;  // -1: none made
  OffsetText offset_text_;
  JsonLine line_;
  static constexpr long kDirectTypes = 256;
  std::string type_names_[kDirectTypes];  // "" not made yet
  std::string other_type_name_;
  JsonPiece type_pieces_[kDirectTypes];  // empty: not made yet
  JsonPiece other_type_piece_;
  // The command and protocol members of the tables' names, by code and
  // protocol number (empty: not made yet).
  JsonPiece command_pieces_[256], protocol_pieces_[256];
  // FieldLine's: the BLOB in host order, the pairs' names, the command
  // members.
  HostOrderBlob host_blob_;
  PropertyShape shapes_[kShapes];
  CommandPiece command_members_[256];
  long other_type_ = 0;
  long events_ = 0;
  int damaged_ = 0;
};

// The message for a logical log whose reading stopped with `code`.
std::string StoppedMessage(const LogUnit& unit, int code);
// The message of ReportUnreadable, with its line end.
std::string UnreadableMessage(const LogUnit& unit, const WalkedEvent& event, int code);

// How the commands meet damage, counted in *damaged (damaged_logs()):
// DecodeWalked decodes the walked event into *record and returns false, with
// "logview: FILE: event ID cannot be read: code N (its text)" on `err`, when
// it cannot be read (with `counts_only`, EventDecoder::DecodeForCounts
// decodes); EndLogOf reports a logical log whose reading stopped
// (code other than 0) with StoppedMessage on `err`.
bool DecodeWalked(EventDecoder* decoder, const LogUnit& unit, const WalkedEvent& event,
                  EventRecord* record, int* damaged, std::FILE* err, bool counts_only = false);
void EndLogOf(const LogUnit& unit, int code, int* damaged, std::FILE* err);
// The message of DecodeWalked for an event that cannot be read with `code`.
void ReportUnreadable(const LogUnit& unit, const WalkedEvent& event, int code, int* damaged,
                      std::FILE* err);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_JSON_COMMAND_H_
