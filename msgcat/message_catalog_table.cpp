/*
 * Finds message texts in the platform's catalogs and opens each catalog when a lookup first needs
 * it. GetMsgText checks the numbers, opens through OpenNlcat, which builds the path on KvHome, and
 * reads the text with catgets. A failure leaves its reason in error_text_, which GetMsgText wraps
 * into result_text_. The buffers, the open catalogs and the flags are shared by all calls without
 * a lock, so callers must make one call at a time.
 */
#include "msgcat/message_catalog_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value catopen returns on failure.
const nl_catd kNoCatalog = reinterpret_cast<nl_catd>(-1);

// The catalog facility's open flag: every bit set.
constexpr int kOpenFlag = ~0;

}  // namespace

// The buffers must be valid strings from the start: home_ is returned as it is when the variable
// is undefined or refused.
CMessageCatalogTable::CMessageCatalogTable() {
  error_text_[0] = '\0';
  result_text_[0] = '\0';
  identity_text_[0] = '\0';
  home_[0] = '\0';
}

// Closing ends the life of the texts catgets returned, so pointers from GetMsgText must not be
// used after the table is gone.
CMessageCatalogTable::~CMessageCatalogTable() {
  for (Catalog& catalog : catalogs_) {
    if (catalog.opened) catclose(catalog.descriptor);
  }
}

const char* CMessageCatalogTable::GetMsgText(unsigned catalog, unsigned set, unsigned message) {
  // Replaces the reason of an earlier call, so that it cannot turn up in this call's diagnostic.
  std::snprintf(error_text_, sizeof error_text_, "unknown");

  // Numbers appear in the diagnostics as signed decimals (%d).
  if (catalog == 0 || catalog > MC_CATALOG_COUNT) {
    std::snprintf(error_text_, sizeof error_text_, "Invalid catalog id (%d)",
                  static_cast<int>(catalog));
  } else if (set == 0 || set > 255) {
    std::snprintf(error_text_, sizeof error_text_, "Invalid set id (%d)", static_cast<int>(set));
  } else if (message == 0 || message >= 32768) {
    std::snprintf(error_text_, sizeof error_text_, "Invalid message id (%d)",
                  static_cast<int>(message));
  } else {
    // Catalog numbers count from 1 and the arrays from 0: catalog 18 uses index 17, "logevent",
    // and so the file KOVA_logevent.dat.
    Catalog& entry = catalogs_[catalog - 1];
    const char* base = mc_basename[catalog - 1];
    if (!entry.opened) {
      char file_name[256];
      std::snprintf(file_name, sizeof file_name, "%s%s%s", "KOVA_", base, ".dat");
      const char* language = std::getenv("LANG");
      if (language == nullptr) language = "C";
      nl_catd descriptor = kNoCatalog;
      OpenNlcat(&descriptor, file_name, language);
      // The comparison avoids a second try at the same path. When both opens fail, the reason left
      // is that of the "C" catalog.
      if (descriptor == kNoCatalog && std::strcmp(language, "C") != 0) {
        OpenNlcat(&descriptor, file_name, "C");
      }
      // A failed open leaves the entry closed, so the next lookup tries again.
      if (descriptor != kNoCatalog) {
        entry.opened = true;
        entry.descriptor = descriptor;
      }
    }
    if (entry.opened) {
      // No default text: a missing message comes back as a null pointer.
      const char* text =
          catgets(entry.descriptor, static_cast<int>(set), static_cast<int>(message), nullptr);
      if (text != nullptr) return text;
      std::snprintf(error_text_, sizeof error_text_, "Couldn't locate message in '%s%s%s' catalog",
                    "KOVA_", base, ".dat");
    }
    // A failed open leaves the reason open_nlcat wrote.
  }

  // Needs a buffer of its own, since error_text_ is an input here and snprintf must not write over
  // its arguments.
  std::snprintf(result_text_, sizeof result_text_, "couldn't locate message for [%d, %d, %d]: %s\n",
                static_cast<int>(catalog), static_cast<int>(set), static_cast<int>(message),
                error_text_);
  return result_text_;
}

void CMessageCatalogTable::FormatIdentityPart(int number, char* part, std::size_t size) {
  if (number == 0) {
    std::snprintf(part, size, "?");
  } else {
    std::snprintf(part, size, "%d", number);
  }
}

// With default 5, the numbers 0, 2, 0, 7 give "[5.2.?.7]"; without a default they give
// "[?.2.?.7]". The default fills the first place alone.
const char* CMessageCatalogTable::GetMsgIdentity(int first, int second, int third, int fourth) {
  if (first == 0 && default_identity_ > 0) first = default_identity_;
  char parts[4][12];  // "-2147483648" and its terminator
  FormatIdentityPart(first, parts[0], sizeof parts[0]);
  FormatIdentityPart(second, parts[1], sizeof parts[1]);
  FormatIdentityPart(third, parts[2], sizeof parts[2]);
  FormatIdentityPart(fourth, parts[3], sizeof parts[3]);
  std::snprintf(identity_text_, sizeof identity_text_, "[%s.%s.%s.%s]", parts[0], parts[1],
                parts[2], parts[3]);
  return identity_text_;
}

// A number out of range clears the earlier default rather than keeping it: 28 is stored, 29 stores
// 0.
int CMessageCatalogTable::SetPid(unsigned id) {
  default_identity_ = (id >= 1 && id <= 28) ? static_cast<int>(id) : 0;
  return default_identity_;
}

// Sets *descriptor to the failure value first, so each early return below reports a failed open,
// with its reason in error_text_. A null descriptor returns without touching either.
void CMessageCatalogTable::OpenNlcat(nl_catd* descriptor, const char* name, const char* language) {
  if (descriptor == nullptr) return;
  *descriptor = kNoCatalog;
  if (std::getenv("MOLT7_MC_DEBUG") != nullptr) debug_ = true;
  if (name == nullptr || language == nullptr) {
    std::snprintf(error_text_, sizeof error_text_,
                  "couldn't open message catalog: no catalog name or language");
    return;
  }
  if (debug_) std::fprintf(stderr, "Using %s as LANG\n", language);

  const char* home = KvHome();
  // Must come before the path is built: a refused home leaves home_ empty, and the path would then
  // start at "/msg/".
  if (refused_home_length_ > 0) {
    std::snprintf(error_text_, sizeof error_text_,
                  "couldn't open message catalog: KOVA_KVHOME too long (%zu characters, at most "
                  "%zu)",
                  refused_home_length_, kHomeSize - 1);
    return;
  }
  char path[kPathSize];
  int length = std::snprintf(path, sizeof path, "%s/msg/%s/%s", home, language, name);
  // snprintf returns the length the whole path needs, so 1024 or more means it was cut; a negative
  // result is a formatting error.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    std::snprintf(error_text_, sizeof error_text_,
                  "couldn't open message catalog: path too long (%d characters, at most %zu)",
                  length, kPathSize - 1);
    return;
  }

  if (debug_) std::fprintf(stderr, "Calling catopen(\"%s\")\n", path);
  // The path always holds a slash, so catopen takes it as a file path and does
  // not search NLSPATH.
  *descriptor = catopen(path, kOpenFlag);
  if (*descriptor != kNoCatalog) {
    if (debug_) std::fprintf(stderr, "Located message catalog: \"%s\"\n", path);
  } else {
    std::snprintf(error_text_, sizeof error_text_, "couldn't open message catalog '%s'", path);
  }
}

// Reads the environment once; later changes of the variable have no effect on this table.
const char* CMessageCatalogTable::KvHome() {
  if (!home_read_) {
    home_read_ = true;
    const char* value = std::getenv("KOVA_KVHOME");
    if (value != nullptr) {
      std::size_t length = std::strlen(value);
      // Leaves room for the terminator, which the copy includes: 1023 characters fit, 1024 are
      // refused and their length is kept for OpenNlcat's diagnostic.
      if (length < sizeof home_) {
        std::memcpy(home_, value, length + 1);
      } else {
        refused_home_length_ = length;
      }
    }
  }
  return home_;
}
