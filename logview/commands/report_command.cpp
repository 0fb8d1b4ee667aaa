#include "logview/commands/report_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace logview {

bool WriteReportFile(const std::string& page, const std::string& path, std::string* error) {
  if (path == "-") {
    const bool ok =
        std::fwrite(page.data(), 1, page.size(), stdout) == page.size() && std::fflush(stdout) == 0;
    if (!ok) *error = "writing the report to standard output failed";
    return ok;
  }
  const std::string temp = path + ".tmp" + std::to_string(static_cast<long>(::getpid()));
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) {
    *error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  bool ok = std::fwrite(page.data(), 1, page.size(), out) == page.size();
  ok = std::fflush(out) == 0 && ok;
  ok = ::fsync(::fileno(out)) == 0 && ok;
  const int saved = errno;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    *error = path + ": writing failed (" + std::strerror(saved) + ")";
    std::remove(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot be replaced (" + std::strerror(errno) + ")";
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace logview
