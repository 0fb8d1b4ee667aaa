/*
 * Turns the words given for an event filter into the numbers the records carry, and lists the
 * values the catalog has a text for. ResolveNames takes a short run of digits as a value at once
 * and compares anything else, folded, with the list from CatalogValues; the first match wins. An
 * error leaves the values of the earlier words appended.
 */
#include "logview/commands/filter_names.h"

#include <cctype>
#include <cstdlib>

#include "logview/input/nearest_names.h"
#include "logview/render/event_texts.h"

namespace logview {
namespace {

// Values tried are 0 to 255; one beyond them can be given only as a number.
constexpr long kListedValues = 256;

const std::string& TextOf(EventTexts* texts, Enumeration which, long value) {
  switch (which) {
    case Enumeration::kCategory:
      return texts->Category(value);
    case Enumeration::kType:
      return texts->Type(value);
    case Enumeration::kResult:
      return texts->Result(value);
    case Enumeration::kReason:
      return texts->FailureReason(value);
    case Enumeration::kVPType:
      break;
  }
  return texts->VPType(value);
}

// Lower case, '_' and '-' as spaces, runs of spaces as one, none at the ends.
std::string Folded(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Through unsigned char, since tolower is undefined for negative values other than EOF.
    char f = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (f == '_' || f == '-') f = ' ';
    // Drops a space at the start or after another: "__User--Start" becomes "user start".
    if (f == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += f;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Number(const std::string& text, long* value) {
  // Nine digits stay below 10^9 and fit even a 32-bit long. A longer run of digits is looked up as
  // a name.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::atol(text.c_str());
  return true;
}

}  // namespace

const char* EnumerationName(Enumeration which) {
  switch (which) {
    case Enumeration::kCategory:
      return "category";
    case Enumeration::kType:
      return "type";
    case Enumeration::kResult:
      return "result";
    case Enumeration::kReason:
      return "reason";
    case Enumeration::kVPType:
      break;
  }
  return "VP type";
}

std::vector<NamedValue> CatalogValues(EventTexts* texts, Enumeration which) {
  std::vector<NamedValue> values;
  if (!texts->catalog_found()) return values;
  for (long v = 0; v < kListedValues; ++v) {
    const std::string& text = TextOf(texts, which, v);
    // A text that is just the value's own digits counts as no name: 7 with the text "7" is left
    // out.
    if (text != std::to_string(v)) values.push_back({v, text});
  }
  return values;
}

bool ResolveNames(const std::vector<std::string>& given, Enumeration which, EventTexts* texts,
                  std::vector<long>* values, std::string* error) {
  if (given.empty()) return true;
  const std::vector<NamedValue> known = CatalogValues(texts, which);
  for (const std::string& text : given) {
    long value = 0;
    if (Number(text, &value)) {
      values->push_back(value);
      continue;
    }
    const std::string folded = Folded(text);
    bool found = false;
    for (const NamedValue& v : known) {
      if (Folded(v.text) == folded) {
        values->push_back(v.value);
        found = true;
        break;
      }
    }
    if (found) continue;
    // An empty list means that no name could have matched, so the message asks for numbers instead
    // of offering near names.
    if (known.empty()) {
      *error = std::string("no ") + EnumerationName(which) + " '" + text +
               "': names need the catalog of the event texts (give numbers)";
      return false;
    }
    std::vector<std::string> names;
    for (const NamedValue& v : known) names.push_back(v.text);
    *error = std::string("no ") + EnumerationName(which) + " '" + text + "'" +
             NearestNote(text, names) + " (logview values lists them)";
    return false;
  }
  return true;
}

}  // namespace logview
