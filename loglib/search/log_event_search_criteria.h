// CLogEventSearchCriteria: what a search in a log looks for, as 17 criteria
// groups. Within a group the entries are alternatives; how groups combine is
// the matcher's business (CLogFile::CompareCriteria). This class only
// stores, hands back and clears entries.
//
//   #   group           entry
//   1   EventType       a QEL_LOG_EVENT_TYPE value
//   2   EventCategory   a QEL_LOG_EVENT_CATEGORY value
//   3   EventVP         a verification point type
//   4   EventResult     a QEL_LOG_EVENT_RESULT value
//   5   EventFailure    a QEL_LOG_EVENT_FAILURE_REASON value
//   6   EventSpecific   a property name and value
//   7   ProtocolCommon  a command name, and so on for ASCII, X, SQL, HTTP,
//   ... (8 to 16)       TUXEDO, SOCK, IIOP, DCOM, EJB
//   17  UserDefined     a user-defined command name
//
// Storage: per group an array of pointers (two for EventSpecific: names,
// then values, slot i of both belonging to pair i), each slot owning a
// separately allocated value cell or terminated text copy; then a 16-bit
// capacity and a 16-bit count per group. A group starts (and restarts after
// its Clear) with capacity 2 and grows by two slots whenever it is full;
// entries keep the order in which they were added, duplicates included.
// Slots at and past the count are null.
//
// Unset entries: a numeric entry holding 9999 (kCriteriaUnset) and a
// command entry without text. InitializeArrays makes every entry unset;
// getters answer QEL_ERR_CRITERIA_UNSET for them.
//
// Codes (long): 0; 38 memory is not available, or the group is full (it
// holds kCriteriaMaxEntries entries: counts and capacities are 16-bit);
// QEL_ERR_CRITERIA_UNSET the entry is unset; QEL_ERR_CRITERIA_INDEX the index is not below the
// group's count; 1 a null output pointer, or a text buffer that is null or of a length of 0 or less
// (nothing is written then).
#ifndef FIXLOG_LOGLIB_SEARCH_LOG_EVENT_SEARCH_CRITERIA_H_
#define FIXLOG_LOGLIB_SEARCH_LOG_EVENT_SEARCH_CRITERIA_H_

// The value that marks a numeric entry unset.
constexpr long kCriteriaUnset = 9999;
// The most entries a group holds: the last capacity reached by steps of two
// that a 16-bit signed count can describe.
constexpr short kCriteriaMaxEntries = 32766;
// Slots a group gains when it grows, and has when it is new or cleared.
constexpr short kCriteriaGrowth = 2;

class CLogEventSearchCriteria {
 public:
  CLogEventSearchCriteria();
  CLogEventSearchCriteria(const CLogEventSearchCriteria&) = delete;
  CLogEventSearchCriteria& operator=(const CLogEventSearchCriteria&) = delete;
  // Releases every value cell, text and array of all 17 groups.
  virtual ~CLogEventSearchCriteria();

  // --- Numeric groups -------------------------------------------------------
  // Add appends the value (38: no memory or the group is full; the group is
  // unchanged). Get...At writes the entry's value and answers QEL_ERR_CRITERIA_UNSET when it
  // is 9999. Clear empties the group (capacity 2 again).

  long AddEventType(long type);
  long GetEventTypeAt(int index, long* type);
  long GetEventTypeCount(short* count);
  long ClearEventTypeCriteria();

  long AddEventCategory(long category);
  long GetEventCategoryAt(int index, long* category);
  long GetEventCategoryCount(short* count);
  long ClearEventCategoryCriteria();

  long AddEventVP(long vpType);
  long GetEventVPAt(int index, long* vpType);
  long GetEventVPCount(short* count);
  long ClearEventVPCriteria();

  long AddEventResult(long result);
  long GetEventResultAt(int index, long* result);
  long GetEventResultCount(short* count);
  long ClearEventResultCriteria();

  long AddEventFailure(long failure);
  long GetEventFailureAt(int index, long* failure);
  long GetEventFailureCount(short* count);
  long ClearEventFailureCriteria();

  // --- Event-specific name/value pairs --------------------------------------
  // Add copies both texts (a null one is stored as the empty text). Get
  // copies min(text length + 1, length) bytes of each: a text of length - 1
  // characters or fewer arrives terminated, a longer one fills exactly
  // length bytes without a terminator.

  long AddEventSpecific(const char* name, const char* value);
  long GetEventSpecificAt(int index, char* name, char* value, int length);
  long GetEventSpecificCount(short* count);
  long ClearEventSpecificCriteria();

  // --- Command groups -------------------------------------------------------
  // Add copies the text; a null text adds an unset entry. Get...At answers
  // QEL_ERR_CRITERIA_UNSET for an unset entry without touching the buffer, else copies with
  // strncpy(buffer, text, length): a shorter text is padded with zero
  // bytes, one of length characters or more fills the buffer unterminated.

  long AddProtocolCommonCommand(const char* command);
  long GetProtocolCommonCommandAt(int index, char* command, short length);
  long GetEventProtocolCommonCount(short* count);
  long ClearEventProtocolCommonCriteria();

  long AddProtocolASCIICommand(const char* command);
  long GetProtocolASCIICommandAt(int index, char* command, short length);
  long GetEventProtocolASCIICount(short* count);
  long ClearEventProtocolASCIICriteria();

  long AddProtocolXCommand(const char* command);
  long GetProtocolXCommandAt(int index, char* command, short length);
  long GetEventProtocolXCount(short* count);
  long ClearEventProtocolXCriteria();

  long AddProtocolSQLCommand(const char* command);
  long GetProtocolSQLCommandAt(int index, char* command, short length);
  long GetEventProtocolSQLCount(short* count);
  long ClearEventProtocolSQLCriteria();

  long AddProtocolHTTPCommand(const char* command);
  long GetProtocolHTTPCommandAt(int index, char* command, short length);
  long GetEventProtocolHTTPCount(short* count);
  long ClearEventProtocolHTTPCriteria();

  long AddProtocolTUXEDOCommand(const char* command);
  long GetProtocolTUXEDOCommandAt(int index, char* command, short length);
  long GetEventProtocolTUXEDOCount(short* count);
  long ClearEventProtocolTUXEDOCriteria();

  long AddProtocolSOCKCommand(const char* command);
  long GetProtocolSOCKCommandAt(int index, char* command, short length);
  long GetEventProtocolSOCKCount(short* count);
  long ClearEventProtocolSOCKCriteria();

  long AddProtocolIIOPCommand(const char* command);
  long GetProtocolIIOPCommandAt(int index, char* command, short length);
  long GetEventProtocolIIOPCount(short* count);
  long ClearEventProtocolIIOPCriteria();

  long AddProtocolDCOMCommand(const char* command);
  long GetProtocolDCOMCommandAt(int index, char* command, short length);
  long GetEventProtocolDCOMCount(short* count);
  long ClearEventProtocolDCOMCriteria();

  long AddProtocolEJBCommand(const char* command);
  long GetProtocolEJBCommandAt(int index, char* command, short length);
  long GetEventProtocolEJBCount(short* count);
  long ClearEventProtocolEJBCriteria();

  long AddUserDefinedCommand(const char* command);
  long GetUserDefinedCommandAt(int index, char* command, short length);
  long GetEventUserDefinedCount(short* count);
  long ClearEventUserDefinedCriteria();

  // --- Whole object ---------------------------------------------------------

  // Clears every group but ProtocolCommon, whose entries stay and keep
  // taking part in comparisons (callers rely on it). Returns 0.
  long ClearAllCriteria();
  // Counts and capacities stay; every numeric entry becomes 9999, every
  // pair two empty texts, every command entry unset.
  void InitializeArrays();

  // --- Growth steps of the Add operations -----------------------------------
  // Each installs a new array of size + increment slots holding the first
  // size entries (the value cells and texts move over) and releases the
  // old array; the caller then raises the capacity. 38 when memory is not
  // available,
  // and, leaving everything as it was, when the array is not one of this
  // object's, size is outside the group's count .. capacity, increment is
  // not positive, or size + increment would exceed kCriteriaMaxEntries.
  long ResizeCriteriaArray(long*** array, short size, short increment);
  long ResizeCriteriaNameValueCharArray(short size, short increment);
  long ResizeCriteriaCharArray(char*** array, short size, short increment);

 private:
  enum Group : int {
    kEventType,
    kEventCategory,
    kEventVP,
    kEventResult,
    kEventFailure,
    kEventSpecific,
    kProtocolCommon,  // first command group
    kProtocolASCII,
    kProtocolX,
    kProtocolSQL,
    kProtocolHTTP,
    kProtocolTUXEDO,
    kProtocolSOCK,
    kProtocolIIOP,
    kProtocolDCOM,
    kProtocolEJB,
    kUserDefined,
    kGroupCount
  };
  static constexpr int kNumericGroups = kEventSpecific;
  static constexpr int kCommandGroups = kGroupCount - kProtocolCommon;

  // The Add operations' first step: 38 when the group is full; when every
  // slot is taken, the group's growth step by kCriteriaGrowth slots (its
  // code when it fails) and the capacity raised.
  long MakeRoom(Group group);
  long AddNumeric(Group group, long value);
  long GetNumericAt(Group group, int index, long* value) const;
  long AddCommand(Group group, const char* command);
  long GetCommandAt(Group group, int index, char* command, short length) const;
  long GetCount(Group group, short* count) const;
  // Releases the group's entries and array(s): no array, count and
  // capacity 0.
  void Release(Group group);
  // Releases the group's entries and array(s) and gives it a fresh array of
  // kCriteriaGrowth slots (capacity 0 and no array when that fails).
  long Clear(Group group);
  // The group whose array `array` addresses; -1 for none of this object's.
  int NumericGroupOf(long*** array) const;
  int CommandGroupOf(char*** array) const;
  // Whether a growth step from size by increment is allowed for group.
  bool MayGrow(int group, short size, short increment) const;

  // Members in the order of the groups: the eighteen arrays, the seventeen
  // capacities, the seventeen counts.
  long** numeric_[kNumericGroups] = {};
  char** specific_names_ = nullptr;
  char** specific_values_ = nullptr;
  char** commands_[kCommandGroups] = {};
  short capacity_[kGroupCount] = {};
  short count_[kGroupCount] = {};
};

#endif  // FIXLOG_LOGLIB_SEARCH_LOG_EVENT_SEARCH_CRITERIA_H_
