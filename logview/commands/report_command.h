// `logview report PATH -o FILE`: gathers the same LoadTestStats as `stats` and
// writes the HTML page of html_report.h to FILE ("-": standard output).
//
// A regular FILE gets the page whole or not at all: it is written to a
// temporary file made with mkstemp in FILE's directory (a name nobody could
// have linked beforehand), flushed, and renamed over FILE; when any step
// fails the temporary file is removed and an existing FILE stays as it was.
// A FILE that is a link to a regular file replaces the link's target, not
// the link. An existing FILE that is no regular file (a device, a FIFO, a
// terminal) is written directly, without rename; a FIFO without a reader is
// refused rather than waited on; a directory is refused.
#ifndef FIXLOG_LOGVIEW_REPORT_COMMAND_H_
#define FIXLOG_LOGVIEW_REPORT_COMMAND_H_

#include <string>
#include <vector>

namespace logview {

// False with a message in *error when the output `path` is the same file
// (device and inode, links followed) as one of `inputs`, which the page
// would destroy. "-" and a path that does not exist are never inputs.
bool CheckReportOutput(const std::string& path, const std::vector<std::string>& inputs,
                       std::string* error);

// Writes `page` to `path` as described above. False with a message in *error.
bool WriteReportFile(const std::string& page, const std::string& path, std::string* error);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_REPORT_COMMAND_H_
