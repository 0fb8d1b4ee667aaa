/*
 * Prints a walked log as an indented tree, one line per event. BeginLog resets what is kept per
 * log, Visit decodes an event into a reused record, writes the log's header if it is still due and
 * then the text from Line, and EndLog passes on how the log ended. Line is not a pure function of
 * its record: the data preview depends on the data file opened in BeginLog and on the offset Visit
 * took from an earlier user record, so events must come in log order.
 */
#include "logview/commands/tree_command.h"

#include <algorithm>

#include "loglib/blob/blob_convert.h"
#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"
#include "loglib/event/log_event_types.h"
#include "logview/commands/json_command.h"
#include "logview/render/time_text.h"

namespace logview {
namespace {

constexpr int kPreviewBytes = 24;

// Quotes and backslashes are escaped so that the closing quote stays recognizable; control
// characters become dots, which keeps an event on one line. The cast matters where char is signed:
// bytes from 0x80 up would be negative and turn into dots, breaking UTF-8 text.
std::string Quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      q += '.';
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// The text tail of a record from `at` to its length byte (never past size).
std::string Tail(const char* blob, int size, int at, int length) {
  // `length` is an end position counted from the start of the record, not from `at`. With size 20,
  // length 30 and at 8 the result is the 12 bytes 8 to 19; an end at or before `at` gives an empty
  // text.
  const int end = std::min(size, length);
  return at < end ? std::string(blob + at, static_cast<std::size_t>(end - at)) : std::string();
}

// User and script records, which the BLOB converter gives no values.
std::string OtherRecord(const char* blob, int size) {
  // Needs at least one byte, the record code. CN_records is indexed only for codes that
  // get_struct_type knows.
  const unsigned char code = static_cast<unsigned char>(blob[0]);
  const int length = size > 1 ? static_cast<unsigned char>(blob[1]) : 0;
  const int kind = get_struct_type(code);
  const char* name = kind != kBlobKindNone ? CN_records[code].name : "reserved";
  std::string text = std::string(name) + " (code " + std::to_string(code) + ")";
  // A user record's length byte counts the name alone, so the fixed part is added to get the end
  // Tail expects. A script record's end is the length byte of the record itself. Either is read
  // only when the fixed part is complete.
  if (kind == kBlobKindUserStr && size >= user_str::kFixedSize) {
    const int name_length = static_cast<unsigned char>(blob[user_str::name_length.offset]);
    text += " " + Tail(blob, size, user_str::kFixedSize, user_str::kFixedSize + name_length);
    if (code == kUserRecordCode) {
      text += " data offset " + std::to_string(LoadBlobField(blob, user_str::user_data_offset));
    }
  } else if (kind == kBlobKindScriptStr && size >= script_str::kFixedSize) {
    text += " " + Tail(blob, size, script_str::kFixedSize, length);
  }
  return text;
}

}  // namespace

TreeCommand::TreeCommand(Output* out, EventTexts* texts, CBlobConvert* blob_convert, Style style,
                         std::FILE* err)
    : out_(out),
      err_(err),
      texts_(texts),
      blob_convert_(blob_convert),
      style_(style),
      decoder_(blob_convert) {}

// The header is put off until an event decodes, so a log that shows no event prints no header. The
// offset goes back to 0 so that one log's user record does not shift the data of the next.
void TreeCommand::BeginLog(const LogUnit& unit) {
  header_written_ = false;
  data_.Open(unit.data_path);
  data_from_user_record_ = unit.data_offset_from_user_record;
  user_data_offset_ = 0;
}

std::string TreeCommand::Line(const EventRecord& r, int depth) {
  std::string line(static_cast<std::size_t>(2 * depth), ' ');
  line += style_.Dim(r.id);
  line += "  " + TimeText(r.start_time) + " .. " + TimeText(r.end_time);
  line += "  " + style_.Bold(texts_->Type(r.type));
  line += "  [" + texts_->Category(r.category) + "]";
  const std::string& result = texts_->Result(r.result);
  if (r.result == 0) {
    line += "  " + style_.Good(result);
  } else {
    line += "  " + style_.Bad(result + " (" + texts_->FailureReason(r.failure_reason) + ")");
  }
  if (!r.description.empty()) line += "  " + Quoted(r.description);
  if (r.type == QEL_TYPE_VERIFICATION_POINT) {
    const long vp = VPTypeOf(r);
    if (vp >= 0) line += "  VP " + texts_->VPType(vp);
  }
  for (const auto& pair : r.properties) line += "  " + pair.first + "=" + pair.second;
  if (r.blob != nullptr) {
    std::string blob;
    if (!r.blob_error.empty()) {
      // The cases are tried in order: a conversion error, a command name, an environment entry,
      // and last the records for which the converter gives no such values.
      blob = "BLOB code " + std::to_string(static_cast<unsigned char>(r.blob[0])) + ": " +
             r.blob_error;
    } else if (const std::string* name = r.BlobSlot(kSlotCommandName)) {
      blob = *name;
      if (const std::string* protocol = r.BlobSlot(kSlotProtocol)) {
        if (!protocol->empty()) blob += " " + *protocol;
      }
      if (const std::string* id = r.BlobSlot(kSlotCommandId)) blob += " id=" + *id;
      if (const std::string* length = r.BlobSlot(kSlotDataLength)) blob += " len=" + *length;
      long offset = 0, length = 0;
      // When the log's data offsets count from the user record, its offset is added: 40 in the
      // command with 1000 in the user record reads at 1040. A length of 0 or an empty preview adds
      // nothing.
      if (CommandData::RangeOf(r.blob, r.blob_size, &offset, &length) && length > 0) {
        const std::string preview = data_.Preview(
            offset + (data_from_user_record_ ? user_data_offset_ : 0), length, kPreviewBytes);
        if (!preview.empty()) blob += " " + Quoted(preview);
      }
    } else if (const std::string* env = r.BlobSlot(9)) {
      const std::string* value = r.BlobSlot(10);
      blob = "env " + *env + "=" + (value != nullptr ? *value : "");
    } else {
      blob = OtherRecord(r.blob, r.blob_size);
    }
    line += "  <" + blob + ">";
  }
  return line;
}

bool TreeCommand::Visit(const LogUnit& unit, const WalkedEvent& event) {
  const int depth = event.depth;
  if (!DecodeWalked(&decoder_, unit, event, &record_, &damaged_, err_)) return true;
  // Must run before Line, since later commands of the log may be previewed relative to this
  // offset. It is stored in any case and used only when data_from_user_record_ is set.
  if (record_.type == QEL_TYPE_USER_START && record_.blob != nullptr &&
      static_cast<unsigned char>(record_.blob[0]) == kUserRecordCode) {
    user_data_offset_ =
        static_cast<long>(blob_convert_->GetUserDataOffset(record_.blob, record_.blob_size));
  }
  if (!header_written_) {
    header_written_ = true;
    std::string header = "== ";
    if (unit.host >= 0) header += "agent " + std::to_string(unit.host) + ", ";
    header +=
        "log " + unit.user + " (" + unit.file + " at offset " + std::to_string(unit.start) + ")";
    out_->Write(style_.Bold(header) + "\n");
  }
  record_.id = event.id;
  out_->Write(Line(record_, depth) + "\n");
  // Counts the lines written; events that did not decode returned earlier.
  ++events_;
  return true;
}

void TreeCommand::EndLog(const LogUnit& unit, int code) { EndLogOf(unit, code, &damaged_, err_); }

}  // namespace logview
