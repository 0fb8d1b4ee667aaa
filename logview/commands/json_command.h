// `logview json`: the events as JSON Lines, one object per event, every key
// always present (null where there is no value). The schema is in the
// README ("logview json"). Texts are written as JSON strings (JsonLine:
// escaped by nlohmann/json; bytes that are not valid UTF-8 become U+FFFD).
#ifndef FIXLOG_LOGVIEW_JSON_COMMAND_H_
#define FIXLOG_LOGVIEW_JSON_COMMAND_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/render/event_texts.h"
#include "logview/render/json_line.h"
#include "logview/render/output.h"

class CBlobConvert;

namespace logview {

class JsonCommand : public EventVisitor {
 public:
  JsonCommand(Output* out, EventTexts* texts, CBlobConvert* blob_convert);

  bool Visit(const LogUnit& unit, const WalkedEvent& event) override;
  void EndLog(const LogUnit& unit, int code) override;

  // The JSON object of one event (no line end).
  std::string Format(const LogUnit& unit, const WalkedEvent& event, const EventRecord& record);

  long events() const { return events_; }
  // Logical logs that stopped before their end, with a message each on
  // standard error.
  int damaged_logs() const { return damaged_; }

 private:
  // The "blob" member of the line being formatted.
  void FormatBlob(const EventRecord& r);
  // The object into line_.
  void FormatInto(const LogUnit& unit, const WalkedEvent& event, const EventRecord& record);
  // {"value":N,"text":"..."} of a value of catalog set `set`, made once.
  const std::string& EnumeratedJson(unsigned set, long value);
  // "name":"_QEL68","field":"command" of a BLOB slot, made once.
  const std::string& SlotJson(int slot);

  Output* out_;
  EventTexts* texts_;
  EventDecoder decoder_;
  EventRecord record_;
  JsonLine line_;
  static constexpr long kDirectValues = 256;
  std::string enumerated_direct_[5][kDirectValues];  // "" not made yet
  std::string unused_;
  std::map<std::pair<unsigned, long>, std::string> enumerated_;
  std::vector<std::string> slot_json_;
  long events_ = 0;
  int damaged_ = 0;
};

// The message for a logical log whose reading stopped with `code`.
std::string StoppedMessage(const LogUnit& unit, int code);

// How the commands meet damage, counted in *damaged (damaged_logs()):
// DecodeWalked decodes the walked event into *record and returns false, with
// "logview: FILE: event ID cannot be read (code N)" on standard error, when
// it cannot be read; EndLogOf reports a logical log whose reading stopped
// (code other than 0) with StoppedMessage on standard error.
bool DecodeWalked(EventDecoder* decoder, const LogUnit& unit, const WalkedEvent& event,
                  EventRecord* record, int* damaged);
void EndLogOf(const LogUnit& unit, int code, int* damaged);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_JSON_COMMAND_H_
