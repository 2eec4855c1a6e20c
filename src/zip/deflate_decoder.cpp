#include <libdeflate.h>

#include <algorithm>
#include <memory>

#include "zip/decoders.hpp"
#include "zip/growing_output.hpp"

namespace corvane::zip {
namespace {

// Two bits can stand for a 258-byte match, so no Deflate stream expands by more than this.
constexpr std::uint64_t max_expansion = 1032;

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

}  // namespace

// A declared size that the compressed data plausibly backs is decoded in one call into a buffer
// of that size. A larger one starts smaller and doubles only while libdeflate runs out of room,
// so a lying size never costs more memory than twice the real output.
Decoded decode_deflate(std::string_view compressed, std::uint64_t declared_size) {
  const std::string corrupt = "corrupt deflate stream";
  if (declared_size > (std::uint64_t{compressed.size()} + 1) * max_expansion)
    return std::unexpected(corrupt);
  libdeflate_decompressor* decompressor = thread_decompressor();
  if (decompressor == nullptr) return std::unexpected(corrupt);

  constexpr std::uint64_t plausible_ratio = 16;
  constexpr std::uint64_t small_output = 16 << 20;
  std::uint64_t capacity = std::min(
      declared_size, std::max(small_output, std::uint64_t{compressed.size()} * plausible_ratio));
  std::string out;
  for (;;) {
    resize_uninitialized(out, static_cast<std::size_t>(capacity));
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(
        decompressor, compressed.data(), compressed.size(), out.data(), out.size(), &produced);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE && capacity < declared_size) {
      capacity = std::min(declared_size, capacity * 2);
      continue;
    }
    if (result != LIBDEFLATE_SUCCESS || produced != declared_size) return std::unexpected(corrupt);
    return out;
  }
}

}  // namespace corvane::zip
