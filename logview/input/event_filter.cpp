/*
 * Decides which events pass the filter options. Build turns the options into library search
 * criteria and a few flags, and Matches then tests one event at a time, cheap tests of its own
 * first and the library's comparison last. Build only adds to the criteria and never clears them,
 * so it is meant to run once per filter, before the first Matches.
 */
#include "logview/input/event_filter.h"

#include <strings.h>

#include "loglib/blob/command_table.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/search/log_event_search_criteria.h"

namespace logview {
namespace {

using AddCommand = long (CLogEventSearchCriteria::*)(const char*);

// The protocol group of a protocol name as the BLOB converter writes it
// ("Common", "ASCII", "X", "SQL", "HTTP", "Tuxedo", "Socket", "IIOP",
// "DCOM", "EJB"), compared without regard to letter case; null for none.
AddCommand ProtocolGroup(const std::string& name) {
  static const struct {
    int number;
    AddCommand add;
  } groups[] = {
      {0, &CLogEventSearchCriteria::AddProtocolCommonCommand},
      {1, &CLogEventSearchCriteria::AddProtocolASCIICommand},
      {2, &CLogEventSearchCriteria::AddProtocolXCommand},
      {3, &CLogEventSearchCriteria::AddProtocolSQLCommand},
      {4, &CLogEventSearchCriteria::AddProtocolHTTPCommand},
      {5, &CLogEventSearchCriteria::AddProtocolTUXEDOCommand},
      {6, &CLogEventSearchCriteria::AddProtocolSOCKCommand},
      {7, &CLogEventSearchCriteria::AddProtocolIIOPCommand},
      {8, &CLogEventSearchCriteria::AddProtocolDCOMCommand},
      {9, &CLogEventSearchCriteria::AddProtocolEJBCommand},
  };
  // The names come from ProtocolName, so the option is matched against the same table that the
  // BLOB decoding uses.
  for (const auto& g : groups) {
    if (strcasecmp(ProtocolName(g.number), name.c_str()) == 0) return g.add;
  }
  return nullptr;
}

}  // namespace

// Kept out of the header so that its users need no library search headers. seen_commands is
// mutable because Matches is const yet records names.
struct EventFilter::Impl {
  CLogEventSearchCriteria criteria;
  bool failed = false;
  bool any_group = false;
  TimeWindow window;
  bool note_commands = false;
  mutable std::set<std::string> seen_commands;

  // Keeps the command name of a command event.
  void NoteCommand(CLogEvent* event) const;
};

void EventFilter::Impl::NoteCommand(CLogEvent* event) const {
  QEL_LOG_EVENT_TYPE type{};
  if (event->GetEventType(&type) != 0 ||
      (type != QEL_TYPE_COMMAND && type != QEL_TYPE_TIMED_COMMAND)) {
    return;
  }
  char name[64], value[256];
  try {
    if (event->GetBLOBEventSpecificPropertyAt(0, name, sizeof name, value, sizeof value) == 0) {
      // Ends the text even if the value filled the whole buffer; longer names are kept as their
      // first 255 bytes.
      value[sizeof value - 1] = '\0';
      if (value[0] != '\0') seen_commands.insert(value);
    }
  } catch (const std::exception&) {
    // a BLOB the converter refuses names no command
  }
}

bool EventFilter::Build(const FilterOptions& o, std::string* error) {
  CLogEventSearchCriteria& c = impl_->criteria;
  impl_->failed = o.failed;
  for (long v : o.types) c.AddEventType(v);
  // Joins the same group as --type, so --type 40 with --vp accepts types 40 and 20.
  if (o.vp) c.AddEventType(QEL_TYPE_VERIFICATION_POINT);
  for (long v : o.categories) c.AddEventCategory(v);
  for (long v : o.results) c.AddEventResult(v);
  for (long v : o.reasons) c.AddEventFailure(v);
  impl_->window = o.window;
  impl_->note_commands = !o.commands.empty();
  for (const auto& p : o.properties) c.AddEventSpecific(p.first.c_str(), p.second.c_str());
  for (const std::string& protocol : o.protocols) {
    const AddCommand add = ProtocolGroup(protocol);
    // On this return any_group is not yet set, so a filter whose Build failed must not be used for
    // matching.
    if (add == nullptr) {
      *error = "unknown protocol '" + protocol +
               "' (Common, ASCII, X, SQL, HTTP, Tuxedo, Socket, IIOP, DCOM, EJB)";
      return false;
    }
    // The group's entries are command names: the ones asked for, or every
    // name of the command table.
    if (!o.commands.empty()) {
      for (const std::string& command : o.commands) (c.*add)(command.c_str());
    } else {
      for (int code = 0; code < kCommandCount; ++code) {
        // Table entries with structure type 0 are skipped.
        if (CN_records[code].struct_type != 0) (c.*add)(CN_records[code].name);
      }
    }
  }
  // With a protocol given, the command names already went into that protocol's group above.
  if (o.protocols.empty()) {
    for (const std::string& command : o.commands) c.AddUserDefinedCommand(command.c_str());
  }
  // --failed and the time window are left out because Matches tests them itself; with only those
  // given, the library comparison is skipped.
  impl_->any_group = !o.types.empty() || o.vp || !o.categories.empty() || !o.results.empty() ||
                     !o.reasons.empty() || !o.properties.empty() || !o.protocols.empty() ||
                     !o.commands.empty();
  return true;
}

EventFilter::EventFilter() : impl_(new Impl) {}
// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
EventFilter::~EventFilter() = default;

const std::set<std::string>& EventFilter::SeenCommands() const { return impl_->seen_commands; }

bool EventFilter::Matches(CLogEvent* event, CLogFile* file) const {
  // Comes before the tests, so names of events rejected below are noted too.
  if (impl_->note_commands) impl_->NoteCommand(event);
  if (!impl_->window.Empty()) {
    long start = 0, end = 0;
    // Only the start counts: an event that starts inside the window and ends after it is kept.
    // Unreadable times hide the event.
    if (event->GetTimeValues(&start, &end) != 0 || !impl_->window.Holds(start)) return false;
  }
  if (impl_->failed) {
    QEL_LOG_EVENT_RESULT result{};
    if (event->GetResult(&result) != 0 || result == 0) return false;
  }
  if (!impl_->any_group) return true;
  bool any_set = false, any = false, every = false;
  try {
    if (file->CompareCriteria(event, &impl_->criteria, &any_set, &any, &every) != 0) {
      return false;  // an event that cannot be compared is not shown
    }
  } catch (const std::exception&) {
    return false;  // a BLOB the converter refuses
  }
  // One matching group is not enough: with --type 40 --result 1, an event of type 40 and result 0
  // is hidden. When the library reports no group as set, nothing can exclude the event.
  return !any_set || every;
}

}  // namespace logview
