/*
 * Turns numeric event values into catalog texts and keeps each answer for later calls.
 * LocateCatalog has to settle KOVA_KVHOME before the constructor probes the library, because Text
 * makes no library call once that probe has failed. A missing message is recognised by the
 * diagnostic prefix of the returned text.
 */
#include "logview/render/event_texts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "msgcat/msgcat.h"

namespace logview {
namespace {

// The start of every diagnostic text of mc_get_msg_text.
constexpr char kDiagnostic[] = "couldn't locate message for [";

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `home` holds the catalog the library would open there: the one of
// $LANG (when LANG is defined), else the one of "C".
bool CatalogUnder(const std::string& home) {
  const std::string file = std::string("/KOVA_") + mc_basename[MC_CATALOG_LOG_EVENT - 1] + ".dat";
  const char* language = std::getenv("LANG");
  if (language != nullptr && IsRegularFile(home + "/msg/" + language + file)) return true;
  return IsRegularFile(home + "/msg/C" + file);
}

std::string ProgramDirectory() {
  char path[4096];
  // readlink writes no terminating zero, so one byte of the buffer is held back for it.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return "";
  *slash = '\0';
  return path;
}

}  // namespace

std::string EventTexts::LocateCatalog() {
  // A KOVA_KVHOME that is already set wins unchecked, even when it is empty.
  if (const char* home = std::getenv("KOVA_KVHOME")) return home;
  const std::string bin = ProgramDirectory();
  if (bin.empty()) return "";
  for (const std::string& home : {bin + "/..", bin + "/../share/fixlog"}) {
    if (CatalogUnder(home)) {
      ::setenv("KOVA_KVHOME", home.c_str(), 1);
      return home;
    }
  }
  return "";
}

EventTexts::EventTexts() {
  const char* probe = mc_get_msg_text(MC_CATALOG_LOG_EVENT, MC_SET_EVENT_CATEGORY, 1);
  catalog_found_ = std::strncmp(probe, kDiagnostic, sizeof kDiagnostic - 1) != 0;
}

const std::string& EventTexts::Text(unsigned set, long value) {
  const bool direct = set >= 1 && set <= kSets && value >= 0 && value < kDirect;
  if (direct && direct_known_[set - 1][value]) return direct_[set - 1][value];
  auto key = std::make_pair(set, value);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  std::string text = std::to_string(value);
  // The bound keeps the message number, value + 1, at 32767 or below.
  if (catalog_found_ && value >= 0 && value < 32767) {
    const char* found =
        mc_get_msg_text(MC_CATALOG_LOG_EVENT, set, static_cast<unsigned>(value) + 1);
    if (std::strncmp(found, kDiagnostic, sizeof kDiagnostic - 1) != 0) text = found;
  }
  if (direct) {
    direct_known_[set - 1][value] = true;
    direct_[set - 1][value] = std::move(text);
    return direct_[set - 1][value];
  }
  // References into a std::map survive later insertions, so texts handed out earlier stay valid.
  return cache_.emplace(key, std::move(text)).first->second;
}

}  // namespace logview
