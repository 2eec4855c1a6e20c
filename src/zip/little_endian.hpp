#pragma once
// Little-endian field access over archive bytes. Callers check the bounds first.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane::zip {

inline std::uint16_t load_u16(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t load_u32(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t load_u64(std::string_view bytes, std::size_t at) {
  return load_u32(bytes, at) | (static_cast<std::uint64_t>(load_u32(bytes, at + 4)) << 32);
}

// True when [at, at + length) lies inside `size` bytes, without overflowing.
inline bool fits(std::uint64_t at, std::uint64_t length, std::uint64_t size) {
  return at <= size && length <= size - at;
}

}  // namespace corvane::zip
