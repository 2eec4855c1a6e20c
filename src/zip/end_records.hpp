#pragma once
// Finding the central directory from the records at the end of an archive.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace corvane::zip {

struct DirectoryLocation {
  std::uint64_t offset = 0;  // first central header, in the bytes as given
  std::uint64_t size = 0;    // bytes of central headers from `offset`
  std::uint64_t entry_count = 0;
  std::uint64_t records_end = 0;  // where the end records begin: no header may run past it
  // Bytes in front of the archive proper (a self-extractor stub): stored offsets count from here.
  std::uint64_t prefix = 0;
};

std::expected<DirectoryLocation, std::string> locate_central_directory(std::string_view bytes);

}  // namespace corvane::zip
