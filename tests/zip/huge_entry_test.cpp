// An archive of a few megabytes that unpacks to gigabytes: extraction refuses the entry before it
// takes the memory, keeps what came before it, and the process goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "tool_archives.hpp"
#include "zip/extract_zip.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// A line of /proc/self/status in bytes: "VmRSS" is resident now, "VmHWM" the peak.
std::size_t status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stoull(line.substr(key.size() + 1)) * 1024;  // given in kB
  }
  throw std::runtime_error("no " + std::string(key) + " in /proc/self/status");
}

// Starts the peak over from what is resident now, so that earlier tests do not count.
bool reset_peak() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return clear_refs.good();
}

// Written by Python's zipfile as a stream, which is how an entry of that size is made without
// holding it: about 2 MB of Deflate in ZIP64 records, between two small files.
const char* const two_gib_of_zeros = R"(python3 - <<'PY'
import zipfile
with zipfile.ZipFile('../out.zip', 'w', compression=zipfile.ZIP_DEFLATED) as archive:
    archive.writestr('MyAddon/MyAddon.toc', '## Title: My Addon\n')
    with archive.open('MyAddon/zeros.blp', 'w', force_zip64=True) as target:
        block = bytes(1 << 20)
        for _ in range(2048):
            target.write(block)
    archive.writestr('MyAddon/Later.lua', 'later')
PY)";

TEST(HugeEntry, IsRefusedBeforeItsMemoryIsTaken) {
  const std::string archive = archive_made_by(two_gib_of_zeros, {});
  ASSERT_LT(archive.size(), std::size_t{16} << 20);
  TempDir temp;
  const fs::path addons = temp / "AddOns";

  ASSERT_TRUE(reset_peak());
  const std::size_t before = status_bytes("VmRSS");
  const auto result = extract_zip(archive, addons.string(), {});
  const std::size_t peak = status_bytes("VmHWM");

  // Far below the 2 GiB the entry would take, and below the 1 GiB an entry may take.
  EXPECT_LT(peak - before, std::size_t{64} << 20) << "peak resident memory grew that much";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Failed to read zip entry: invalid Zip archive: Entry is larger than the 1 GiB limit");
  EXPECT_EQ(read_text(addons / "MyAddon/MyAddon.toc"), "## Title: My Addon\n");
  EXPECT_FALSE(fs::exists(addons / "MyAddon/zeros.blp"));
  EXPECT_FALSE(fs::exists(addons / "MyAddon/Later.lua"));
}

}  // namespace
}  // namespace corvane::testing
