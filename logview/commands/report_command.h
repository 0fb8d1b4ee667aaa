// `logview report PATH -o FILE`: gathers the same LoadTestStats as `stats` and
// writes the HTML page of html_report.h to FILE ("-": standard output).
//
// The page reaches FILE whole or not at all: it is written to a temporary
// file beside FILE, flushed, and renamed over FILE; when any step fails the
// temporary file is removed and an existing FILE stays as it was.
#ifndef FIXLOG_LOGVIEW_REPORT_COMMAND_H_
#define FIXLOG_LOGVIEW_REPORT_COMMAND_H_

#include <string>

namespace logview {

// Writes `page` to `path` as described above. False with a message in *error.
bool WriteReportFile(const std::string& page, const std::string& path, std::string* error);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_REPORT_COMMAND_H_
