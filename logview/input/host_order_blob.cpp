/*
 * Hands back the caller's bytes untouched where no swap is needed, else patches a private copy in
 * place, guided by the layout table for the record's kind.
 */
#include "logview/input/host_order_blob.h"

#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"
#include "loglib/util/coding.h"

namespace logview {

const char* HostOrderBlob::Take(const char* blob, int size, bool little_endian) {
  if (blob == nullptr || size < 1) return nullptr;
  if (!little_endian || !coding::HostIsBigEndian()) return blob;
  copy_.assign(blob, blob + size);
  // The kind comes from the first byte alone, so it can be read before any swapping.
  const BlobLayout* layout = BlobLayoutOfKind(get_struct_type(static_cast<unsigned char>(blob[0])));
  if (layout == nullptr) return copy_.data();
  char* record = copy_.data();
  for (int i = 0; i < layout->multi_byte_field_count; ++i) {
    const BlobField field = layout->multi_byte_fields[i];
    if (BlobFieldEnd(field) > size) continue;  // a cut fixed part: only what lies inside
    char* p = record + field.offset;
    if (field.width == 2) {
      // Bytes 34 12 decode to 0x1234 and are stored as 12 34 on a big-endian host.
      coding::StoreHost16(p, coding::DecodeLittle16(p));
    } else if (field.width == 4) {
      coding::StoreHost32(p, coding::DecodeLittle32(p));
    }
  }
  return record;
}

}  // namespace logview
