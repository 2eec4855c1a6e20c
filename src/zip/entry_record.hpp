#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::zip {

// What the central directory (checked against the local header) says about one entry.
struct EntryRecord {
  std::string name;  // UTF-8
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t header_start = 0;  // its local header, in the bytes as given
  std::uint64_t data_start = 0;    // in the bytes as given
  bool has_aes_field = false;
};

namespace flag {
inline constexpr std::uint16_t encrypted = 1 << 0;
inline constexpr std::uint16_t utf8_name = 1 << 11;
}  // namespace flag

// Compression method numbers of the zip format.
namespace method {
inline constexpr std::uint16_t stored = 0;
inline constexpr std::uint16_t deflate = 8;
inline constexpr std::uint16_t deflate64 = 9;
inline constexpr std::uint16_t bzip2 = 12;
inline constexpr std::uint16_t lzma = 14;
inline constexpr std::uint16_t zstd = 93;
inline constexpr std::uint16_t xz = 95;
inline constexpr std::uint16_t aes = 99;
}  // namespace method

// The central directory's header record, which the end records point to.
inline constexpr std::uint32_t central_header_signature = 0x02014b50;
inline constexpr std::size_t central_header_size = 46;

}  // namespace corvane::zip
