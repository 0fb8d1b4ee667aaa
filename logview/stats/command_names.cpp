/*
 * Looks a BLOB's leading byte up in a 256-entry table, filled the first time a code turns up, and
 * goes to a converter, made on demand, when the table's minimum size is 0.
 */
#include "logview/stats/command_names.h"

#include "loglib/blob/blob_convert.h"

namespace logview {

CommandNames::CommandNames() = default;
CommandNames::~CommandNames() = default;

const std::string* CommandNames::NameOf(const char* blob, int size, int* code) {
  *code = -1;
  if (blob == nullptr || size < 1) return nullptr;
  const unsigned char value = static_cast<unsigned char>(blob[0]);
  Code& c = codes_[value];
  if (!c.known) {
    c.min_size = CBlobConvert::CommandNameOfCode(value, &c.name);
    c.known = true;
  }
  if (c.min_size < 0) return nullptr;
  if (c.min_size == 0) {
    if (convert_ == nullptr) convert_.reset(new CBlobConvert);
    // The size is passed on as a short, so a longer BLOB is cut to 32767 bytes instead of wrapping
    // to a negative size.
    if (size > 32767) size = 32767;
    if (!convert_->GetCommandNameOf(blob, static_cast<short>(size), &tail_name_)) return nullptr;
    return &tail_name_;
  }
  if (size < c.min_size) return nullptr;
  *code = value;
  return &c.name;
}

}  // namespace logview
