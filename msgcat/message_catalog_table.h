// CMessageCatalogTable: the state behind the mc_* functions (msgcat.h) - the
// table of opened catalogs, the home directory, the debug flag, the default
// identity number and the text buffers - with the lookups that use it. The
// process keeps one table for the plain functions; a separate table starts in
// the initial state (nothing opened, home not read, debug off, identity 0).
//
// Buffer contract: every text written into a buffer is bounded by the buffer's
// size; a home directory or catalog path that does not fit is refused with a
// diagnostic, never truncated into a usable path.
#ifndef FIXLOG_MSGCAT_MESSAGE_CATALOG_TABLE_H_
#define FIXLOG_MSGCAT_MESSAGE_CATALOG_TABLE_H_

#include <nl_types.h>

#include <cstddef>

#include "msgcat/msgcat.h"

class CMessageCatalogTable {
 public:
  static constexpr std::size_t kErrorTextSize = 1280;
  static constexpr std::size_t kResultTextSize = 1536;
  static constexpr std::size_t kIdentityTextSize = 64;
  static constexpr std::size_t kHomeSize = 1024;
  static constexpr std::size_t kPathSize = 1024;

  CMessageCatalogTable();
  // Closes the catalogs this table opened.
  ~CMessageCatalogTable();
  CMessageCatalogTable(const CMessageCatalogTable&) = delete;
  CMessageCatalogTable& operator=(const CMessageCatalogTable&) = delete;

  // See the functions of the same names in msgcat.h.
  const char* GetMsgText(unsigned catalog, unsigned set, unsigned message);
  const char* GetMsgIdentity(int first, int second, int third, int fourth);
  int SetPid(unsigned id);
  void OpenNlcat(nl_catd* descriptor, const char* name, const char* language);
  const char* KvHome();
  // Whether `text` is one of the table's own buffers (a diagnostic), which
  // the next call writes again, rather than a catalog's text.
  bool OwnsText(const char* text) const {
    return text == result_text_ || text == error_text_ || text == identity_text_;
  }

 private:
  struct Catalog {
    bool opened = false;
    nl_catd descriptor = reinterpret_cast<nl_catd>(-1);
  };

  // Writes one identity part ("%d", or "?" for 0) into `part`.
  static void FormatIdentityPart(int number, char* part, std::size_t size);

  Catalog catalogs_[MC_CATALOG_COUNT];
  char error_text_[kErrorTextSize];
  char result_text_[kResultTextSize];
  char identity_text_[kIdentityTextSize];
  char home_[kHomeSize];
  bool home_read_ = false;
  std::size_t refused_home_length_ = 0;  // > 0: $KOVA_KVHOME did not fit home_
  int default_identity_ = 0;
  bool debug_ = false;
};

#endif  // FIXLOG_MSGCAT_MESSAGE_CATALOG_TABLE_H_
