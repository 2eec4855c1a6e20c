// Opens arbitrary bytes as an archive and opens and reads every entry, as extraction would. Every
// entry with an enclosed path must lead to a place inside the AddOns folder; an escape aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "zip/output_path.hpp"
#include "zip/zip_archive.hpp"

namespace {

// Pure text: nothing is written. The path, with "." and ".." taken as any system would take
// them, must be the folder itself or lie below it; the folder is taken as extraction takes it.
void check_inside(std::string_view folder, std::string_view enclosed) {
  const std::string path = corvane::output_path(folder, enclosed);
  const auto base = std::filesystem::path(corvane::output_path(folder, "")).lexically_normal();
  const auto place = std::filesystem::path(path).lexically_normal();
  auto inner = place.begin();
  for (auto outer = base.begin(); outer != base.end() && !outer->empty(); ++outer, ++inner) {
    if (inner == place.end() || *inner != *outer) {
      std::fprintf(stderr, "entry %.*s leaves %.*s: %s\n", static_cast<int>(enclosed.size()),
                   enclosed.data(), static_cast<int>(folder.size()), folder.data(), path.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive =
      corvane::zip::Archive::open(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) continue;
    if (const auto enclosed = entry->enclosed_path()) {
      for (std::string_view folder : {"/games/wow/_retail_/Interface/AddOns",
                                      "/games/wow/_retail_/Interface/AddOns/", "AddOns\\"})
        check_inside(folder, *enclosed);
    }
    (void)entry->is_directory();
    (void)entry->read();
  }
  return 0;
}
