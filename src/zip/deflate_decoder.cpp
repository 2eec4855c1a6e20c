#include <libdeflate.h>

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

Decoded decode_deflate(std::string_view compressed, std::uint64_t declared_size) {
  const std::string corrupt = "corrupt deflate stream";
  if (declared_size > (std::uint64_t{compressed.size()} + 1) * max_expansion)
    return std::unexpected(corrupt);
  libdeflate_decompressor* decompressor = thread_decompressor();
  if (decompressor == nullptr) return std::unexpected(corrupt);
  std::string out;
  resize_uninitialized(out, static_cast<std::size_t>(declared_size));
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor, compressed.data(), compressed.size(), out.data(), out.size(), nullptr);
  if (result != LIBDEFLATE_SUCCESS) return std::unexpected(corrupt);
  return out;
}

}  // namespace corvane::zip
