#include "tool/data_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tool/fixlog_agent.h"

namespace {

static_assert(kDataCopyBufferSize % kDataChunkSize == 0, "a block holds whole chunks");
char g_copy_buffer[kDataCopyBufferSize];

bool IsRegular(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// The kernel's copy of the first bytes of `in` (not read from yet) to the end
// of what `out` holds: as many of `size` bytes as it copies before the end of
// `in`, an error, or a pair of files it cannot copy between. Returns the
// bytes copied, the positions of both streams just after them; -1 when
// `out` cannot be brought to that position. Whatever it leaves goes through
// the reads and writes, which meet the same end or error and report it.
int64_t CopyByKernel(std::FILE* in, int64_t size, std::FILE* out) {
  if (in == nullptr || size <= 0 || std::fflush(out) != 0) return 0;
  const int in_fd = fileno(in);
  const int out_fd = fileno(out);
  if (in_fd < 0 || out_fd < 0 || !IsRegular(in_fd) || !IsRegular(out_fd)) return 0;
  if (std::ftell(in) != 0 || lseek(in_fd, 0, SEEK_CUR) != 0) return 0;
  int64_t copied = 0;
  while (copied < size) {
    const int64_t left = size - copied;
    constexpr int64_t kMaxAsk = int64_t{1} << 30;
    const auto ask = static_cast<std::size_t>(left > kMaxAsk ? kMaxAsk : left);
    const ssize_t n = copy_file_range(in_fd, nullptr, out_fd, nullptr, ask, 0);
    if (n <= 0) break;
    copied += n;
  }
  if (copied == 0) return 0;
  // The streams take up the descriptors' positions (their buffers are empty).
  const off_t out_at = lseek(out_fd, 0, SEEK_CUR);
  if (out_at < 0 || fseeko(out, out_at, SEEK_SET) != 0) return -1;
  // Should this fail, the stream reads on at the descriptor's position,
  // which is the same place.
  static_cast<void>(fseeko(in, static_cast<off_t>(copied), SEEK_SET));
  return copied;
}

}  // namespace

bool CopyDataChunks(std::FILE* in, const char* data_name, int64_t size, std::FILE* out,
                    std::size_t block) {
  if (block < kDataChunkSize || block > kDataCopyBufferSize) block = kDataChunkSize;
  block -= block % kDataChunkSize;
  int64_t copied = CopyByKernel(in, size, out);
  if (copied < 0) return false;
  // The kernel stopped inside a chunk: the rest of that chunk is read as the
  // chunk's own read would go on, and it is short when that read is.
  const auto head = static_cast<std::size_t>(copied % static_cast<int64_t>(kDataChunkSize));
  if (head > 0 && copied < size) {
    const int64_t left = size - copied;
    const std::size_t n = left >= static_cast<int64_t>(kDataChunkSize - head)
                              ? kDataChunkSize - head
                              : static_cast<std::size_t>(left);
    const std::size_t got = std::fread(g_copy_buffer, 1, n, in);
    if (got < n) {
      prt_warn("Datafile read partially: %s\n", data_name);
      std::memset(g_copy_buffer + got, 0, n - got);
    }
    if (std::fwrite(g_copy_buffer, 1, n, out) != n) return false;
    copied += static_cast<int64_t>(n);
  }
  for (int64_t remaining = size - copied; remaining > 0;) {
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
