#include <zstd.h>

#include <bit>
#include <memory>

#include "zip/decoders.hpp"
#include "zip/growing_output.hpp"

namespace corvane::zip {
namespace {

// The library's default window limit, and its largest window on 64-bit systems.
constexpr int default_window_log = 27;
constexpr int largest_window_log = 31;

struct ContextFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// A window larger than the content is never used, and no frame expands by more than 2^16 (a
// three-byte block header can stand for 128 KiB), so the window the decoder may allocate is held
// to what the data can back; the library's default stays the floor for honest archives.
int window_log_limit(std::uint64_t declared_size, std::size_t compressed_size) {
  const std::uint64_t backed =
      std::min<std::uint64_t>(declared_size, (std::uint64_t{compressed_size} + 1) << 16);
  const int needed = static_cast<int>(std::bit_width(backed));
  return std::clamp(needed, default_window_log, largest_window_log);
}

}  // namespace

Decoded decode_zstd(std::string_view compressed, std::uint64_t declared_size) {
  std::unique_ptr<ZSTD_DCtx, ContextFree> context(ZSTD_createDCtx());
  if (!context) return std::unexpected(std::string("Allocation error : not enough memory"));
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax,
                         window_log_limit(declared_size, compressed.size()));
  GrowingOutput out(declared_size, compressed.size());
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  std::size_t frame_left = 1;  // bytes the current frame still expects; 0 between frames
  while (!out.full()) {
    if (in.pos == in.size && frame_left == 0) break;
    std::span<char> room = out.room();
    ZSTD_outBuffer target{room.data(), room.size(), 0};
    const std::size_t in_before = in.pos;
    frame_left = ZSTD_decompressStream(context.get(), &target, &in);
    if (ZSTD_isError(frame_left))
      return std::unexpected(std::string(ZSTD_getErrorName(frame_left)));
    out.produced(target.pos);
    if (in.pos == in.size && in.pos == in_before && target.pos == 0 && frame_left != 0) {
      return std::unexpected(std::string("incomplete frame"));
    }
  }
  if (!out.full()) return std::unexpected(std::string("Data corruption detected"));
  return std::move(out).take();
}

}  // namespace corvane::zip
