// EventTexts: the texts of an event's category, type, result, failure reason
// and VP type from the message catalog of the event texts (catalog 18, one
// set per enumeration, message number = value + 1), falling back to the
// value in decimal when the catalog or the message is missing. Texts are
// looked up once per value and kept.
//
// The catalog is the one the project ships (msgcat/catalogs/logevent.msg,
// built with gencat into msg/C/KOVA_logevent.dat). The library finds it under
// $KOVA_KVHOME; when that is not set, LocateCatalog points it at the
// catalog beside the program: <bin>/../msg (the build tree) or
// <bin>/../share/fixlog/msg (installed), under msg/$LANG or msg/C by the
// library's own language rule (that of $LANG when LANG is defined and its
// catalog exists, else that of "C").
#ifndef FIXLOG_LOGVIEW_EVENT_TEXTS_H_
#define FIXLOG_LOGVIEW_EVENT_TEXTS_H_

#include <map>
#include <string>
#include <utility>

namespace logview {

class EventTexts {
 public:
  // Call once at the start of main, before any text is looked up: sets
  // KOVA_KVHOME to the shipped catalog's home when it is not set and that
  // catalog exists. Returns the home in use ("" for none).
  static std::string LocateCatalog();

  EventTexts();

  // Whether catalog 18 answered the probe (the text of category 0).
  bool catalog_found() const { return catalog_found_; }

  const std::string& Category(long value) { return Text(1, value); }
  const std::string& Type(long value) { return Text(2, value); }
  const std::string& Result(long value) { return Text(3, value); }
  const std::string& FailureReason(long value) { return Text(4, value); }
  const std::string& VPType(long value) { return Text(5, value); }

 private:
  const std::string& Text(unsigned set, long value);

  // Values 0 .. kDirect - 1 of each set are kept in an array (every value an
  // agent writes), the others in a map.
  static constexpr long kDirect = 256;
  static constexpr unsigned kSets = 5;

  bool catalog_found_ = false;
  std::string direct_[kSets][kDirect];
  bool direct_known_[kSets][kDirect] = {};
  std::map<std::pair<unsigned, long>, std::string> cache_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_EVENT_TEXTS_H_
