// CopyDataChunks: copies one user data file into the agent data file.
//
// `size` bytes (the size the file's status gave) are written whatever the
// reads return, in chunks of kDataChunkSize bytes: a chunk that reads short
// is reported ("Datafile read partially: " when some of its bytes were read,
// "Failed to read datafile: " when none were, each with the file's name) and
// completed with zero bytes, so the agent data file grows by exactly `size`.
// A null `in` (a file that could not be opened) gives `size` zero bytes and
// no warning.
//
// Chunks travel in blocks of `block` bytes (a multiple of the chunk size, at
// most kDataCopyBufferSize) through one fixed buffer: one fread per block,
// which a stream whose buffer is no larger than the block reads straight
// into the buffer, and one fwrite per block. The result is that of reading
// chunk by chunk: the chunks the block's read filled are whole; the chunk in
// which it stopped has what it got; every later chunk of the block is read
// on its own.
//
// Between regular files the kernel copies first (copy_file_range, from the
// start of `in`, which nothing has read yet, to the end of what `out`
// holds, its buffered bytes written before); where it stops (the end of
// `in`, an error, or files it cannot copy between) the chunk reads go on
// from there, as the chunk in which it stopped would have gone on, so the
// result, warnings included, is still that of reading chunk by chunk.
//
// Returns false as soon as a write to `out` fails.
#ifndef FIXLOG_TOOL_DATA_COPY_H_
#define FIXLOG_TOOL_DATA_COPY_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::size_t kDataChunkSize = 8192;
constexpr std::size_t kDataCopyBufferSize = std::size_t{1} << 20;

bool CopyDataChunks(std::FILE* in, const char* data_name, int64_t size, std::FILE* out,
                    std::size_t block);

#endif  // FIXLOG_TOOL_DATA_COPY_H_
