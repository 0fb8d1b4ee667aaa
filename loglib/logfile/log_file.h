// CLogFile: one log file, opened for reading or writing.
//
// File layout:
//
//   log start record   one event record of type 2, written when the log is
//                      created; its link fields are 0
//   event records      back to back; a record's EventSize is the distance to
//                      the next one
//   terminator byte    0xFF, appended by the writer when the file is closed
//
// Offsets stored inside a log (ConfigEventPosition, the offsets given to
// ChangePositionFromBeginPos) count from the log's own start record; the tree
// links are distances between records. A log therefore keeps its meaning when
// it is copied unchanged into a larger file: an agent log is a series of user
// logs copied back to back without their terminator bytes, and the user log at
// byte S is read by opening the agent log in mode 2 with S as the logical start
// offset. In the mapped modes (1 and 2) the sequence of events ends at another
// log start record or at an event of type 0.
//
// Modes (QEL_LOG_FILE_MODE):
//   0  CArchiveFileReadStream        reading
//   1  CArchiveFileReadMemoryMap(1)  reading; records may be converted in the
//                                    private mapping (ByteSwapEvent)
//   2  CArchiveFileReadMemoryMap(2)  reading; accepts a logical start offset
//   3  CArchiveFileWrite + stacks    writing
// Reading operations answer QEL_ERR_NOT_OPEN when the log file is not open and
// QEL_ERR_NOT_SUPPORTED in mode 3. Reading has no cursor of its own: the next event is found from
// the current event's record begin location and size, and every operation moves the one archive
// position.
//
// Byte order: the records of a log are decoded in the order of its log start
// record (loglib/event/log_byte_order.h): big-endian as written, or
// little-endian after the merge converted them on a big-endian host. The
// order is found when the log file is opened for reading (from the record at
// the logical start) and again whenever a logical start offset is set, so
// each user log of an agent log is read in its own order; it is held by the
// archive, from which every record read takes it. GetVTDataOffset scans the
// user log at its offset in that log's own order. A start record that lays
// out in neither order leaves the log without an order: its records are
// refused with QEL_ERR_DAMAGED_RECORD. Writing stays big-endian.
//
// Every operation returns 0 or a result code (loglib/util/result_codes.h);
// values go back through the pointer arguments. A null event argument gives
// 1. Damaged records are refused by the record reader with QEL_ERR_DAMAGED_RECORD and
// accesses outside the file by the archive with QEL_ERR_OUTSIDE_FILE; both are passed on.
#ifndef FIXLOG_LOGLIB_LOGFILE_LOG_FILE_H_
#define FIXLOG_LOGLIB_LOGFILE_LOG_FILE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loglib/archive/archive_file.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_tree_stacks.h"
#include "loglib/util/coding.h"

class CBlobConvert;
class CLogEvent;
class CLogEventStorageWrite;
class CLogEventSearchCriteria;

// Longest event identifier GetLogEventByID examines.
constexpr int kLogEventIdMaxLength = 1024;

class CLogFile {
 public:
  CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;
  // Finishes a log still open for writing, destroys the archive (the writer
  // then appends the terminator byte), releases the stacks and the path.
  virtual ~CLogFile();

  // The user data offset of the agent log entry the multi-file log selected
  // last. The multi-file log stores it directly; no operation of this class
  // reads it.
  long vt_data_offset;

  // --- Open and close --------------------------------------------------------

  // Stores mode (kept even if a later step fails), creates the archive for it
  // and opens it; in mode 3 also the two stacks (entry -1 at index 0) and the
  // log start record. An archive left by a failed Open is reused when it is of
  // the class mode needs, and replaced otherwise. Codes: QEL_ERR_ALREADY_OPEN when the log file
  // is already open (nothing changes); QEL_ERR_NOT_SUPPORTED for a mode outside 0..3 with no
  // archive; the archive's open codes (QEL_ERR_NO_SUCH_FILE, QEL_ERR_PERMISSION,
  // QEL_ERR_OPEN_FAILED); the start record's write code (the archive is closed again).
  int Open(const char* path, QEL_LOG_FILE_MODE mode);
  // In the reading modes the record byte order is found from the record at
  // the logical start; a record there that lays out in neither order does
  // not fail Open, its records are refused when read (QEL_ERR_DAMAGED_RECORD).
  //
  // Mode 2 only (else QEL_ERR_NOT_SUPPORTED, nothing stored): Open, then SetFileStartOffset
  // (startOffset); a start offset outside the file closes the log file again
  // and returns QEL_ERR_PAST_END.
  int Open(const char* path, QEL_LOG_FILE_MODE mode, long startOffset);
  // QEL_ERR_NOT_OPEN when not open. In mode 3 the open levels are closed first (unless a
  // finish event did) and the terminator byte goes right after the last
  // record written whole. On the archive's failure its code is returned and
  // the archive object stays in place; otherwise it is destroyed, and a
  // failure to close the levels is returned (the file is closed anyway).
  int Close();

  // --- Sequential reading ----------------------------------------------------

  // The first event after the log start record. Resets the start-seen flag,
  // the start location and the call depth. QEL_ERR_NO_MORE_EVENTS for a log holding nothing but
  // its start record (or nothing at all), QEL_ERR_NOT_LOG_START when the first record is not of
  // type 2.
  int GetFirstLogEvent(CLogEvent* event);
  // The event after current (current and next may be the same object): the
  // record at current's begin location + its EventSize. QEL_ERR_NO_MORE_EVENTS at the end of the
  // file, and in modes 1 and 2 at another log start record (in either byte
  // order) or an event of type 0; QEL_ERR_DAMAGED_RECORD for a current size below a fixed part
  // (it could not advance), or a next record that does not fit the log's
  // byte order.
  int GetNextLogEvent(CLogEvent* current, CLogEvent* next);
  // The event named by a unique identifier "<name>-<offset>" (GetUniqueID).
  // The offset is the last piece between '-' characters (empty pieces
  // skipped), counted from the physical start of the file, so it names the
  // same record at any logical start offset; it is decoded in the byte order
  // of the log in effect (the one at the logical start). The reading
  // position is restored afterwards. 1 for an identifier that is null, longer than
  // kLogEventIdMaxLength, without a name and an offset piece, or whose offset
  // is not a decimal number below 2^31; QEL_ERR_PAST_END beyond the end of a mapping.
  int GetLogEventByID(const char* id, CLogEvent* event);
  // The log start record, whatever its type.
  int GetStartEvent(CLogEvent* event);
  // The configuration event of event; QEL_ERR_NO_CONFIG_POSITION when event carries no position,
  // QEL_ERR_DAMAGED_RECORD for a negative one. The reading position is left after the
  // configuration event.
  int GetConfigLogEvent(CLogEvent* event, CLogEvent* config);
  // Reads source's record again into copy.
  int CopyLogEvent(CLogEvent* source, CLogEvent* copy);
  // User data offset of the user log starting at offset: the BLOB of the
  // first event of type 12 or 14 at or after it, through the BLOB converter
  // (0 without a converter, or when the BLOB is not a whole user record).
  // The record at offset, when it is a log start record, starts the scan, so
  // in the mapped modes the scan ends with QEL_ERR_NO_MORE_EVENTS at the next user's start
  // record; the reading sequence's start state is not touched. The scan reads
  // in the order of the record at offset (that user log's own), and the log
  // file's order is kept for its other reads. QEL_ERR_OUTSIDE_FILE for a
  // negative offset. The reading position is not restored.
  int GetVTDataOffset(long offset, long* userDataOffset);

  // --- Event tree navigation (log_file_navigate.cpp) ---------------------------
  //
  // The tree lives in three link fields of every record, each the distance
  // in bytes from the record's first byte to the other record's, 0 meaning
  // none: ParentOffset (backward, to the begin record of the enclosing
  // level), PrevSiblingOffset (backward, to the previous record of the same
  // level) and LastChildOffset (forward, to the last record of the level the
  // record opens). The first child is the record right after a begin
  // record; the next sibling is the record right after a record's subtree.
  // A link is read and followed by moves relative to the archive's current
  // position (the event's record begin location, then the link), so the
  // same code serves a stream, a mapping and any logical start offset.
  //
  // The event found is read into the second argument (which may be the
  // argument event itself) with this log file and the computer number. No
  // operation restores the reading position. A null argument gives
  // QEL_ERR_NULL_ARGUMENT.
  //
  // A link the writer cannot have produced is refused, never followed:
  //   QEL_ERR_DAMAGED_RECORD  a parent or previous-sibling link that does not point backward
  //        past the linked record's end, a last-child link that does not
  //        point forward past the event's own record, a link naming no
  //        record (the terminator byte, bytes the record reader refuses), or
  //        a record found that does not link back as the writer links: a
  //        last child whose parent is not the event, a previous sibling of
  //        another parent, a parent whose last child lies before the event;
  //   QEL_ERR_OUTSIDE_FILE  a link leaving the log: before its logical start, or at or past
  //        the end of the file.
  // Every link followed therefore moves strictly backward or strictly
  // forward, and the descent of GetNextSiblingLogEvent ends on any input.

  // The first event of type 5 or 14 from the start of the log; QEL_ERR_NO_MORE_EVENTS when
  // there is none. QEL_ERR_NOT_OPEN when not open; the mode is GetFirstLogEvent's test.
  int GetFirstRootLogEvent(CLogEvent* root);
  // QEL_ERR_NO_PARENT when the event has no parent (ParentOffset 0).
  int GetParentLogEvent(CLogEvent* event, CLogEvent* parent);
  // QEL_ERR_NO_LAST_CHILD when the event opens no level (LastChildOffset 0).
  int GetLastChildLogEvent(CLogEvent* event, CLogEvent* child);
  // The record after event, when event has a last child; else QEL_ERR_NO_FIRST_CHILD.
  int GetFirstChildLogEvent(CLogEvent* event, CLogEvent* child);
  // QEL_ERR_NO_PREV_SIBLING when the event is the first of its level (PrevSiblingOffset 0).
  int GetPrevSiblingLogEvent(CLogEvent* event, CLogEvent* sibling);
  // The record after event's subtree: QEL_ERR_NO_NEXT_SIBLING for an end or finish record (types
  // 4, 6, 8, 9, 13, 15, 32, 51) and inside a call level (parent of type 10 or
  // 11); QEL_ERR_NO_PARENT for an event without parent; the codes of GetNextLogEvent
  // (QEL_ERR_NO_MORE_EVENTS after the last record). The subtree's last record is found by following
  // last-child links down; a failure on the way down gives QEL_ERR_SHORT_TRANSFER.
  int GetNextSiblingLogEvent(CLogEvent* event, CLogEvent* sibling);
  // LastChildOffset is not 0. Tests only that the log file is open (any mode).
  int GetHasChildren(CLogEvent* event, bool* hasChildren);
  // ParentOffset is 0; false with 0 in mode 3.
  int GetIsRootEvent(CLogEvent* event, bool* isRoot);

  // --- Criteria matching (log_file_match.cpp) --------------------------------
  //
  // Each of the 17 criteria groups is asked by its lookup whether the event
  // matches one of its entries. A lookup answers QEL_ERR_CRITERIA_UNSET when the group takes no
  // part for this event (no entries, an event it does not apply to, or an
  // unset entry met before a match), 0 with *match when it compared, or a
  // failure. A lookup past its count sets *match to false first. A null
  // argument gives QEL_ERR_NULL_ARGUMENT.
  //
  // Texts are compared as read into buffers of 256 bytes: property names and
  // values of the event and the criteria texts alike are cut to their first
  // 255 characters, and compared exactly up to there.
  //
  // Command events (types 40 and 49) are compared through the converter's
  // name/value array of their BLOB: entry 0 the command name, entry 2 the
  // protocol name. The BLOB is converted (with the log file's path as
  // perfdata path) only when a protocol or user-defined group with entries
  // reaches a command event with a BLOB, at most once per CompareCriteria;
  // without a path or a converter both entries count as absent. The
  // converter's runtime error for a BLOB of a reserved code reaches the
  // caller unchanged.

  // Asks the groups in order (EventType, EventCategory, EventVP,
  // EventResult, EventFailure, EventSpecific, the ten protocol groups from
  // ProtocolCommon to ProtocolEJB, UserDefined). The flags, written only on
  // 0: some group took part; the event matched some group taking part; it
  // matched every group taking part (true when none did).
  int CompareCriteria(CLogEvent* event, CLogEventSearchCriteria* criteria, bool* anyGroupSet,
                      bool* matchesAnyGroup, bool* matchesEveryGroup);
  // The first event after current that matches every group taking part (or
  // for which no group takes part), read into found; configuration events
  // (type 1) are passed over uncompared. QEL_ERR_NO_MORE_EVENTS when the log ends first;
  // current is not changed.
  int FindNextEvent(CLogEvent* current, CLogEvent* found, CLogEventSearchCriteria* criteria);

  // Numeric groups: the entry equals the event's value.
  int LookForEventType(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForEventCategory(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  // Events of type 20 only (else QEL_ERR_CRITERIA_UNSET): the entry equals the decimal value
  // of the property "_QEL37"; no match without it or for -1.
  int LookForEventVP(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForEventResult(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForEventFailure(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  // A pair equal in name and value to one of the event's properties, or, if
  // none is, to one of its configuration event's (so QEL_ERR_NO_CONFIG_POSITION for an event that
  // names none).
  int LookForEventSpecific(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  // Protocol groups: a command event whose protocol name, when present, is
  // the group's ("Common", "ASCII", "X", "SQL", "HTTP", "Tuxedo", "Socket",
  // "IIOP", "DCOM", "EJB") and whose command name is one of the entries.
  int LookForCommonProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForASCIIProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForXProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForSQLProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForHTTPProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForTUXEDOProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForSOCKProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForIIOPProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForDCOMProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  int LookForEJBProtocol(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  // A command event whose command name is one of the entries, whatever its
  // protocol.
  int LookForUserDefined(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria);
  // Returns 0 and changes nothing: filters belong to the multi-file log.
  int SetFilter(CLogEventSearchCriteria* criteria);

  // The form of the lookups above.
  using Lookup = int (CLogFile::*)(CLogEvent*, bool*, CLogEventSearchCriteria*);

  // --- Record byte-order conversion ------------------------------------------

  // Converts the record at the archive's current position (first: the log
  // start record at the log's first byte) to the other byte order in the
  // private mapping: every short and long of the fixed part, header and
  // result, the property count and sizes, and the BLOB size; texts and BLOB
  // contents stay. The file on disk never changes. The position ends on the
  // BLOB's first byte. Mode 1 only (else QEL_ERR_NOT_SUPPORTED); QEL_ERR_NOT_OPEN when not open;
  // the archive's move codes (QEL_ERR_PAST_END). The whole record is laid out first: its lengths
  // are read in the log's record byte order (the order it was read in), or, when the record does
  // not lay out so, in the other order (a record converted already, which therefore converts back).
  // So a walk that reads each record and then converts it works on a log of either order: the log's
  // order stays that of its start record, which the merge converts last, and every record is read
  // before it is converted. A record that lays out in neither order (EventSize, a length or a count
  // running past EventSize or the mapping) is refused with QEL_ERR_DAMAGED_RECORD and left
  // unchanged, the position on its first byte.
  int ByteSwapEvent(bool first);

  // --- Writing ---------------------------------------------------------------

  // Writing works in mode 3 (log_file_write.cpp). Each record gets its
  // RecordIndex (0, 1, 2, ... in write order; the log start record is not
  // counted), the log's configuration event position where it carries none
  // of its own, and its tree links. Every write ends with the archive at the
  // end of the data; patches of earlier records move it back and return.

  // Writes the log start record (type 2, link fields 0) at the archive's
  // position; the end-of-data offset becomes the archive's offset.
  int SetStartEvent();
  // Appends one record for event at the end of the data and builds its part
  // of the tree. QEL_ERR_NOT_OPEN not open; after a finish event (type 32) 0 without
  // writing; QEL_ERR_NOT_SUPPORTED in modes 0 and 2 (and from the archive in mode 1);
  // QEL_ERR_NOT_SUPPORTED when the record would have to be pushed onto a full stack
  // (kLogFileStackSize entries): nothing is written then, and the log stays valid. Otherwise the
  // code of the record writer or of the tree step; after such a failure the record count has
  // advanced and the end-of-data offset has not, so the next record is written in the failed
  // record's place.
  int WriteLogEvent(CLogEvent* event);
  // The tree step for the record just written at recordOffset, the archive
  // being at its end: its parent and previous-sibling links, and by its
  // type's role the closing of a level (last-child link, result and failure
  // reason of the begin record), a push, the call depth, or the finish. The
  // record and every earlier record it patches are checked against their
  // own EventSize and the end of the data first (QEL_ERR_DAMAGED_RECORD when a patch would not
  // land inside its record). On any failure the archive goes back to the end
  // of the record before the code is returned. QEL_ERR_NOT_SUPPORTED outside mode 3.
  int WriteHierarchicalInformation(CLogEvent* event, long recordOffset);
  // Closes the open levels: every one (keepOutermost false) or all but the
  // outermost (true); each gets the most recent record of its level as last
  // child, and the result and failure reason of the last record written.
  // Leaves the archive at the end of the data, also on failure (QEL_ERR_DAMAGED_RECORD for an
  // inconsistent record, or the archive's code). QEL_ERR_NOT_SUPPORTED outside mode 3.
  int FinishWritingHierarchicalInformation(bool keepOutermost);
  // The call depth is above 0 (calls of type 10 and 11 not yet returned by 30).
  bool IsInCallState();
  // offset >= 0 becomes the log's configuration event position; a negative
  // offset is ignored. Returns 0.
  int SetDefaultConfigEventPosition(long offset);

  // --- Accessors -------------------------------------------------------------

  // The accessors that reach the archive return QEL_ERR_NOT_OPEN when there is none.
  int GetMode(QEL_LOG_FILE_MODE* mode);
  int GetCurrentPosition(long* position);
  // Counted from the physical start of the file.
  int GetCurrentOffset(long* offset);
  // Size of the whole physical file; QEL_ERR_NEGATIVE_SIZE when the archive reports a negative
  // size.
  int GetLogFileSize(long* size);
  // In the mapped modes the address of the log's first byte (logical start).
  // Null with QEL_ERR_NOT_OPEN when the archive is not open, QEL_ERR_NOT_SUPPORTED when it is no
  // mapping.
  int GetStartLogFilePtr(char** start);
  // Last byte of the physical file; QEL_ERR_NOT_OPEN without an open archive, QEL_ERR_NOT_SUPPORTED
  // for the stream reader and the writer.
  int GetLastCharOfFile(char* last);
  int GetBLOBStartPointer(CLogEvent* event, char** blob);
  int GetBLOBSize(CLogEvent* event, short* size);
  // The archive's logical start offset. An offset below 0 or beyond the
  // mapped file is refused with QEL_ERR_PAST_END. The stream has none: Get returns
  // QEL_ERR_NOT_SUPPORTED. Setting it on an open mapped log finds the record byte order again, from
  // the record at the new logical start; the position does not move.
  // A record there that lays out in neither order still gives 0 (the records
  // are refused when read, QEL_ERR_DAMAGED_RECORD).
  int SetFileStartOffset(long offset);
  int GetFileStartOffset(long* offset);
  // The byte order the records are read in: QEL_ERR_NOT_OPEN without an archive;
  // QEL_ERR_DAMAGED_RECORD when the start record lays out in neither order. The writer's is
  // big-endian.
  int GetRecordByteOrder(coding::ByteOrder* order);
  // The directory of the log's data files, handed to the BLOB converter.
  int SetLogFilePath(const char* path);
  // Bounded copy: at most length bytes, the rest of length zero-filled; a
  // path of length or more characters is not terminated. Without a stored
  // path buffer receives an empty string.
  int GetLogFilePath(char* buffer, int length);
  int SetComputerNumber(int number);
  // The converter is borrowed, never released by the log file.
  int SetBLOBConvert(CBlobConvert* converter);
  int GetBLOBConvert(CBlobConvert** converter);
  int SetVTBLOBConvertOffset(long offset);

 private:
  // Common guard of the reading operations: QEL_ERR_NOT_OPEN when not open, QEL_ERR_NOT_SUPPORTED
  // in mode 3.
  int CheckReadable() const;
  // Reads the record at the archive's current position into event and hands
  // it this log file and the computer number.
  int ReadEventHere(CLogEvent* event);
  // Reads the event after current into next and applies the end rules of
  // the mapped modes with the given start state (the reading sequence's own,
  // or a scan's).
  int ReadNextEvent(CLogEvent* current, CLogEvent* next, int* start_seen, long* start_location);

  // Matching helpers (log_file_match.cpp).
  static constexpr int kCriteriaGroupCount = 17;
  // The lookups, in CompareCriteria's order, of the groups holding entries;
  // returns their number.
  static int GroupsWithEntries(CLogEventSearchCriteria* criteria, Lookup* lookups);
  // CompareCriteria over the given lookups.
  int CompareGroups(CLogEvent* event, CLogEventSearchCriteria* criteria, const Lookup* lookups,
                    int count, bool* anyGroupSet, bool* matchesAnyGroup, bool* matchesEveryGroup);
  using CountGetter = long (CLogEventSearchCriteria::*)(short*);
  using CommandGetter = long (CLogEventSearchCriteria::*)(int, char*, short);
  // The lookup of a protocol group (protocol null: the user-defined group).
  int LookForCommand(CLogEvent* event, bool* match, CLogEventSearchCriteria* criteria,
                     CountGetter count_of, CommandGetter entry_at, const char* protocol);
  // The name/value array of event's BLOB (null: none), converted once per
  // comparison.
  int NameValuesOf(CLogEvent* event, char*** name_values);

  // Navigation helpers (log_file_navigate.cpp).
  // Moves the archive to the link field at `link_at` of event's record and
  // reads it; the archive is then just past the field.
  int ReadLink(CLogEvent* event, int link_at, long* link);
  // Reads the link at `link_at` and, unless it is 0 (`none_code`), reads the
  // record it names into target after checking its direction and bounds.
  int FollowLink(CLogEvent* event, int link_at, int none_code, CLogEvent* target);

  // Record byte order (log_file_byte_order.cpp).
  // The order of the log whose start record is at the archive's current
  // position; the position is the same afterwards. Big-endian when no
  // record starts there (the end of the file, a terminator byte).
  std::optional<coding::ByteOrder> FindRecordByteOrderHere();
  // Mapped modes: a log start record in the other order than the log's
  // lies at the archive's position (the next user log of an agent log).
  bool IsLogStartOfTheOtherOrderHere();
  // The order found at the logical start becomes the archive's.
  void DecideRecordByteOrder();
  std::optional<coding::ByteOrder> ArchiveRecordByteOrder() const;
  void SetArchiveRecordByteOrder(std::optional<coding::ByteOrder> order);

  // Writing helpers (log_file_write.cpp).
  // WriteHierarchicalInformation; with `size_known` the record is the one
  // just written, ending at the archive's position, and its size is not
  // read back.
  int LinkRecord(CLogEvent* event, long recordOffset, bool size_known);
  // WriteLogEvent in mode QEL_LOG_FILE_WRITE for an event in the writer
  // state (`writer`, of type `type`): the links go into the record as it is
  // written, the same bytes as LinkRecord patching them afterwards.
  int WriteLinkedRecord(CLogEventStorageWrite* writer, QEL_LOG_EVENT_TYPE type);
  // Writes the three link fields of the record at `record`: its parent and
  // previous sibling distances and no last child.
  int WriteLinks(long record, long parent, long prev_sibling);
  // The stacks and the call depth after the record at `record` of `role`
  // was linked; an end record first patches the begin record of its level
  // (at `level`, its result section at begin_result_at) with its last child
  // and the end record's result and reason. `end` ends the data.
  int AfterLink(EventRole role, long record, long level, long begin_result_at, short result,
                short reason, long end);
  // The offset of the result section of the record at `record`, checked: the
  // record lies inside the data (before `data_end`) by its EventSize, and its
  // Result and FailureReason lie inside it. QEL_ERR_DAMAGED_RECORD when not.
  int LocateResult(long record, long data_end, long* result_at);
  // FinishWritingHierarchicalInformation with the end of the data given.
  int FinishHierarchy(bool keep_outermost, long data_end);
  // What Close and the destructor do to a log open for writing before its
  // archive closes: finish the open levels unless a finish event did, and
  // put the archive at the end of the data, where the terminator byte goes.
  int FinishForClose();

  std::unique_ptr<CArchiveFile> archive_;  // null when there is none
  QEL_LOG_FILE_MODE mode_ = QEL_LOG_FILE_READ_STREAM;
  int open_ = 0;

  LogTreeStacks stacks_;  // write mode: the event tree being built
  int call_depth_ = 0;

  // Set once a log start record was met while reading, with the record
  // begin location (a position) of that record.
  int start_seen_ = 0;
  long start_location_ = 0;

  long config_event_position_ = 0;  // write mode
  long record_count_ = 0;           // write mode: RecordIndex of the next event

  char* blob_ = nullptr;               // criteria matching: BLOB compared
  char** name_value_array_ = nullptr;  // its strings, owned by the converter
  // Within a CompareCriteria: whether name_value_array_ is that of the
  // event being compared.
  bool comparing_ = false;
  bool name_values_made_ = false;

  CBlobConvert* blob_convert_ = nullptr;  // borrowed
  std::optional<std::string> log_file_path_;
  int computer_number_ = 0;

  int finished_ = 0;             // write mode
  long end_of_data_offset_ = 0;  // write mode
};

#endif  // FIXLOG_LOGLIB_LOGFILE_LOG_FILE_H_
