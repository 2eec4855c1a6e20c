#pragma once
// Writes zip archives byte by byte, so that tests control every field and can damage any of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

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

// The compressed form of `content` as a zip entry of that method stores it (Deflate64 excepted).
std::string compress(std::uint16_t method, std::string_view content);

struct EntrySpec {
  std::string name;  // stored bytes
  std::string content;
  std::uint16_t method = method::stored;
  std::uint16_t flags = 0;
  std::string central_extra;
  std::optional<std::uint32_t> crc32;          // instead of the content's
  std::optional<std::string> compressed;       // instead of compress(method, content)
  std::optional<std::uint32_t> declared_size;  // instead of the content's size
  bool zip64 = false;                          // sizes and offset in a ZIP64 field
};

struct ArchiveSpec {
  std::vector<EntrySpec> entries;
  bool zip64_end = false;  // ZIP64 end record and locator
  std::string zip64_extensible_data;
  std::string comment;
  std::string prefix;  // bytes in front of the archive, as in a self-extractor
};

// Where the builder put each record, for tests that damage them.
struct BuiltArchive {
  std::string bytes;
  std::vector<std::size_t> local_headers;
  std::vector<std::size_t> central_headers;
  std::size_t central_start = 0;
  std::size_t central_size = 0;
  std::optional<std::size_t> zip64_end;
  std::optional<std::size_t> zip64_locator;
  std::size_t end = 0;
};

BuiltArchive build_archive(const ArchiveSpec& layout);

// Extra-field records: id, length, data.
std::string extra_field(std::uint16_t id, std::string_view data);
std::string le16(std::uint16_t value);
std::string le32(std::uint32_t value);
std::string le64(std::uint64_t value);

void put_u16(std::string& bytes, std::size_t at, std::uint16_t value);
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value);
void put_u64(std::string& bytes, std::size_t at, std::uint64_t value);

std::uint32_t crc32_of(std::string_view bytes);

// Text that compresses a little (so that decoders have matches to follow) but not to nothing.
std::string sample_text(std::size_t size, unsigned seed = 1);

}  // namespace corvane::testing
