// The mc_* functions over the process's one catalog table, which is never
// destroyed: catalogs stay open until the process ends.
#include "msgcat/msgcat.h"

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

}  // namespace

const char* mc_get_msg_text(unsigned catalog, unsigned set, unsigned message) {
  return ProcessTable().GetMsgText(catalog, set, message);
}

const char* mc_get_msg_identity(int first, int second, int third, int fourth) {
  return ProcessTable().GetMsgIdentity(first, second, third, fourth);
}

int mc_set_pid(unsigned id) { return ProcessTable().SetPid(id); }

void open_nlcat(nl_catd* descriptor, const char* name, const char* language) {
  ProcessTable().OpenNlcat(descriptor, name, language);
}

const char* kvhome() { return ProcessTable().KvHome(); }
