/*
 * Lists the names that filters can be given. CatalogListing takes them from the catalog of event
 * texts, while HeldListing prints what a log holds, as NameCollector gathered it: BeginLog notes
 * the agent and the user log, Visit the command names.
 */
#include "logview/commands/values_command.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "logview/commands/filter_names.h"
#include "logview/commands/json_command.h"
#include "logview/input/event_record.h"
#include "logview/render/event_texts.h"

namespace logview {
namespace {

std::string Heading(const char* name) { return std::string(name) + ":\n"; }

}  // namespace

// Host 7 with user "abc" gives "07/abc". A negative host means there is no agent, and the name
// stays as it is.
std::string QualifiedUserName(const LogUnit& unit) {
  if (unit.host < 0) return unit.user;
  char agent[16];
  std::snprintf(agent, sizeof agent, "%02d/", unit.host % 100);
  return agent + unit.user;
}

void NameCollector::BeginLog(const LogUnit& unit) {
  if (unit.host >= 0) held_.agents.insert(unit.host);
  // A multi-file test comes back to its main log after each inserted one.
  const std::string name = QualifiedUserName(unit);
  // Searches a list rather than sorting, so users are printed in the order they were first met.
  if (std::find(held_.users.begin(), held_.users.end(), name) == held_.users.end()) {
    held_.users.push_back(name);
  }
}

bool NameCollector::Visit(const LogUnit& unit, const WalkedEvent& e) {
  QEL_LOG_EVENT_TYPE type{};
  // Only command and timed command events can name a command. Others, and events whose type or
  // BLOB cannot be read, are passed over without ending the collection.
  if (e.event->GetEventType(&type) != 0 ||
      (type != QEL_TYPE_COMMAND && type != QEL_TYPE_TIMED_COMMAND)) {
    return true;
  }
  short size = 0;
  char* blob = nullptr;
  if (e.event->GetBLOBSize(&size) != 0 || e.event->GetBLOBStartPointer(&blob) != 0) return true;
  // The bytes go through host_blob_ with the log's byte order before the converter sees them; null
  // means there is nothing to convert.
  const char* bytes = host_blob_.Take(blob, size, unit.blob_little_endian);
  if (bytes == nullptr) return true;
  try {
    char** texts = blob_convert_->GetNameValue(bytes, size);
    // Both a missing and an empty name are skipped, so the listing gets no blank line.
    if (texts[kSlotCommandName] != nullptr && texts[kSlotCommandName][0] != '\0') {
      held_.commands.insert(texts[kSlotCommandName]);
    }
  } catch (const std::exception&) {
    // a BLOB the converter refuses names no command
  }
  return true;
}

void NameCollector::EndLog(const LogUnit& unit, int code) {
  EndLogOf(unit, code, &damaged_, stderr);
}

std::string CatalogListing(EventTexts* texts) {
  static const struct {
    Enumeration which;
    const char* heading;
  } kLists[] = {
      {Enumeration::kType, "types (--type)"},
      {Enumeration::kCategory, "categories (--category)"},
      {Enumeration::kResult, "results (--result)"},
      {Enumeration::kReason, "reasons (--reason)"},
      {Enumeration::kVPType, "VP types"},
  };
  // Without a catalog there are no texts to list, so a sentence saying that filters take numbers
  // replaces the headings.
  if (!texts->catalog_found()) {
    return "the catalog of the event texts is missing: filters take numbers only\n";
  }
  std::string out;
  for (const auto& list : kLists) {
    out += Heading(list.heading);
    for (const NamedValue& v : CatalogValues(texts, list.which)) {
      char number[24];
      std::snprintf(number, sizeof number, "  %3ld  ", v.value);
      out += number + v.text + "\n";
    }
  }
  return out;
}

// The three headings are printed even when nothing was found under them.
std::string HeldListing(const HeldNames& held) {
  std::string out = Heading("agents (--agent)");
  for (int agent : held.agents) {
    char line[24];
    std::snprintf(line, sizeof line, "  %02d\n", agent);
    out += line;
  }
  out += Heading("users (--user)");
  for (const std::string& user : held.users) out += "  " + user + "\n";
  out += Heading("commands (--command)");
  for (const std::string& command : held.commands) out += "  " + command + "\n";
  return out;
}

}  // namespace logview
