// HostOrderBlob: a BLOB's protocol record with its multi-byte fields in the
// order the library's BLOB converter reads them, the host's.
//
// The BLOB fields of a user log are in the order of the host that wrote it.
// The merge leaves them so on a little-endian host and converts them to
// little-endian on a big-endian host, so every merged agent log holds
// little-endian BLOB fields, while CBlobConvert (and LoadBlobField) take
// them in host order. On a big-endian host a merged record is therefore
// copied and every 2- and 4-byte field of its kind's fixed part that lies
// inside the BLOB is put back into host order; single bytes and the text
// tail stay as they are. A record of no known kind is copied unchanged (the
// converter refuses it either way). Nothing is read outside the `size`
// bytes given.
#ifndef FIXLOG_LOGVIEW_HOST_ORDER_BLOB_H_
#define FIXLOG_LOGVIEW_HOST_ORDER_BLOB_H_

#include <vector>

namespace logview {

class HostOrderBlob {
 public:
  // The record at `blob` (`size` bytes readable) in host order: `blob`
  // itself when its fields are already in host order (not `little_endian`,
  // or a little-endian host), else this object's copy, valid until the next
  // call. Null for a null BLOB or a size below 1.
  const char* Take(const char* blob, int size, bool little_endian);

 private:
  std::vector<char> copy_;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_HOST_ORDER_BLOB_H_
