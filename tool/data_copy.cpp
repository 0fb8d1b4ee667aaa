#include "tool/data_copy.h"

#include <cstring>

#include "tool/fixlog_agent.h"

namespace {

static_assert(kDataCopyBufferSize % kDataChunkSize == 0, "a block holds whole chunks");
char g_copy_buffer[kDataCopyBufferSize];

}  // namespace

bool CopyDataChunks(std::FILE* in, const char* data_name, int64_t size, std::FILE* out,
                    std::size_t block) {
  if (block < kDataChunkSize || block > kDataCopyBufferSize) block = kDataChunkSize;
  block -= block % kDataChunkSize;
  for (int64_t remaining = size; remaining > 0;) {
    const std::size_t n =
        remaining >= static_cast<int64_t>(block) ? block : static_cast<std::size_t>(remaining);
    const std::size_t read = in != nullptr ? std::fread(g_copy_buffer, 1, n, in) : 0;
    for (std::size_t at = 0; at < n && read < n;) {
      const std::size_t chunk = n - at >= kDataChunkSize ? kDataChunkSize : n - at;
      std::size_t got = chunk;
      if (read < at + chunk) {
        if (read >= at) {
          got = read - at;  // the block's read stopped in this chunk
        } else {
          got = in != nullptr ? std::fread(g_copy_buffer + at, 1, chunk, in) : 0;
        }
      }
      if (got < chunk) {
        if (in != nullptr) {
          prt_warn(got > 0 ? "Datafile read partially: %s\n" : "Failed to read datafile: %s\n",
                   data_name);
        }
        std::memset(g_copy_buffer + at + got, 0, chunk - got);
      }
      at += chunk;
    }
    if (std::fwrite(g_copy_buffer, 1, n, out) != n) return false;
    remaining -= static_cast<int64_t>(n);
  }
  return true;
}
