// `logview tree`: the event tree, one line per event, indented two spaces a
// level:
//
//   ID  START .. END  TYPE  [CATEGORY]  RESULT[ (FAILURE REASON)]  "DESCRIPTION"
//       NAME=VALUE ...  <COMMAND PROTOCOL id=ID len=N "DATA PREVIEW">
//
// Times are local, ISO 8601; type, category, result and failure reason are
// the catalog's texts (numbers without a catalog); the failure reason is
// shown for results other than 0. The BLOB part shows a command's name,
// protocol, command ID and data length, and up to 24 bytes of its data from
// the data file (printable bytes, others as '.'). Each log is introduced by
// a header line naming its agent, user log and offset.
//
// The walk (LogWalker::WalkTree) follows the records' tree links; --depth N
// shows levels 0 .. N only, --from ID the subtree of the event with that
// identifier (its depth counted from 0).
#ifndef FIXLOG_LOGVIEW_TREE_COMMAND_H_
#define FIXLOG_LOGVIEW_TREE_COMMAND_H_

#include <cstdio>
#include <string>

#include "logview/input/command_data.h"
#include "logview/input/event_record.h"
#include "logview/input/log_walker.h"
#include "logview/render/event_texts.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"

class CBlobConvert;

namespace logview {

class TreeCommand : public EventVisitor {
 public:
  // Damage is reported on `err`.
  TreeCommand(Output* out, EventTexts* texts, CBlobConvert* blob_convert, Style style,
              std::FILE* err = stderr);

  void BeginLog(const LogUnit& unit) override;
  bool Visit(const LogUnit& unit, const WalkedEvent& event) override;
  void EndLog(const LogUnit& unit, int code) override;

  // One line for an event at `depth` (no line end).
  std::string Line(const EventRecord& record, int depth);

  long events() const { return events_; }
  int damaged_logs() const { return damaged_; }
  // Adds the damaged logs of a walk made apart.
  void AddDamaged(int logs) { damaged_ += logs; }

 private:
  Output* out_;
  std::FILE* err_;
  EventTexts* texts_;
  CBlobConvert* blob_convert_;
  Style style_;
  EventDecoder decoder_;
  EventRecord record_;
  CommandData data_;
  bool data_from_user_record_ = false;
  long user_data_offset_ = 0;
  bool header_written_ = false;
  long events_ = 0;
  int damaged_ = 0;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TREE_COMMAND_H_
