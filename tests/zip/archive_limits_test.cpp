// Archives that would fill the disk: many entries each just under the entry bound, each with its
// own data, or a great many small ones. They are refused when opened, so nothing of them is
// written, while archives within the limits open as before.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "tool_archives.hpp"
#include "zip/extract_zip.hpp"
#include "zip/zip_archive.hpp"
#include "zip_builder.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t just_under_a_gib = (std::uint32_t{1} << 30) - 1;
const std::string too_much = "invalid Zip archive: Entries add up to more than the 4 GiB limit";
const std::string too_many = "invalid Zip archive: More entries than the limit of 20000";

// An entry that declares `size` bytes; what it holds is never decoded when the archive is opened.
EntrySpec declaring(std::string name, std::uint32_t size) {
  return {.name = std::move(name), .content = "x", .declared_size = size};
}

// Four files just under the entry bound and a last entry `last`.
std::string four_gib_and(EntrySpec last) {
  std::vector<EntrySpec> entries;
  for (int i = 0; i < 4; ++i)
    entries.push_back(declaring(fmt::format("MyAddon/Media/Part{}.blp", i), just_under_a_gib));
  entries.push_back(std::move(last));
  return build_archive({.entries = std::move(entries)}).bytes;
}

std::string empty_entries(std::size_t count) {
  std::vector<EntrySpec> entries;
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back({.name = fmt::format("MyAddon/Empty{}.lua", i)});
  return build_archive({.entries = std::move(entries)}).bytes;
}

// A ZIP64 field that declares `size` for an entry whose header says to look there.
EntrySpec declaring_in_zip64(std::string name, std::uint64_t size) {
  return {.name = std::move(name),
          .content = "x",
          .central_extra = extra_field(0x0001, le64(size)),
          .declared_size = 0xFFFFFFFF};
}

struct LimitCase {
  const char* name;
  std::string (*archive)();
  std::string opened;  // "ok" or the reader's text
};

void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << c.name;
}

class ArchiveLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ArchiveLimits, OpeningCountsEveryEntryAndTheFilesDeclaredSizes) {
  auto archive = zip::Archive::open(GetParam().archive());
  EXPECT_EQ(archive ? "ok" : archive.error(), GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ArchiveLimits,
    ::testing::Values(
        // 4 x (1 GiB - 1) + 4 bytes is 4 GiB exactly.
        LimitCase{"exactly_four_gib",
                  [] { return four_gib_and(declaring("MyAddon/MyAddon.toc", 4)); }, "ok"},
        LimitCase{"one_byte_more", [] { return four_gib_and(declaring("MyAddon/MyAddon.toc", 5)); },
                  too_much},
        // Neither a folder nor a name that leaves the AddOns folder writes any content.
        LimitCase{"folder_entries_write_no_content",
                  [] { return four_gib_and(declaring("MyAddon/Media/", just_under_a_gib)); }, "ok"},
        LimitCase{"names_that_leave_are_never_written",
                  [] { return four_gib_and(declaring("../Outside.blp", just_under_a_gib)); }, "ok"},
        LimitCase{"sizes_that_wrap_around_64_bits",
                  [] {
                    return build_archive(
                               {.entries = {declaring_in_zip64("MyAddon/A.blp", 1ull << 63),
                                            declaring_in_zip64("MyAddon/B.blp", 1ull << 63),
                                            declaring("MyAddon/MyAddon.toc", 5)}})
                        .bytes;
                  },
                  too_much},
        LimitCase{"twenty_thousand_entries", [] { return empty_entries(20000); }, "ok"},
        LimitCase{"one_entry_more", [] { return empty_entries(20001); }, too_many}),
    [](const auto& info) { return std::string(info.param.name); });

// Python's zipfile writes one small file and then `count` entries of just under 1 GiB of zeros,
// each with its own data, compressed as `compression` (a zipfile constant). Compressing a
// gigabyte takes seconds, so the one entry's compressed form is made once by zlib or bz2 and
// written again for each entry; zipfile still writes every record and checksum itself.
std::string just_under_the_bound_command(const std::string& compression, int count) {
  return fmt::format(R"(python3 - <<'PY'
import bz2, zipfile, zlib
size = (1 << 30) - 1
block = bytes(1 << 20)
def zeros():
    left = size
    while left:
        step = min(left, len(block))
        yield memoryview(block)[:step]
        left -= step
method = zipfile.{0}
if method == zipfile.ZIP_DEFLATED:
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_RLE)
else:
    compressor = bz2.BZ2Compressor(9)
stream = b''.join(compressor.compress(part) for part in zeros()) + compressor.flush()
class Replay:
    def compress(self, data):
        return b''
    def flush(self):
        return stream
with zipfile.ZipFile('../out.zip', 'w', compression=method) as archive:
    archive.writestr('MyAddon/MyAddon.toc', '## Title: My Addon\n')
    zipfile._get_compressor = lambda *args, **kwargs: Replay()
    for i in range({1}):
        with archive.open(f'MyAddon/Media/Part{{i}}.blp', 'w') as target:
            for part in zeros():
                target.write(part)
PY)",
                     compression, count);
}

// Python's zipfile writes `count` empty files.
std::string empty_files_command(int count) {
  return fmt::format(R"(python3 - <<'PY'
import zipfile
with zipfile.ZipFile('../out.zip', 'w') as archive:
    for i in range({}):
        archive.writestr(f'MyAddon/Locales/Empty{{i}}.lua', '')
PY)",
                     count);
}

struct BombCase {
  const char* name;
  std::string command;
  std::string reason;
};

void PrintTo(const BombCase& c, std::ostream* out) {
  *out << c.name;
}

class DiskFillingArchive : public ::testing::TestWithParam<BombCase> {};

TEST_P(DiskFillingArchive, IsRefusedBeforeAnythingIsWritten) {
  const std::string archive = archive_made_by(GetParam().command, {});
  ASSERT_LT(archive.size(), std::size_t{5} << 20);
  TempDir temp;
  const fs::path addons = temp / "AddOns";

  const auto result = extract_zip(archive, addons.string(), {});

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid zip file: " + GetParam().reason);
  EXPECT_FALSE(fs::exists(addons));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DiskFillingArchive,
    ::testing::Values(BombCase{"deflate_entries_just_under_the_bound",
                               just_under_the_bound_command("ZIP_DEFLATED", 4), too_much},
                      BombCase{"bzip2_entries_just_under_the_bound",
                               just_under_the_bound_command("ZIP_BZIP2", 4), too_much},
                      BombCase{"empty_entries", empty_files_command(20001), too_many}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
