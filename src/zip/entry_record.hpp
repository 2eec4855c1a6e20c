#pragma once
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
  std::uint64_t data_start = 0;  // in the bytes as given
  bool has_aes_field = false;
};

namespace flag {
inline constexpr std::uint16_t encrypted = 1 << 0;
inline constexpr std::uint16_t utf8_name = 1 << 11;
}  // namespace flag

}  // namespace corvane::zip
