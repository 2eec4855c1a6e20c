/*
 * Inflates a page asset's Brotli bytes into a string with one streaming decoder, draining output
 * in 16 KiB chunks; any decoder failure, truncation or trailing input gives nothing rather than a
 * partial page.
 */
#include <brotli/decode.h>

#include <memory>

#include "builtin/builtin_config.hpp"

namespace corvane {
namespace {

// Lets unique_ptr release the decoder on every return path, including the failure returns.
struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> decompress_asset(const PageAsset& asset) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string out;
  std::size_t available_in = asset.brotli.size();
  const std::uint8_t* next_in = asset.brotli.data();
  for (;;) {
    std::uint8_t chunk[16384];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    // The chunk was filled, so loop to drain more from the same input.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Exactly one whole stream: a truncated one, or bytes after its end, mean a damaged asset.
    if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return out;
    return std::nullopt;
  }
}

}  // namespace corvane
