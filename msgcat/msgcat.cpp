// The mc_* functions over the process's one catalog table, which is never
// destroyed: catalogs stay open until the process ends.
#include "msgcat/msgcat.h"

#include <cstddef>
#include <cstdio>
#include <mutex>

#include "msgcat/message_catalog_table.h"

const char* const mc_basename[MC_CATALOG_COUNT] = {
    "common",     // 1
    "agent",      // 2
    "master",     // 3
    "schedule",   // 4
    "monitor",    // 5
    "recorder",   // 6
    "generator",  // 7
    "playback",   // 8
    "vuser",      // 9
    "script",     // 10
    "compiler",   // 11
    "datapool",   // 12
    "timer",      // 13
    "sync",       // 14
    "network",    // 15
    "http",       // 16
    "sql",        // 17
    "logevent",   // 18: log event categories, types, results, failure reasons, VP types
    "logview",    // 19
    "report",     // 20
    "analysis",   // 21
    "install",    // 22
    "license",    // 23
    "admin",      // 24
    "gui",        // 25
    "cmdline",    // 26
    "fixlog",     // 27
};

namespace {

CMessageCatalogTable& ProcessTable() {
  static CMessageCatalogTable* table = new CMessageCatalogTable;
  return *table;
}

// The table is shared by the process's threads: one call at a time.
std::mutex& TableMutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

// A text of the table's own buffers, copied into `copy` of the calling
// thread: the next call of another thread writes the buffer again.
template <std::size_t N>
const char* ThreadCopy(const char* text, char (&copy)[N]) {
  std::snprintf(copy, N, "%s", text);
  return copy;
}

}  // namespace

const char* mc_get_msg_text(unsigned catalog, unsigned set, unsigned message) {
  thread_local char copy[CMessageCatalogTable::kResultTextSize];
  std::lock_guard<std::mutex> lock(TableMutex());
  CMessageCatalogTable& table = ProcessTable();
  const char* text = table.GetMsgText(catalog, set, message);
  return table.OwnsText(text) ? ThreadCopy(text, copy) : text;
}

const char* mc_get_msg_identity(int first, int second, int third, int fourth) {
  thread_local char copy[CMessageCatalogTable::kIdentityTextSize];
  std::lock_guard<std::mutex> lock(TableMutex());
  return ThreadCopy(ProcessTable().GetMsgIdentity(first, second, third, fourth), copy);
}

int mc_set_pid(unsigned id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  return ProcessTable().SetPid(id);
}

void open_nlcat(nl_catd* descriptor, const char* name, const char* language) {
  std::lock_guard<std::mutex> lock(TableMutex());
  ProcessTable().OpenNlcat(descriptor, name, language);
}

const char* kvhome() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return ProcessTable().KvHome();
}
