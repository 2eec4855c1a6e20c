// How stored names become entry names, enclosed paths and directory flags.
#include <gtest/gtest.h>

#include "zip/enclosed_path.hpp"
#include "zip/zip_archive.hpp"
#include "zip_builder.hpp"

namespace corvane::testing {
namespace {

// Builds an archive of one entry named `stored`, with the given general-purpose flags and central
// extra field, opens it and returns entry 0's name. If opening or reading the entry fails, it
// records a non-fatal failure and returns an empty string, so the caller's comparison fails too.
std::string name_read_back(const std::string& stored, std::uint16_t flags = 0,
                           const std::string& extra = "") {
  auto archive = zip::Archive::open(
      build_archive(
          {.entries = {{.name = stored, .content = "x", .flags = flags, .central_extra = extra}}})
          .bytes);
  EXPECT_TRUE(archive) << archive.error();
  if (!archive) return {};
  auto entry = archive->entry(0);
  EXPECT_TRUE(entry) << entry.error();
  return entry ? entry->name() : std::string();
}

// Without bit 11 (0x0800) of the flags, the stored bytes are read as code page 437 and come back
// as UTF-8. A plain ASCII name comes back unchanged.
TEST(EntryName, DecodesCodePage437WithoutTheUtf8Flag) {
  EXPECT_EQ(name_read_back("Caf\x82/\x80\x9b\xe1\xff.lua"), "Café/Ç¢ß\u00a0.lua");
  EXPECT_EQ(name_read_back("Plain/Core.lua"), "Plain/Core.lua");
}

TEST(EntryName, KeepsUtf8WithTheFlag) {
  EXPECT_EQ(name_read_back("Café/Core.lua", 0x0800), "Café/Core.lua");
}

// The 0x7075 field holds a version byte of 1, then the CRC-32 of the stored name, then a name in
// UTF-8. Because that CRC matches the stored bytes, the field's name is taken instead of the code
// page 437 reading.
TEST(EntryName, TakesTheUnicodePathFieldWhoseCrcMatches) {
  const std::string stored = "Caf\x82.lua";
  const std::string field =
      extra_field(0x7075, std::string("\x01", 1) + le32(crc32_of(stored)) + "Café-€.lua");
  EXPECT_EQ(name_read_back(stored, 0, field), "Café-€.lua");
}

// A name ending in '/' or '\' marks a directory. A trailing "." is a file, and so is the empty
// name, which has no last character.
TEST(EntryName, DirectoryFlagFollowsTheLastCharacter) {
  ArchiveSpec layout;
  for (const char* name : {"MyAddon/", "MyAddon\\Media\\", "MyAddon/Core.lua", "MyAddon/.", ""}) {
    layout.entries.push_back({.name = name});
  }
  auto archive = zip::Archive::open(build_archive(layout).bytes);
  ASSERT_TRUE(archive) << archive.error();
  std::vector<bool> flags;
  for (std::size_t i = 0; i < archive->entry_count(); ++i)
    flags.push_back(archive->entry(i)->is_directory());
  EXPECT_EQ(flags, (std::vector<bool>{true, true, false, false, false}));
}

struct PathCase {
  std::string name;
  bool enclosed;
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << '"' << c.name << '"';
}

class EnclosedPath : public ::testing::TestWithParam<PathCase> {};

// An enclosed name comes back unchanged; any other name gives nullopt.
TEST_P(EnclosedPath, IsTheNameOnlyWhenItStaysInside) {
  const auto path = zip::enclosed_path(GetParam().name);
  if (GetParam().enclosed) {
    EXPECT_EQ(path, std::optional<std::string_view>(GetParam().name));
  } else {
    EXPECT_EQ(path, std::nullopt);
  }
}

// ".." is resolved in the text, so a name stays enclosed while it never climbs above its start:
// "a/b/../../x.lua" ends at x.lua. "..x" is an ordinary component, and "C:" counts only as the
// first component. A leading separator, a drive letter, UNC and device prefixes and an embedded
// NUL are refused.
INSTANTIATE_TEST_SUITE_P(
    Names, EnclosedPath,
    ::testing::Values(PathCase{"MyAddon/Core.lua", true}, PathCase{"MyAddon\\Core.lua", true},
                      PathCase{"MyAddon/", true}, PathCase{"./MyAddon/Core.lua", true},
                      PathCase{"a/../b/x.lua", true}, PathCase{"a//b/./../x.lua", true},
                      PathCase{"a/b/../../x.lua", true}, PathCase{"", true},
                      PathCase{"..x/y", true}, PathCase{"a/C:x", true}, PathCase{"../x.lua", false},
                      PathCase{"./../x.lua", false}, PathCase{"a/../../x.lua", false},
                      PathCase{"a\\..\\..\\x.lua", false}, PathCase{"a/./../..", false},
                      PathCase{"/x.lua", false}, PathCase{"\\x.lua", false},
                      PathCase{"C:x.lua", false}, PathCase{"c:\\x.lua", false},
                      PathCase{"C:/x.lua", false}, PathCase{"\\\\server\\share\\x.lua", false},
                      PathCase{"//server/share/x.lua", false}, PathCase{"\\\\?\\C:\\x.lua", false},
                      PathCase{"\\\\.\\COM1", false}, PathCase{std::string("a\0b.lua", 7), false}));

}  // namespace
}  // namespace corvane::testing
