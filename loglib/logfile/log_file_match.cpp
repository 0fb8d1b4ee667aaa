// CLogFile: criteria matching and the forward search within one log file.
//
// CompareCriteria asks the 17 lookups in a fixed order and combines their
// answers; each lookup reads its group's count first and answers
// QEL_ERR_CRITERIA_UNSET (the group takes no part) when it is 0. The
// comparisons of one group are in criteria_groups.h.
#include <cstdlib>
#include <cstring>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/criteria_groups.h"
#include "loglib/logfile/log_file.h"
#include "loglib/search/log_event_search_criteria.h"

namespace {

using criteria_groups::CompareNumbers;
using criteria_groups::Criteria;
using criteria_groups::kMatchTextSize;
using criteria_groups::LookForNumber;
using criteria_groups::MatchSpecificPairs;
using criteria_groups::MatchText;
using criteria_groups::OpenGroup;
using criteria_groups::SameText;

// Entries of the converter's name/value array.
constexpr int kEntryCommandName = 0;
constexpr int kEntryProtocolName = 2;

constexpr char kVPTypeProperty[] = "_QEL37";

// Marks a CompareCriteria in progress; ends it also when the converter's
// runtime error leaves the comparison.
class Comparing {
 public:
  Comparing(bool* comparing, bool* made) : comparing_(comparing), made_(made) {
    *comparing_ = true;
    *made_ = false;
  }
  ~Comparing() {
    *comparing_ = false;
    *made_ = false;
  }
  Comparing(const Comparing&) = delete;
  Comparing& operator=(const Comparing&) = delete;

 private:
  bool* comparing_;
  bool* made_;
};

}  // namespace

// --- Helpers ------------------------------------------------------------------

int CLogFile::NameValuesOf(CLogEvent* event, char*** name_values) {
  if (comparing_ && name_values_made_) {
    *name_values = name_value_array_;
    return QEL_OK;
  }
  name_value_array_ = nullptr;
  blob_ = nullptr;
  short size = 0;
  int rc = event->GetBLOBSize(&size);
  if (rc != QEL_OK) return rc;
  if (size != 0) {
    rc = event->GetBLOBStartPointer(&blob_);
    if (rc != QEL_OK) return rc;
    if (log_file_path_ && blob_convert_ != nullptr) {
      blob_convert_->SetPerfdata(log_file_path_->c_str());
      name_value_array_ = blob_convert_->GetNameValue(blob_, size);
    }
  }
  name_values_made_ = comparing_;
  *name_values = name_value_array_;
  return QEL_OK;
}

int CLogFile::LookForCommand(CLogEvent* event, bool* match, Criteria* criteria,
                             CountGetter count_of, CommandGetter entry_at, const char* protocol) {
  short count = 0;
  int rc = OpenGroup(event, match, criteria, count_of, &count);
  if (rc != QEL_OK) return rc;
  QEL_LOG_EVENT_TYPE type;
  rc = event->GetEventType(&type);
  if (rc != QEL_OK) return rc;
  if (type != QEL_TYPE_COMMAND && type != QEL_TYPE_TIMED_COMMAND) return QEL_OK;
  short blob_size = 0;
  rc = event->GetBLOBSize(&blob_size);
  if (rc != QEL_OK) return rc;
  if (blob_size == 0) return QEL_OK;
  char** name_values = nullptr;
  rc = NameValuesOf(event, &name_values);
  if (rc != QEL_OK) return rc;
  const char* command = name_values == nullptr ? nullptr : name_values[kEntryCommandName];
  const char* event_protocol = name_values == nullptr ? nullptr : name_values[kEntryProtocolName];
  if (protocol != nullptr && event_protocol != nullptr &&
      std::strcmp(event_protocol, protocol) != 0) {
    return QEL_OK;
  }
  for (int i = 0; i < count; ++i) {
    MatchText entry;
    rc = static_cast<int>((criteria->*entry_at)(i, entry.bytes, kMatchTextSize));
    if (rc != QEL_OK) return rc;
    if (command != nullptr && SameText(command, entry.Cut())) {
      *match = true;
      return QEL_OK;
    }
  }
  return QEL_OK;
}

// --- Numeric lookups -------------------------------------------------------------

// Operation compares the event's value (ValueOf) with the entries of Group.
#define FIXLOG_NUMERIC_LOOKUP(Operation, Group, ValueOf)                       \
  int CLogFile::Operation(CLogEvent* event, bool* match, Criteria* criteria) { \
    return LookForNumber(event, match, criteria, &Criteria::Get##Group##Count, \
                         &CLogEvent::ValueOf, &Criteria::Get##Group##At);      \
  }

FIXLOG_NUMERIC_LOOKUP(LookForEventType, EventType, GetEventType)
FIXLOG_NUMERIC_LOOKUP(LookForEventCategory, EventCategory, GetEventCategory)
FIXLOG_NUMERIC_LOOKUP(LookForEventResult, EventResult, GetResult)
FIXLOG_NUMERIC_LOOKUP(LookForEventFailure, EventFailure, GetFailureReason)

#undef FIXLOG_NUMERIC_LOOKUP

int CLogFile::LookForEventVP(CLogEvent* event, bool* match, Criteria* criteria) {
  short count = 0;
  int rc = OpenGroup(event, match, criteria, &Criteria::GetEventVPCount, &count);
  if (rc != QEL_OK) return rc;
  QEL_LOG_EVENT_TYPE type;
  rc = event->GetEventType(&type);
  if (rc != QEL_OK) return rc;
  if (type != QEL_TYPE_VERIFICATION_POINT) return QEL_ERR_CRITERIA_UNSET;
  short properties = 0;
  rc = event->GetEventSpecificPropertyCount(&properties);
  if (rc != QEL_OK) return rc;
  for (int p = 0; p < properties; ++p) {
    MatchText name;
    MatchText value;
    rc = event->GetEventSpecificPropertyAt(p, name.bytes, kMatchTextSize, value.bytes,
                                           kMatchTextSize);
    if (rc != QEL_OK) return rc;
    if (std::strcmp(name.Cut(), kVPTypeProperty) != 0) continue;
    // Decimal, as atol reads it, but clamped instead of undefined when the
    // digits exceed a long.
    const long vp_type = std::strtol(value.Cut(), nullptr, 10);
    if (vp_type == QEL_VP_TYPE_NONE) return QEL_OK;
    return CompareNumbers(vp_type, match, criteria, &Criteria::GetEventVPAt, count);
  }
  return QEL_OK;
}

// --- Event-specific pairs ------------------------------------------------------------

int CLogFile::LookForEventSpecific(CLogEvent* event, bool* match, Criteria* criteria) {
  short pairs = 0;
  int rc = OpenGroup(event, match, criteria, &Criteria::GetEventSpecificCount, &pairs);
  if (rc != QEL_OK) return rc;
  rc = MatchSpecificPairs(event, criteria, pairs, match);
  if (rc != QEL_OK || *match) return rc;
  // The pairs of the log's configuration event hold for every event that
  // names it.
  CLogEvent config;
  rc = GetConfigLogEvent(event, &config);
  if (rc != QEL_OK) return rc;
  return MatchSpecificPairs(&config, criteria, pairs, match);
}

// --- Protocol and user-defined lookups ---------------------------------------------------

#define FIXLOG_PROTOCOL_LOOKUP(Operation, Group, Name)                               \
  int CLogFile::Operation(CLogEvent* event, bool* match, Criteria* criteria) {       \
    return LookForCommand(event, match, criteria, &Criteria::GetEvent##Group##Count, \
                          &Criteria::Get##Group##CommandAt, Name);                   \
  }

FIXLOG_PROTOCOL_LOOKUP(LookForCommonProtocol, ProtocolCommon, "Common")
FIXLOG_PROTOCOL_LOOKUP(LookForASCIIProtocol, ProtocolASCII, "ASCII")
FIXLOG_PROTOCOL_LOOKUP(LookForXProtocol, ProtocolX, "X")
FIXLOG_PROTOCOL_LOOKUP(LookForSQLProtocol, ProtocolSQL, "SQL")
FIXLOG_PROTOCOL_LOOKUP(LookForHTTPProtocol, ProtocolHTTP, "HTTP")
FIXLOG_PROTOCOL_LOOKUP(LookForTUXEDOProtocol, ProtocolTUXEDO, "Tuxedo")
FIXLOG_PROTOCOL_LOOKUP(LookForSOCKProtocol, ProtocolSOCK, "Socket")
FIXLOG_PROTOCOL_LOOKUP(LookForIIOPProtocol, ProtocolIIOP, "IIOP")
FIXLOG_PROTOCOL_LOOKUP(LookForDCOMProtocol, ProtocolDCOM, "DCOM")
FIXLOG_PROTOCOL_LOOKUP(LookForEJBProtocol, ProtocolEJB, "EJB")
FIXLOG_PROTOCOL_LOOKUP(LookForUserDefined, UserDefined, nullptr)

#undef FIXLOG_PROTOCOL_LOOKUP

// --- Comparison and search -------------------------------------------------------------

namespace {

// The lookups in CompareCriteria's order, each with its group's count.
struct GroupLookup {
  CLogFile::Lookup lookup;
  long (Criteria::*count_of)(short*);
};
constexpr GroupLookup kGroupLookups[] = {
    {&CLogFile::LookForEventType, &Criteria::GetEventTypeCount},
    {&CLogFile::LookForEventCategory, &Criteria::GetEventCategoryCount},
    {&CLogFile::LookForEventVP, &Criteria::GetEventVPCount},
    {&CLogFile::LookForEventResult, &Criteria::GetEventResultCount},
    {&CLogFile::LookForEventFailure, &Criteria::GetEventFailureCount},
    {&CLogFile::LookForEventSpecific, &Criteria::GetEventSpecificCount},
    {&CLogFile::LookForCommonProtocol, &Criteria::GetEventProtocolCommonCount},
    {&CLogFile::LookForASCIIProtocol, &Criteria::GetEventProtocolASCIICount},
    {&CLogFile::LookForXProtocol, &Criteria::GetEventProtocolXCount},
    {&CLogFile::LookForSQLProtocol, &Criteria::GetEventProtocolSQLCount},
    {&CLogFile::LookForHTTPProtocol, &Criteria::GetEventProtocolHTTPCount},
    {&CLogFile::LookForTUXEDOProtocol, &Criteria::GetEventProtocolTUXEDOCount},
    {&CLogFile::LookForSOCKProtocol, &Criteria::GetEventProtocolSOCKCount},
    {&CLogFile::LookForIIOPProtocol, &Criteria::GetEventProtocolIIOPCount},
    {&CLogFile::LookForDCOMProtocol, &Criteria::GetEventProtocolDCOMCount},
    {&CLogFile::LookForEJBProtocol, &Criteria::GetEventProtocolEJBCount},
    {&CLogFile::LookForUserDefined, &Criteria::GetEventUserDefinedCount},
};

}  // namespace

int CLogFile::GroupsWithEntries(Criteria* criteria, Lookup* lookups) {
  // A lookup of an empty group answers QEL_ERR_CRITERIA_UNSET before anything else, so only
  // the others need to be asked.
  int n = 0;
  for (const GroupLookup& group : kGroupLookups) {
    short count = 0;
    if ((criteria->*group.count_of)(&count) == QEL_OK && count == 0) continue;
    lookups[n++] = group.lookup;
  }
  return n;
}

int CLogFile::CompareGroups(CLogEvent* event, Criteria* criteria, const Lookup* lookups, int count,
                            bool* anyGroupSet, bool* matchesAnyGroup, bool* matchesEveryGroup) {
  // The BLOB's name/value array belongs to this event from here on; it is
  // made when a lookup first needs it.
  Comparing comparing(&comparing_, &name_values_made_);
  bool any = false;
  bool every = true;
  bool none_set = true;
  for (int i = 0; i < count; ++i) {
    bool match = false;
    const int rc = (this->*lookups[i])(event, &match, criteria);
    if (rc == QEL_ERR_CRITERIA_UNSET) continue;
    if (rc != QEL_OK) return rc;
    any = any || match;
    every = every && match;
    none_set = false;
  }
  *anyGroupSet = !none_set;
  *matchesAnyGroup = any;
  *matchesEveryGroup = every;
  return QEL_OK;
}

int CLogFile::CompareCriteria(CLogEvent* event, Criteria* criteria, bool* anyGroupSet,
                              bool* matchesAnyGroup, bool* matchesEveryGroup) {
  if (event == nullptr || criteria == nullptr || anyGroupSet == nullptr ||
      matchesAnyGroup == nullptr || matchesEveryGroup == nullptr) {
    return QEL_ERR_NULL_ARGUMENT;
  }
  Lookup lookups[kCriteriaGroupCount];
  const int count = GroupsWithEntries(criteria, lookups);
  return CompareGroups(event, criteria, lookups, count, anyGroupSet, matchesAnyGroup,
                       matchesEveryGroup);
}

int CLogFile::FindNextEvent(CLogEvent* current, CLogEvent* found, Criteria* criteria) {
  if (current == nullptr || found == nullptr || criteria == nullptr) return QEL_ERR_NULL_ARGUMENT;
  // The criteria do not change during the search: the groups to ask are
  // found once.
  Lookup lookups[kCriteriaGroupCount];
  const int groups = GroupsWithEntries(criteria, lookups);
  // One scratch event serves as the cursor: each read replaces it by the
  // event after it. Reading advances by at least a fixed part per event, so
  // the search ends with the log.
  CLogEvent scratch;
  int rc = GetNextLogEvent(current, &scratch);
  for (; rc == QEL_OK; rc = GetNextLogEvent(&scratch, &scratch)) {
    QEL_LOG_EVENT_TYPE type;
    rc = scratch.GetEventType(&type);
    if (rc != QEL_OK) return rc;
    if (type == QEL_TYPE_CONFIGURATION) continue;
    bool any_set = false;
    bool any = false;
    bool every = false;
    rc = CompareGroups(&scratch, criteria, lookups, groups, &any_set, &any, &every);
    if (rc != QEL_OK) return rc;
    if (!any_set || every) return CopyLogEvent(&scratch, found);
  }
  return rc;
}

int CLogFile::SetFilter(Criteria* /*criteria*/) { return QEL_OK; }
