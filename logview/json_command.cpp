#include "logview/json_command.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace logview {
namespace {

using Json = nlohmann::ordered_json;

Json Enumerated(long value, const std::string& text) {
  Json j;
  j["value"] = value;
  j["text"] = text;
  return j;
}

Json Time(long time, const CLogDateTime& local) {
  Json j;
  j["time"] = time;
  j["text"] = IsoDateTime(local);
  return j;
}

}  // namespace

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
  Json j;
  j["id"] = e.id;
  j["parent"] = e.parent_id.empty() ? Json() : Json(e.parent_id);
  j["depth"] = e.depth;
  j["agent"] = unit.host >= 0 ? Json(unit.host) : Json();
  j["user"] = unit.user;
  j["offset"] = e.offset;
  j["size"] = r.size;
  j["index"] = r.record_index;
  j["start"] = Time(r.start_time, r.start);
  j["end"] = Time(r.end_time, r.end);
  j["duration"] = r.end_time - r.start_time;
  j["category"] = Enumerated(r.category, texts_->Category(r.category));
  j["type"] = Enumerated(r.type, texts_->Type(r.type));
  j["result"] = Enumerated(r.result, texts_->Result(r.result));
  j["failure_reason"] = Enumerated(r.failure_reason, texts_->FailureReason(r.failure_reason));
  j["description"] = r.description;
  Json properties = Json::array();
  for (const auto& pair : r.properties) {
    Json p;
    p["name"] = pair.first;
    p["value"] = pair.second;
    properties.push_back(std::move(p));
  }
  j["properties"] = std::move(properties);
  const long vp = r.type == 20 ? VPTypeOf(r) : -1;
  j["vp_type"] = vp >= 0 ? Enumerated(vp, texts_->VPType(vp)) : Json();
  if (r.blob == nullptr) {
    j["blob"] = Json();
  } else {
    Json blob;
    blob["size"] = r.blob_size;
    blob["code"] = static_cast<unsigned char>(r.blob[0]);
    Json values = Json::array();
    for (const BlobValue& v : r.blob_values) {
      Json value;
      value["name"] = BlobSlotProperty(v.slot);
      value["field"] = BlobSlotLabel(v.slot);
      value["value"] = v.value;
      values.push_back(std::move(value));
    }
    blob["values"] = std::move(values);
    blob["error"] = r.blob_error.empty() ? Json() : Json(r.blob_error);
    j["blob"] = std::move(blob);
  }
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool JsonCommand::Visit(const LogUnit& unit, const WalkedEvent& event) {
  const int code = decoder_.Decode(event.event, &record_);
  if (code != 0) {
    std::fprintf(stderr, "logview: %s: event %s cannot be read (code %d)\n", unit.file.c_str(),
                 event.id.c_str(), code);
    ++damaged_;
    return true;
  }
  std::string line = Format(unit, event, record_);
  line += '\n';
  out_->Write(line);
  ++events_;
  return true;
}

void JsonCommand::EndLog(const LogUnit& unit, int code) {
  if (code == 0) return;
  ++damaged_;
  std::fprintf(stderr, "%s\n", StoppedMessage(unit, code).c_str());
}

}  // namespace logview
