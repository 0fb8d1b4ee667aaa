// The enumerations of the event texts (category, type, result, failure
// reason, VP type) as filters take them: a number, or the catalog's text of
// a value with letter case ignored and '_' or '-' standing for a space
// ("user start", "User_Start", "13").
#ifndef FIXLOG_LOGVIEW_FILTER_NAMES_H_
#define FIXLOG_LOGVIEW_FILTER_NAMES_H_

#include <string>
#include <vector>

namespace logview {

class EventTexts;

enum class Enumeration { kCategory, kType, kResult, kReason, kVPType };

// "category", "type", "result", "reason", "VP type".
const char* EnumerationName(Enumeration which);

struct NamedValue {
  long value = 0;
  std::string text;
};

// The values the catalog names, in order (values 0 .. 255); none when the
// catalog is missing.
std::vector<NamedValue> CatalogValues(EventTexts* texts, Enumeration which);

// Appends the value of every text of `given` to *values. False with a
// message naming the text and the nearest catalog texts for one that is
// neither a number nor a text of the catalog.
bool ResolveNames(const std::vector<std::string>& given, Enumeration which, EventTexts* texts,
                  std::vector<long>* values, std::string* error);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_FILTER_NAMES_H_
