/*
 * Turns log events into JSON objects, one per line, and writes them to the output. Visit decodes
 * an event into record_, has FormatInto build the object in line_ and sends that line on, while
 * Format builds the same object and returns it as text. Both reuse line_, so one JsonCommand
 * handles one event at a time. Events that cannot be decoded and logs that end with a code are
 * reported on stderr and counted in damaged_.
 */
#include "logview/json_command.h"

#include <cstdio>

namespace logview {
namespace {

}  // namespace

// A negative host means that the log belongs to no agent, and the agent part is then left out.
std::string StoppedMessage(const LogUnit& unit, int code) {
  std::string where = unit.host >= 0 ? "agent " + std::to_string(unit.host) + ", " : "";
  return "logview: " + unit.file + " (" + where + "log " + unit.user + " at offset " +
         std::to_string(unit.start) + "): reading stopped with code " + std::to_string(code) +
         " (run logview verify)";
}

JsonCommand::JsonCommand(Output* out, EventTexts* texts, CBlobConvert* blob_convert)
    : out_(out), texts_(texts), decoder_(blob_convert) {}

std::string JsonCommand::Format(const LogUnit& unit, const WalkedEvent& e,
                                const EventRecord& r) {
  line_.Clear();
  FormatInto(unit, e, r);
  return line_.text();
}

// Each top-level key is written for every event, with null where there is no value, so a reader
// need not test whether a key exists. The caller clears line_ first, since this only appends.
void JsonCommand::FormatInto(const LogUnit& unit, const WalkedEvent& e, const EventRecord& r) {
  JsonLine& j = line_;
  auto enumerated = [&j](const auto& key, long value, const std::string& text) {
    j.Key(key);
    j.BeginObject();
    j.Member("value", value);
    j.Member("text", text);
    j.EndObject();
  };
  auto time = [&j](const auto& key, long value, const CLogDateTime& local) {
    j.Key(key);
    j.BeginObject();
    j.Member("time", value);
    j.Member("text", IsoDateTime(local));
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
  enumerated("category", r.category, texts_->Category(r.category));
  enumerated("type", r.type, texts_->Type(r.type));
  enumerated("result", r.result, texts_->Result(r.result));
  enumerated("failure_reason", r.failure_reason, texts_->FailureReason(r.failure_reason));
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
  // VPTypeOf is asked only for type 20; for other types, or a negative answer, the key holds null.
  const long vp = r.type == 20 ? VPTypeOf(r) : -1;
  if (vp >= 0) {
    enumerated("vp_type", vp, texts_->VPType(vp));
  } else {
    j.Key("vp_type");
    j.Null();
  }
  j.Key("blob");
  if (r.blob == nullptr) {
    j.Null();
  } else {
    j.BeginObject();
    j.Member("size", r.blob_size);
    // The cast keeps bytes above 127 positive where char is signed: 0x90 is written as 144, not
    // -112.
    j.Member("code", static_cast<unsigned char>(r.blob[0]));
    j.Key("values");
    j.BeginArray();
    for (const BlobValue& v : r.blob_values) {
      j.BeginObject();
      j.Member("name", BlobSlotProperty(v.slot));
      j.Member("field", BlobSlotLabel(v.slot));
      j.Member("value", v.value);
      j.EndObject();
    }
    j.EndArray();
    // Stands beside the values, not in place of them, so what was decoded before an error still
    // shows.
    j.Key("error");
    if (r.blob_error.empty()) {
      j.Null();
    } else {
      j.String(r.blob_error);
    }
    j.EndObject();
  }
  j.EndObject();
}

// Returns true even when decoding fails, because false would make the walker end the whole walk;
// one bad event costs only its own line.
bool JsonCommand::Visit(const LogUnit& unit, const WalkedEvent& event) {
  const int code = decoder_.Decode(event.event, &record_);
  if (code != 0) {
    std::fprintf(stderr, "logview: %s: event %s cannot be read (code %d)\n", unit.file.c_str(),
                 event.id.c_str(), code);
    ++damaged_;
    return true;
  }
  line_.Clear();
  FormatInto(unit, event, record_);
  line_.EndLine();
  out_->Write(line_.data(), line_.size());
  ++events_;
  return true;
}

// Code 0 means that the log ended normally. Any other code adds one to the same count as the
// undecodable events.
void JsonCommand::EndLog(const LogUnit& unit, int code) {
  if (code == 0) return;
  ++damaged_;
  std::fprintf(stderr, "%s\n", StoppedMessage(unit, code).c_str());
}

}  // namespace logview
