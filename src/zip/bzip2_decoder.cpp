/*
 * Decodes one bzip2 entry into a buffer of its declared size. The loop feeds libbz2 slices of the
 * input and of GrowingOutput's free room, and records each round's output. It runs until the
 * output is full, the stream ends, libbz2 reports an error, or a round makes no progress. A stream
 * that ends before the declared size is an error.
 */
#include <bzlib.h>

#include <climits>

#include "zip/decoders.hpp"
#include "zip/growing_output.hpp"

namespace corvane::zip {
namespace {

// libbz2 counts in unsigned int, so large buffers go in slices.
unsigned int slice(std::size_t size) {
  // Example: with 5 GiB left, a round offers UINT_MAX bytes and the rest goes in the next rounds.
  return static_cast<unsigned int>(std::min<std::size_t>(size, UINT_MAX));
}

}  // namespace

Decoded decode_bzip2(std::string_view compressed, std::uint64_t declared_size) {
  bz_stream stream{};
  // Default small-memory mode off, no verbosity.
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
    return std::unexpected(std::string("corrupt bzip2 stream"));
  GrowingOutput out(declared_size, compressed.size());
  const char* next_in = compressed.data();
  std::size_t left_in = compressed.size();
  std::string failure;
  while (!out.full()) {
    std::span<char> room = out.room();
    stream.next_in = const_cast<char*>(next_in);
    stream.avail_in = slice(left_in);
    stream.next_out = room.data();
    stream.avail_out = slice(room.size());
    const unsigned int in_before = stream.avail_in;
    const unsigned int out_before = stream.avail_out;
    const int status = BZ2_bzDecompress(&stream);
    const std::size_t used = in_before - stream.avail_in;
    next_in += used;
    left_in -= used;
    out.produced(out_before - stream.avail_out);
    if (status == BZ_STREAM_END) break;
    if (status != BZ_OK) {
      failure = "corrupt bzip2 stream";
      break;
    }
    // With all the input used and nothing read or written this round, more rounds could not
    // progress.
    if (left_in == 0 && used == 0 && out_before == stream.avail_out) {
      failure = "decompression not finished but EOF reached";
      break;
    }
  }
  BZ2_bzDecompressEnd(&stream);
  // Example: a declared size of 100 with a stream that ends after 80 bytes fails here.
  if (failure.empty() && !out.full()) failure = "corrupt bzip2 stream";
  if (!failure.empty()) return std::unexpected(failure);
  return std::move(out).take();
}

}  // namespace corvane::zip
