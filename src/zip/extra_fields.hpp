#pragma once
// The extra fields of a central header that change how an entry is read, and the checks on the
// others that a well-formed writer never gets wrong.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::zip {

// The header's own values; the ZIP64 field replaces those that are saturated.
struct HeaderSizes {
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t start_disk = 0;
};

struct ExtraFields {
  bool aes = false;
  std::optional<std::string> unicode_name;  // from the Info-ZIP Unicode path field
};

std::expected<ExtraFields, std::string> read_extra_fields(std::string_view extra,
                                                          std::string_view raw_name,
                                                          HeaderSizes& sizes);

}  // namespace corvane::zip
