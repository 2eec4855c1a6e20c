#pragma once
// One function per compression method. Each returns the decoded bytes or the method's text for
// damaged data. The content must have the declared size: a stream that ends before it is damaged,
// and one that would go on is cut there and left to the caller's CRC-32 check.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace corvane::zip {

using Decoded = std::expected<std::string, std::string>;

// Whole-buffer decoding: the stream must produce exactly the declared size.
Decoded decode_deflate(std::string_view compressed, std::uint64_t declared_size);
Decoded decode_deflate64(std::string_view compressed, std::uint64_t declared_size);
Decoded decode_bzip2(std::string_view compressed, std::uint64_t declared_size);
// The zip form: a version, the properties' size, five LZMA properties, then a raw LZMA1 stream.
Decoded decode_lzma(std::string_view compressed, std::uint64_t declared_size);
Decoded decode_zstd(std::string_view compressed, std::uint64_t declared_size);
Decoded decode_xz(std::string_view compressed, std::uint64_t declared_size);

}  // namespace corvane::zip
