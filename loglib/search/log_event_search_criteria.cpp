/*
 * Stores the entries of a set of search criteria in growable arrays that the object owns, one
 * count and one capacity per group. A group holds numbers, name/value text pairs or command texts,
 * and its index decides which array serves it. An add makes room first, growing the slot array if
 * it is full, then stores its own copy of the value and raises the count. Reads check the index
 * against that count, so slots between count and capacity are never handed out. Clearing frees a
 * group's entries and starts it again with a small empty array.
 */
#include "loglib/search/log_event_search_criteria.h"

#include <cstring>
#include <new>

#include "loglib/util/result_codes.h"

namespace {

// A terminated copy of text (the empty text for null); null when memory is
// not available.
char* CopyText(const char* text) {
  // Counting null as length zero still allocates one byte, so a successful result can be freed
  // with delete[] and has a first character to overwrite, which InitializeArrays relies on.
  const std::size_t n = text == nullptr ? 0 : std::strlen(text);
  char* copy = new (std::nothrow) char[n + 1];
  if (copy == nullptr) return nullptr;
  if (n > 0) std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// An array of `slots` null pointers; null when memory is not available.
template <typename T>
T** NewSlots(int slots) {
  // The trailing parentheses set the slots to null; without them the new array would hold
  // indeterminate pointers.
  return new (std::nothrow) T*[static_cast<std::size_t>(slots)]();
}

// An array of size + increment slots: the first size from `old`, the rest
// null; null when memory is not available.
template <typename T>
T** GrownSlots(T* const* old, int size, int increment) {
  T** grown = new (std::nothrow) T*[static_cast<std::size_t>(size + increment)];
  if (grown == nullptr) return nullptr;
  // Only the pointers are copied, so old and new arrays refer to the same entries for a moment and
  // the caller must free just the old slot array. The size test also covers a group whose array is
  // null with capacity zero.
  if (size > 0) std::memcpy(grown, old, sizeof(T*) * static_cast<std::size_t>(size));
  for (int i = size; i < size + increment; ++i) grown[i] = nullptr;
  return grown;
}

// Replaces *array by a grown copy (GrownSlots), releasing the old array; 38
// and *array unchanged when memory is not available.
template <typename T>
long ReplaceByGrown(T*** array, int size, int increment) {
  T** grown = GrownSlots(*array, size, increment);
  if (grown == nullptr) return QEL_ERR_NO_MEMORY;
  T** old = *array;
  *array = grown;
  // Frees the slots but not the entries, which now belong to the grown array.
  delete[] old;
  return QEL_OK;
}

// min(strlen(text) + 1, length) bytes of text into buffer.
void CopyBounded(char* buffer, const char* text, int length) {
  // The terminator counts as a byte to copy: for "abc" whole is 4, so a length of 10 copies four
  // bytes and leaves the rest of the buffer untouched, while a length of 3 copies just the three
  // letters.
  const std::size_t whole = std::strlen(text) + 1;
  const std::size_t n =
      whole < static_cast<std::size_t>(length) ? whole : static_cast<std::size_t>(length);
  std::memcpy(buffer, text, n);
}

}  // namespace

CLogEventSearchCriteria::CLogEventSearchCriteria() {
  // Clear releases before it allocates, so the counts must already be zero and the arrays null
  // when this body runs.
  for (int group = 0; group < kGroupCount; ++group) Clear(static_cast<Group>(group));
}

CLogEventSearchCriteria::~CLogEventSearchCriteria() {
  for (int group = 0; group < kGroupCount; ++group) Release(static_cast<Group>(group));
}

// --- Generic steps -------------------------------------------------------------

void CLogEventSearchCriteria::Release(Group group) {
  // Frees the group's entries, then its slot array, and resets pointer, count and capacity
  // together. Because nothing stale remains, a second call on the same group does nothing.
  const int count = count_[group];
  if (group < kNumericGroups) {
    long**& array = numeric_[group];
    for (int i = 0; i < count && array != nullptr; ++i) delete array[i];
    delete[] array;
    array = nullptr;
  } else if (group == kEventSpecific) {
    for (int i = 0; i < count && specific_names_ != nullptr; ++i) {
      delete[] specific_names_[i];
      delete[] specific_values_[i];
    }
    delete[] specific_names_;
    delete[] specific_values_;
    specific_names_ = nullptr;
    specific_values_ = nullptr;
  } else {
    char**& array = commands_[group - kProtocolCommon];
    for (int i = 0; i < count && array != nullptr; ++i) delete[] array[i];
    delete[] array;
    array = nullptr;
  }
  count_[group] = 0;
  capacity_[group] = 0;
}

// Reports success even if the new array can't be allocated. The capacity is then 0, so the next
// add finds the group full and tries the allocation again through MakeRoom.
long CLogEventSearchCriteria::Clear(Group group) {
  Release(group);
  if (group < kNumericGroups) {
    long**& array = numeric_[group];
    array = NewSlots<long>(kCriteriaGrowth);
    capacity_[group] = array == nullptr ? 0 : kCriteriaGrowth;
  } else if (group == kEventSpecific) {
    specific_names_ = NewSlots<char>(kCriteriaGrowth);
    specific_values_ = NewSlots<char>(kCriteriaGrowth);
    // Names and values share one count and one capacity, so the two arrays exist together or not
    // at all.
    if (specific_names_ == nullptr || specific_values_ == nullptr) {
      delete[] specific_names_;
      delete[] specific_values_;
      specific_names_ = nullptr;
      specific_values_ = nullptr;
    }
    capacity_[group] = specific_names_ == nullptr ? 0 : kCriteriaGrowth;
  } else {
    char**& array = commands_[group - kProtocolCommon];
    array = NewSlots<char>(kCriteriaGrowth);
    capacity_[group] = array == nullptr ? 0 : kCriteriaGrowth;
  }
  return QEL_OK;
}

long CLogEventSearchCriteria::GetCount(Group group, short* count) const {
  if (count == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *count = count_[group];
  return QEL_OK;
}

// The group test comes first because the lookups below return -1 for an unknown array, which must
// not index count_. A size below the count would drop entries from the copy, and one above the
// capacity would read past the old array.
bool CLogEventSearchCriteria::MayGrow(int group, short size, short increment) const {
  return group >= 0 && increment > 0 && size >= count_[group] && size <= capacity_[group] &&
         static_cast<int>(size) + increment <= kCriteriaMaxEntries;
}

int CLogEventSearchCriteria::NumericGroupOf(long*** array) const {
  for (int group = 0; group < kNumericGroups; ++group) {
    // The group is recognised by the address of its member, not by what the array contains, so a
    // pointer to a copy of the array pointer is not found and the resize is refused.
    if (array == &numeric_[group]) return group;
  }
  return -1;
}

int CLogEventSearchCriteria::CommandGroupOf(char*** array) const {
  for (int c = 0; c < kCommandGroups; ++c) {
    if (array == &commands_[c]) return kProtocolCommon + c;
  }
  return -1;
}

long CLogEventSearchCriteria::ResizeCriteriaArray(long*** array, short size, short increment) {
  if (!MayGrow(NumericGroupOf(array), size, increment)) return QEL_ERR_NO_MEMORY;
  // The value cells move to the new array as they are: the same values,
  // without an allocation per entry at every growth (growing by two slots
  // at a time would otherwise cost a quadratic number of them).
  return ReplaceByGrown(array, size, increment);
}

long CLogEventSearchCriteria::ResizeCriteriaNameValueCharArray(short size, short increment) {
  if (!MayGrow(kEventSpecific, size, increment)) return QEL_ERR_NO_MEMORY;
  char** names = GrownSlots(specific_names_, size, increment);
  char** values = GrownSlots(specific_values_, size, increment);
  // Both grown arrays must exist before either member changes. If one allocation fails, the other
  // is freed and the old pair stays in use.
  if (names == nullptr || values == nullptr) {
    delete[] names;
    delete[] values;
    return QEL_ERR_NO_MEMORY;
  }
  delete[] specific_names_;
  delete[] specific_values_;
  specific_names_ = names;
  specific_values_ = values;
  return QEL_OK;
}

long CLogEventSearchCriteria::ResizeCriteriaCharArray(char*** array, short size, short increment) {
  if (!MayGrow(CommandGroupOf(array), size, increment)) return QEL_ERR_NO_MEMORY;
  return ReplaceByGrown(array, size, increment);
}

long CLogEventSearchCriteria::MakeRoom(Group group) {
  // A reference, so the addition at the end updates the group's stored capacity. The resize
  // methods leave that to this method, and it happens only after they succeed. With growth by two,
  // a group with count 2 and capacity 2 gets four slots and capacity 4; its third and fourth adds
  // return early.
  short& capacity = capacity_[group];
  if (count_[group] >= kCriteriaMaxEntries) return QEL_ERR_NO_MEMORY;
  if (count_[group] < capacity) return QEL_OK;
  long rc;
  if (group < kNumericGroups) {
    rc = ResizeCriteriaArray(&numeric_[group], capacity, kCriteriaGrowth);
  } else if (group == kEventSpecific) {
    rc = ResizeCriteriaNameValueCharArray(capacity, kCriteriaGrowth);
  } else {
    rc = ResizeCriteriaCharArray(&commands_[group - kProtocolCommon], capacity, kCriteriaGrowth);
  }
  if (rc != QEL_OK) return rc;
  capacity = static_cast<short>(capacity + kCriteriaGrowth);
  return QEL_OK;
}

long CLogEventSearchCriteria::AddNumeric(Group group, long value) {
  const long rc = MakeRoom(group);
  if (rc != QEL_OK) return rc;
  long* cell = new (std::nothrow) long(value);
  if (cell == nullptr) return QEL_ERR_NO_MEMORY;
  // The count rises only when a valid cell is stored, so entries below it can be read without a
  // null check. A failed allocation above may leave the array larger but adds no entry.
  numeric_[group][count_[group]++] = cell;
  return QEL_OK;
}

long CLogEventSearchCriteria::GetNumericAt(Group group, int index, long* value) const {
  if (index < 0 || index >= count_[group]) return QEL_ERR_CRITERIA_INDEX;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *value = *numeric_[group][index];
  // The value is written even when the result says unset. A number equal to kCriteriaUnset that
  // was added on purpose also reads back as unset.
  return *value == kCriteriaUnset ? QEL_ERR_CRITERIA_UNSET : QEL_OK;
}

long CLogEventSearchCriteria::AddCommand(Group group, const char* command) {
  const long rc = MakeRoom(group);
  if (rc != QEL_OK) return rc;
  // CopyText would turn null into an empty text, so null is kept apart here: it takes a slot and
  // counts as an entry, but GetCommandAt reports it as unset.
  char* text = nullptr;  // a null command: an entry without text (unset)
  if (command != nullptr) {
    text = CopyText(command);
    if (text == nullptr) return QEL_ERR_NO_MEMORY;
  }
  commands_[group - kProtocolCommon][count_[group]++] = text;
  return QEL_OK;
}

long CLogEventSearchCriteria::GetCommandAt(Group group, int index, char* command,
                                           short length) const {
  if (index < 0 || index >= count_[group]) return QEL_ERR_CRITERIA_INDEX;
  if (command == nullptr || length <= 0) return QEL_ERR_NULL_ARGUMENT;
  const char* text = commands_[group - kProtocolCommon][index];
  if (text == nullptr) return QEL_ERR_CRITERIA_UNSET;
  // Fills the rest of the buffer with zeros when the text is shorter, so the buffer must really
  // have length bytes.
  std::strncpy(command, text, static_cast<std::size_t>(length));
  return QEL_OK;
}

// --- Event-specific pairs --------------------------------------------------------

long CLogEventSearchCriteria::AddEventSpecific(const char* name, const char* value) {
  const long rc = MakeRoom(kEventSpecific);
  if (rc != QEL_OK) return rc;
  short& count = count_[kEventSpecific];
  // Unlike a command, a null name or value is stored as an empty text, so each counted pair has
  // two texts that the getter can copy without a null check.
  char* name_copy = CopyText(name);
  char* value_copy = CopyText(value);
  if (name_copy == nullptr || value_copy == nullptr) {
    delete[] name_copy;
    delete[] value_copy;
    return QEL_ERR_NO_MEMORY;
  }
  specific_names_[count] = name_copy;
  specific_values_[count] = value_copy;
  ++count;
  return QEL_OK;
}

long CLogEventSearchCriteria::GetEventSpecificAt(int index, char* name, char* value, int length) {
  if (index < 0 || index >= count_[kEventSpecific]) return QEL_ERR_CRITERIA_INDEX;
  if (name == nullptr || value == nullptr || length <= 0) return QEL_ERR_NULL_ARGUMENT;
  CopyBounded(name, specific_names_[index], length);
  CopyBounded(value, specific_values_[index], length);
  return QEL_OK;
}

long CLogEventSearchCriteria::GetEventSpecificCount(short* count) {
  return GetCount(kEventSpecific, count);
}

long CLogEventSearchCriteria::ClearEventSpecificCriteria() { return Clear(kEventSpecific); }

// --- Whole object ------------------------------------------------------------------

long CLogEventSearchCriteria::ClearAllCriteria() {
  for (int group = 0; group < kGroupCount; ++group) {
    // The protocol-common group keeps its entries here; ClearEventProtocolCommonCriteria empties
    // it.
    if (group != kProtocolCommon) Clear(static_cast<Group>(group));
  }
  return QEL_OK;
}

// Blanks the entries but keeps counts and capacities. Afterwards numbers and commands read back as
// unset, while pairs still read successfully, as two empty texts.
void CLogEventSearchCriteria::InitializeArrays() {
  for (int group = 0; group < kNumericGroups; ++group) {
    for (int i = 0; i < count_[group]; ++i) *numeric_[group][i] = kCriteriaUnset;
  }
  for (int i = 0; i < count_[kEventSpecific]; ++i) {
    specific_names_[i][0] = '\0';
    specific_values_[i][0] = '\0';
  }
  for (int c = 0; c < kCommandGroups; ++c) {
    for (int i = 0; i < count_[kProtocolCommon + c]; ++i) {
      delete[] commands_[c][i];
      // The slot stays counted, so it must become null, or Release would free the same text twice.
      commands_[c][i] = nullptr;
    }
  }
}

// --- The groups' own operations ------------------------------------------------------

#define FIXLOG_NUMERIC_GROUP(Name, Group)                                                         \
  long CLogEventSearchCriteria::Add##Name(long value) { return AddNumeric(Group, value); }        \
  long CLogEventSearchCriteria::Get##Name##At(int index, long* value) {                           \
    return GetNumericAt(Group, index, value);                                                     \
  }                                                                                               \
  long CLogEventSearchCriteria::Get##Name##Count(short* count) { return GetCount(Group, count); } \
  long CLogEventSearchCriteria::Clear##Name##Criteria() { return Clear(Group); }

// Each line defines four methods bound to one group: EventType gives AddEventType, GetEventTypeAt,
// GetEventTypeCount and ClearEventTypeCriteria. The group must lie below kNumericGroups, since
// AddNumeric and GetNumericAt index numeric_ with it directly.
FIXLOG_NUMERIC_GROUP(EventType, kEventType)
FIXLOG_NUMERIC_GROUP(EventCategory, kEventCategory)
FIXLOG_NUMERIC_GROUP(EventVP, kEventVP)
FIXLOG_NUMERIC_GROUP(EventResult, kEventResult)
FIXLOG_NUMERIC_GROUP(EventFailure, kEventFailure)

#undef FIXLOG_NUMERIC_GROUP

// Add<Name>Command, Get<Name>CommandAt, GetEvent<Name>Count, ClearEvent<Name>Criteria.
#define FIXLOG_COMMAND_GROUP(Name, Group)                                                      \
  long CLogEventSearchCriteria::Add##Name##Command(const char* command) {                      \
    return AddCommand(Group, command);                                                         \
  }                                                                                            \
  long CLogEventSearchCriteria::Get##Name##CommandAt(int index, char* command, short length) { \
    return GetCommandAt(Group, index, command, length);                                        \
  }                                                                                            \
  long CLogEventSearchCriteria::GetEvent##Name##Count(short* count) {                          \
    return GetCount(Group, count);                                                             \
  }                                                                                            \
  long CLogEventSearchCriteria::ClearEvent##Name##Criteria() { return Clear(Group); }

FIXLOG_COMMAND_GROUP(ProtocolCommon, kProtocolCommon)
FIXLOG_COMMAND_GROUP(ProtocolASCII, kProtocolASCII)
FIXLOG_COMMAND_GROUP(ProtocolX, kProtocolX)
FIXLOG_COMMAND_GROUP(ProtocolSQL, kProtocolSQL)
FIXLOG_COMMAND_GROUP(ProtocolHTTP, kProtocolHTTP)
FIXLOG_COMMAND_GROUP(ProtocolTUXEDO, kProtocolTUXEDO)
FIXLOG_COMMAND_GROUP(ProtocolSOCK, kProtocolSOCK)
FIXLOG_COMMAND_GROUP(ProtocolIIOP, kProtocolIIOP)
FIXLOG_COMMAND_GROUP(ProtocolDCOM, kProtocolDCOM)
FIXLOG_COMMAND_GROUP(ProtocolEJB, kProtocolEJB)
FIXLOG_COMMAND_GROUP(UserDefined, kUserDefined)

#undef FIXLOG_COMMAND_GROUP
