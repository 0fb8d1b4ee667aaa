// `logview values [PATH]`: the names the filters take, with their numbers,
// from the catalog of the event texts (types, categories, results, failure
// reasons, VP types); with PATH also what the input holds: its agents, its
// user logs (as --user takes them) and the command names of its command
// events.
//
//   types:
//     13  User start
//   ...
//   users:
//     01/u001
#ifndef FIXLOG_LOGVIEW_VALUES_COMMAND_H_
#define FIXLOG_LOGVIEW_VALUES_COMMAND_H_

#include <set>
#include <string>
#include <vector>

#include "logview/input/host_order_blob.h"
#include "logview/input/log_walker.h"

class CBlobConvert;

namespace logview {

class EventTexts;
class Output;

// What an input holds, by name.
struct HeldNames {
  std::set<int> agents;
  std::vector<std::string> users;  // "u001", or "02/u001" of agent 2
  std::set<std::string> commands;
};

// Collects the agents and user logs of the logical logs read and the
// command names of their command events.
class NameCollector : public EventVisitor {
 public:
  // `blob_convert` names the commands of the BLOBs.
  explicit NameCollector(CBlobConvert* blob_convert) : blob_convert_(blob_convert) {}

  void BeginLog(const LogUnit& unit) override;
  bool Visit(const LogUnit& unit, const WalkedEvent& event) override;
  void EndLog(const LogUnit& unit, int code) override;

  const HeldNames& held() const { return held_; }
  int damaged_logs() const { return damaged_; }

 private:
  CBlobConvert* blob_convert_;
  HostOrderBlob host_blob_;
  HeldNames held_;
  int damaged_ = 0;
};

// The user log's name as --user takes it: "02/u001", or "u001" without an agent.
std::string QualifiedUserName(const LogUnit& unit);

// The catalog's part of the listing.
std::string CatalogListing(EventTexts* texts);
// The input's part.
std::string HeldListing(const HeldNames& held);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_VALUES_COMMAND_H_
