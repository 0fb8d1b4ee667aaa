/*
 * Turns the record structs into a table of layouts and moves single fields between record bytes
 * and long values. The table is built at compile time from each struct's constants. Loading and
 * storing go through the same BlobField, whose width picks the access.
 */
#include "loglib/blob/blob_records.h"

#include <cstdint>

#include "loglib/util/coding.h"

namespace {

// A nested struct's own constants hide the inherited ones, so cmd_str_2 gives 28 bytes and 7
// fields, not the 24 and 6 of cmd_str_1.
template <typename Record>
constexpr BlobLayout LayoutOf(int kind) {
  return BlobLayout{kind, Record::kFixedSize, Record::kMultiByteFields,
                    static_cast<int>(sizeof Record::kMultiByteFields / sizeof(BlobField))};
}

// Rows must stay in kind order without gaps, because the lookup indexes by kind - 1.
constexpr BlobLayout kLayouts[] = {
    LayoutOf<cmd_str_1>(kBlobKindCmdStr1), LayoutOf<cmd_str_2>(kBlobKindCmdStr2),
    LayoutOf<cmd_str_3>(kBlobKindCmdStr3), LayoutOf<user_str>(kBlobKindUserStr),
    LayoutOf<env_str>(kBlobKindEnvStr),    LayoutOf<script_str>(kBlobKindScriptStr),
};

}  // namespace

const BlobLayout* BlobLayoutOfKind(int kind) {
  if (kind < kBlobKindCmdStr1 || kind > kBlobKindScriptStr) return nullptr;
  return &kLayouts[kind - kBlobKindCmdStr1];
}

long LoadBlobField(const char* record, BlobField field) {
  const char* p = record + field.offset;
  switch (field.width) {
    case 1: {
      const auto byte = static_cast<unsigned char>(*p);
      // Byte 0xFE loads as -2 from a signed field and as 254 from an unsigned one.
      return field.is_signed ? static_cast<long>(static_cast<signed char>(byte)) : byte;
    }
    case 2: {
      const uint16_t bits = coding::LoadHost16(p);
      return field.is_signed ? static_cast<long>(coding::ToShort(bits)) : static_cast<long>(bits);
    }
    default: {
      const uint32_t bits = coding::LoadHost32(p);
      return field.is_signed ? coding::ToLong(bits) : static_cast<long>(bits);
    }
  }
}

// Signedness plays no part here: only the low bytes are kept, so 257 stored in a 1-byte field
// becomes 1.
void StoreBlobField(char* record, BlobField field, long value) {
  char* p = record + field.offset;
  switch (field.width) {
    case 1:
      *p = static_cast<char>(static_cast<unsigned char>(value));
      break;
    case 2:
      coding::StoreHost16(p, coding::ShortBits(value));
      break;
    default:
      coding::StoreHost32(p, coding::LongBits(value));
      break;
  }
}
