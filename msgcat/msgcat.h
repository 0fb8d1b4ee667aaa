// Localized texts from the platform's X/Open message catalogs.
//
// Catalog n (1 to 27) of language L is the file
//     $KOVA_KVHOME/msg/L/KOVA_<mc_basename[n - 1]>.dat
// opened with catopen by its full path. L is $LANG, or "C" when LANG is not
// defined; when the catalog of L cannot be opened, the one of "C" is used. A
// catalog opens on its first successful lookup and stays open for the rest of
// the process; a failed open is retried by the next lookup.
//
// Nothing here fails outright: a text that cannot be found yields a diagnostic
// text "couldn't locate message for [catalog, set, message]: reason\n".
// Returned texts are the catalog's own (owned by the platform) or process-wide
// buffers that a later call overwrites: callers copy what they keep.
//
// With MOLT7_MC_DEBUG defined when a catalog is opened, every later open writes
// its steps to standard error. Single-threaded use only.
#ifndef FIXLOG_MSGCAT_MSGCAT_H_
#define FIXLOG_MSGCAT_MSGCAT_H_

#include <nl_types.h>

// Number of catalogs; valid catalog numbers are 1 to MC_CATALOG_COUNT.
constexpr unsigned MC_CATALOG_COUNT = 27;

// The catalog of the log event texts, and its sets. The message number of a
// value is the value + 1.
constexpr unsigned MC_CATALOG_LOG_EVENT = 18;
enum MC_LOG_EVENT_SET : unsigned {
  MC_SET_EVENT_CATEGORY = 1,
  MC_SET_EVENT_TYPE = 2,
  MC_SET_RESULT = 3,
  MC_SET_FAILURE_REASON = 4,
  MC_SET_VP_TYPE = 5,
};

// Base names of the catalogs, indexed by catalog number - 1.
extern const char* const mc_basename[MC_CATALOG_COUNT];

// The text of message `message` (1 to 32767) of set `set` (1 to 255) of
// catalog `catalog` (1 to 27), exactly as the catalog holds it, or the
// diagnostic text (ends with "\n") naming the numbers and the reason.
const char* mc_get_msg_text(unsigned catalog, unsigned set, unsigned message);

// "[a.b.c.d]" of the four numbers in decimal, a 0 written as "?"; a 0 as first
// number is replaced by the default identity number (mc_set_pid) when that is
// above 0.
const char* mc_get_msg_identity(int first, int second, int third, int fourth);

// Sets the default identity number to `id` when it is 1 to 28, else to 0, and
// returns the value stored.
int mc_set_pid(unsigned id);

// Opens catalog file `name` of `language` under kvhome()/msg/. *descriptor
// receives the platform's catalog descriptor, or (nl_catd)-1 when the catalog
// cannot be opened or its path does not fit the 1024-byte path buffer.
void open_nlcat(nl_catd* descriptor, const char* name, const char* language);

// The home directory: $KOVA_KVHOME as read on the first call, "" when it is not
// defined. A value of 1024 characters or more is refused: kvhome() returns ""
// and every catalog open fails with a diagnostic naming the length.
const char* kvhome();

#endif  // FIXLOG_MSGCAT_MSGCAT_H_
