// Opens arbitrary bytes as an archive and opens and reads every entry, as extraction would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zip/zip_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive =
      corvane::zip::Archive::open(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) continue;
    (void)entry->enclosed_path();
    (void)entry->is_directory();
    (void)entry->read();
  }
  return 0;
}
