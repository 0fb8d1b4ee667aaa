// Format: printf into a std::string, for the fixed-width columns of `stats`
// and the numbers of `report`.
#ifndef FIXLOG_LOGVIEW_TEXT_FORMAT_H_
#define FIXLOG_LOGVIEW_TEXT_FORMAT_H_

#include <string>

namespace logview {

// The text printf makes of `format` and its arguments, cut to 511 bytes.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TEXT_FORMAT_H_
