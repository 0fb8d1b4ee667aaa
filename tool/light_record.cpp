#include "tool/light_record.h"

#include "loglib/event/log_event_record.h"
#include "loglib/util/coding.h"

namespace er = event_record;

namespace {

constexpr int kSectionOffsetAt[4] = {er::kHeaderOffsetAt, er::kResultOffsetAt,
                                     er::kSpecificPropertyOffsetAt, er::kBlobOffsetAt};
constexpr int kHeader = 0;
constexpr int kResult = 1;
constexpr int kProperties = 2;
constexpr int kBlob = 3;

// The checks of one record in one byte order, fixed at compile time.
template <bool kLittle>
struct Check {
  static short Short(const char* p) {
    return kLittle ? coding::ToShort(coding::DecodeLittle16(p)) : coding::DecodeShort(p);
  }

  static bool Fits(long at, long n, long size) { return at <= size && n <= size - at; }

  // The text at *at inside the record of `size` bytes, *at being between 0
  // and `size` (as every place the checks below start a text is): its
  // length is a short that fits, and its bytes follow inside the record;
  // *at goes past it. The library's text check, less its test of *at.
  static bool SkipText(const char* r, long size, long* at, long* text_at, long* length) {
    if (size - *at < er::kShortSize) return false;
    const long n = Short(r + *at);
    const long begin = *at + er::kShortSize;
    if (n < 0 || n > size - begin) return false;
    *text_at = begin;
    *length = n;
    *at = begin + n;
    return true;
  }

  static bool Take(char* r, long available, LightRecord* record) {
    if (available < er::kShortSize) return false;
    const long size = Short(r + er::kEventSizeAt);
    if (size < er::kFixedPartSize || size > available) return false;
    short offsets[4];
    for (int i = 0; i < 4; ++i) {
      offsets[i] = Short(r + kSectionOffsetAt[i]);
      if (offsets[i] < 0) return false;
    }
    if (!Fits(offsets[kHeader], er::kHeaderSize, size) ||
        !Fits(offsets[kResult], er::kResultFixedSize, size) ||
        !Fits(offsets[kProperties], er::kPropertyCountSize, size) ||
        !Fits(offsets[kBlob], er::kBlobSizeSize, size)) {
      return false;
    }
    long text_at = 0, length = 0;
    long at = offsets[kResult] + er::kFailureDescriptionSizeAt;
    if (!SkipText(r, size, &at, &text_at, &length)) return false;
    at = offsets[kBlob];
    long blob_at = 0, blob_size = 0;
    if (!SkipText(r, size, &at, &blob_at, &blob_size)) return false;
    const short count = Short(r + offsets[kProperties]);
    at = offsets[kProperties] + er::kPropertyCountSize;
    // The library's count > (size - at) / 4 without the division: the same
    // for a count and a rest that are not negative.
    if (count < 0 || 2L * er::kShortSize * count > size - at) return false;
    for (int i = 0; i < count; ++i) {
      if (!SkipText(r, size, &at, &text_at, &length) ||
          !SkipText(r, size, &at, &text_at, &length)) {
        return false;
      }
    }
    record->size = size;
    record->type = Short(r + offsets[kHeader] + er::kEventTypeAt);
    record->blob = r + blob_at;
    record->blob_size = static_cast<int>(blob_size);
    return true;
  }
};

}  // namespace

bool TakeLightRecord(char* bytes, long available, bool little, LightRecord* record) {
  if (bytes == nullptr) return false;
  return little ? Check<true>::Take(bytes, available, record)
                : Check<false>::Take(bytes, available, record);
}
