/*
 * Generates the directory one user at a time: each pass copies the plan's settings into a
 * UserLogPlan, has a fresh UserLogWriter write that user's log and data file, and adds the results
 * to totals_. The list file comes last, its names built by the same two functions as the files'
 * own, so the two agree. The first failure ends the run and leaves the files already written in
 * place.
 */
#include "loggen/agent_directory_generator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "loggen/user_log_writer.h"

namespace loggen {
namespace {

// Three digits are a minimum, not a limit: user 7 gives u007, user 1000 gives u1000.
std::string Numbered(char letter, int user) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%03d", letter, user);
  return name;
}

// A failed stat counts as 0 bytes, so it lowers the total without stopping the run.
long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

}  // namespace

std::string UserLogName(int user) { return Numbered('u', user); }
std::string UserDataName(int user) { return Numbered('d', user); }

bool AgentDirectoryGenerator::Generate(const AgentDirectoryPlan& plan, std::string* error) {
  // Cleared on each call, so a reused generator does not add up its runs.
  totals_ = AgentDirectoryTotals();
  if (::mkdir(plan.directory.c_str(), 0775) != 0 && errno != EEXIST) {
    *error = "cannot create directory " + plan.directory + ": " + std::strerror(errno);
    return false;
  }
  const bool tty = ::isatty(STDERR_FILENO) == 1;
  int reported_tenth = 0;
  for (int user = 1; user <= plan.users; ++user) {
    UserLogPlan user_plan;
    user_plan.user = user;
    user_plan.events = plan.events_per_user;
    user_plan.average_data_size = plan.average_data_size;
    user_plan.seed = plan.seed;
    user_plan.users = plan.users;
    user_plan.profile = plan.profile;
    UserLogWriter writer(user_plan);
    const std::string log_path = plan.directory + "/" + UserLogName(user);
    if (!writer.Write(log_path, plan.directory + "/" + UserDataName(user), error)) return false;
    totals_.events += writer.totals().events;
    totals_.data_bytes += writer.totals().data_bytes;
    totals_.log_bytes += FileSize(log_path);
    if (plan.progress) {
      // Off a terminal, a line waits for a new tenth: of 25 users, user 2 gives 20/25 = 0 and
      // stays silent, user 3 gives 30/25 = 1 and prints.
      const int tenth = static_cast<int>(10LL * user / plan.users);
      if (tty || tenth > reported_tenth || user == plan.users) {
        reported_tenth = tenth;
        std::fprintf(stderr, "%sloggen: %d/%d users, %.1f MB written%s", tty ? "\r" : "", user,
                     plan.users, static_cast<double>(totals_.log_bytes + totals_.data_bytes) / 1e6,
                     tty && user < plan.users ? "" : "\n");
      }
    }
  }
  const std::string list_path = plan.directory + "/logfiles.txt";
  std::FILE* list = std::fopen(list_path.c_str(), "w");
  if (list == nullptr) {
    *error = "cannot create " + list_path;
    return false;
  }
  for (int user = 1; user <= plan.users; ++user)
    std::fprintf(list, "%s\n", UserLogName(user).c_str());
  for (int user = 1; user <= plan.users; ++user)
    std::fprintf(list, "%s\n", UserDataName(user).c_str());
  // Read before fclose, after which the stream is gone; fclose flushes buffered names, so its
  // failure counts too.
  const bool written = std::ferror(list) == 0;
  if (std::fclose(list) != 0 || !written) {
    *error = "writing " + list_path + " failed";
    return false;
  }
  return true;
}

}  // namespace loggen
