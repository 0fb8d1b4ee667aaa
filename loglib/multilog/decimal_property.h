// Numbers stored as decimal texts in insert events' properties.
#ifndef FIXLOG_LOGLIB_MULTILOG_DECIMAL_PROPERTY_H_
#define FIXLOG_LOGLIB_MULTILOG_DECIMAL_PROPERTY_H_

#include <cstdlib>

namespace multilog {

// The value of text read as atol reads it: leading white space, a sign and
// the leading digits; 0 when there are none. A number beyond the range of
// long is held at its limit instead of being undefined.
inline long DecimalValue(const char* text) { return std::strtol(text, nullptr, 10); }

}  // namespace multilog

#endif  // FIXLOG_LOGLIB_MULTILOG_DECIMAL_PROPERTY_H_
