/*
 * Decodes the two zip methods that liblzma backs, into a GrowingOutput capped at the entry's
 * declared size. decode_lzma reads the zip LZMA header, turns its five property bytes into an
 * LZMA1 raw filter, shrinks the dictionary to what the data can back and runs the raw decoder;
 * decode_xz runs liblzma's stream decoder over the whole input. Both share run, which maps
 * liblzma's return codes to three outcomes, and both refuse output that stops short of the
 * declared size.
 */
#include <lzma.h>

#include <cstdlib>

#include "zip/decoders.hpp"
#include "zip/growing_output.hpp"
#include "zip/little_endian.hpp"

namespace corvane::zip {
namespace {

constexpr std::size_t lzma_header_size = 4;  // version (2 bytes), properties' size (2 bytes)
constexpr std::size_t lzma_properties_size = 5;

// done covers both a stream end and an output that reached its declared size; input left after
// that point is never read.
enum class Outcome { done, damaged, truncated };

// Runs a prepared liblzma decoder over the whole input until the stream ends, the output reaches
// the declared size, or no further progress is possible.
Outcome run(lzma_stream& stream, std::string_view input, GrowingOutput& out) {
  stream.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  stream.avail_in = input.size();
  while (!out.full()) {
    std::span<char> room = out.room();
    stream.next_out = reinterpret_cast<std::uint8_t*>(room.data());
    stream.avail_out = room.size();
    const std::size_t in_before = stream.avail_in;
    const lzma_ret status = lzma_code(&stream, LZMA_RUN);
    const std::size_t made = room.size() - stream.avail_out;
    out.produced(made);
    if (status == LZMA_STREAM_END) return Outcome::done;
    if (status != LZMA_OK && status != LZMA_BUF_ERROR) return Outcome::damaged;
    // All input was already gone before this call and the call produced nothing, so no further
    // call can progress; checking in_before gives the decoder one more call after the input runs
    // out to flush what it still holds.
    if (stream.avail_in == 0 && in_before == 0 && made == 0) return Outcome::truncated;
    if (status == LZMA_BUF_ERROR) return Outcome::truncated;
  }
  return Outcome::done;
}

}  // namespace

Decoded decode_lzma(std::string_view compressed, std::uint64_t declared_size) {
  const std::string invalid = "Invalid LZMA stream";
  // Fewer than 9 bytes cannot hold the header and the properties; bytes 2 and 3 give the
  // properties' size, which must be 5.
  if (compressed.size() < lzma_header_size + lzma_properties_size ||
      load_u16(compressed, 2) != lzma_properties_size) {
    return std::unexpected(invalid);
  }
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const auto* properties =
      reinterpret_cast<const std::uint8_t*>(compressed.data() + lzma_header_size);
  if (lzma_properties_decode(&filters[0], nullptr, properties, lzma_properties_size) != LZMA_OK) {
    return std::unexpected(invalid);
  }
  // No match reaches further back than the content is long, so a larger dictionary is never
  // needed; this keeps a lying header from making the decoder allocate gigabytes.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const std::uint64_t backed =
      std::min<std::uint64_t>(declared_size, (std::uint64_t{compressed.size()} + 1) << 16);
  // The upper bound is raised to the minimum when needed, so the clamp's range is never inverted.
  // Example: 1000 compressed bytes, 10 MiB declared, 64 MiB in the header: backed = min(10 MiB,
  // 1001 << 16) = 10 MiB, which lies inside the range, so the dictionary is 10 MiB.
  options->dict_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      backed, LZMA_DICT_SIZE_MIN, std::max<std::uint64_t>(options->dict_size, LZMA_DICT_SIZE_MIN)));

  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret started = lzma_raw_decoder(&stream, filters);
  // Freed before the start result is checked, so the options block is released on both paths.
  std::free(options);
  if (started != LZMA_OK) return std::unexpected(invalid);
  GrowingOutput out(declared_size, compressed.size());
  const Outcome outcome =
      run(stream, compressed.substr(lzma_header_size + lzma_properties_size), out);
  lzma_end(&stream);
  // A stream that ends or is cut off before the declared size is reached is refused with the same
  // message.
  if (outcome != Outcome::done || !out.full()) return std::unexpected(invalid);
  return std::move(out).take();
}

Decoded decode_xz(std::string_view compressed, std::uint64_t declared_size) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) {
    return std::unexpected(std::string("corrupt xz stream"));
  }
  GrowingOutput out(declared_size, compressed.size());
  const Outcome outcome = run(stream, compressed, out);
  lzma_end(&stream);
  // Unlike raw LZMA, a cut-off xz stream gets its own message, apart from damaged data or a stream
  // that ends short.
  if (outcome == Outcome::damaged || (outcome == Outcome::done && !out.full()))
    return std::unexpected(std::string("corrupt xz stream"));
  if (outcome == Outcome::truncated) return std::unexpected(std::string("premature eof"));
  return std::move(out).take();
}

}  // namespace corvane::zip
