// Every compression method the reader decodes, on archives made by the tools that write them.
#include <gtest/gtest.h>

#include <random>

#include "tool_archives.hpp"
#include "zip/zip_archive.hpp"
#include "zip_builder.hpp"

namespace corvane::testing {
namespace {

using zip::Archive;

// Random bytes repeated 40,000 bytes later (beyond Deflate's 32 KiB window, within Deflate64's)
// and a long run that Deflate64 codes as one match longer than 258 bytes.
std::string far_repeats() {
  std::mt19937 random(7);
  std::string block(40000, '\0');
  for (char& c : block) c = static_cast<char>(random());
  return block + block + std::string(70000, 'a') + block;
}

FileTree sample_files() {
  return {{"MyAddon/MyAddon.toc", "## Interface: 110000\n## Title: My Addon\nCore.lua\n"},
          {"MyAddon/Core.lua", sample_text(200000)},
          {"MyAddon/Media/far.bin", far_repeats()},
          {"MyAddon/empty.txt", ""},
          // Small files: output buffers of a few bytes must come out exactly as declared.
          {"MyAddon/one.lua", "x"},
          {"MyAddon/sixteen.lua", "local a = 16 -- "},
          {"MyAddon/twenty_nine.lua", "-- twenty-nine bytes of Lua!\n"}};
}

// Reads every entry and checks names, methods and contents against the files the tool was given.
void expect_archive_holds(const std::string& bytes, const FileTree& files, std::uint16_t method) {
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive) << archive.error();
  FileTree found;
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    ASSERT_TRUE(entry) << entry.error();
    auto content = entry->read();
    ASSERT_TRUE(content) << entry->name() << ": " << content.error();
    if (entry->is_directory()) {
      EXPECT_EQ(*content, "") << entry->name();
      continue;
    }
    // Tools store what compression would not shrink.
    if (content->size() > 4096) {
      EXPECT_EQ(entry->method(), method) << entry->name();
    }
    found[entry->name()] = *content;
  }
  EXPECT_EQ(found, files);
}

struct ToolCase {
  const char* label;
  std::string command;
  std::uint16_t method;
};

void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << c.label;
}

class ToolArchive : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolArchive, ReadsEveryEntryBack) {
  const FileTree files = sample_files();
  expect_archive_holds(archive_made_by(GetParam().command, files), files, GetParam().method);
}

const std::string seven_zip = "7z a -tzip -bd ../out.zip . -mm=";

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolArchive,
    ::testing::Values(
        ToolCase{"zip_stored", "zip -q -X -0 -r ../out.zip .", method::stored},
        ToolCase{"zip_deflate", "zip -q -X -9 -r ../out.zip .", method::deflate},
        ToolCase{"zip_bzip2", "zip -q -X -Z bzip2 -r ../out.zip .", method::bzip2},
        ToolCase{"7z_deflate", seven_zip + "Deflate", method::deflate},
        ToolCase{"7z_deflate64", seven_zip + "Deflate64 -mx=9", method::deflate64},
        ToolCase{"7z_lzma", seven_zip + "LZMA", method::lzma},
        ToolCase{"7z_lzma_without_end_marker", seven_zip + "LZMA:eos=off", method::lzma},
        ToolCase{"7z_bzip2", seven_zip + "BZip2", method::bzip2},
        ToolCase{"python_stored", python_zip_command("ZIP_STORED"), method::stored},
        ToolCase{"python_lzma", python_zip_command("ZIP_LZMA"), method::lzma},
        ToolCase{"python_bzip2", python_zip_command("ZIP_BZIP2"), method::bzip2},
        ToolCase{"python_forced_zip64", python_zip_command("ZIP_DEFLATED", true), method::deflate}),
    [](const auto& info) { return std::string(info.param.label); });

// Streamed into a pipe, zip cannot go back to fill in the sizes and writes a data descriptor.
TEST(ToolArchiveStreamed, ReadsEntryWithDataDescriptor) {
  const std::string content = sample_text(300000, 3);
  const std::string bytes =
      archive_made_by("cat Core.lua | zip -q -X - - | cat > ../out.zip", {{"Core.lua", content}});
  ASSERT_NE(bytes[6] & 0x08, 0) << "expected a data descriptor";
  expect_archive_holds(bytes, {{"-", content}}, method::deflate);
}

// Zstandard and XZ entries, which none of the tools here write, come from the libraries.
class LibraryMethod : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(LibraryMethod, ReadsContentBack) {
  const FileTree files = sample_files();
  ArchiveSpec layout;
  for (const auto& [name, content] : files)
    layout.entries.push_back({.name = name, .content = content, .method = GetParam()});
  expect_archive_holds(build_archive(layout).bytes, files, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Methods, LibraryMethod,
                         ::testing::Values(method::stored, method::deflate, method::bzip2,
                                           method::lzma, method::zstd, method::xz));

// ZIP64 sizes and offsets in the central directory and a ZIP64 end record, behind a stub.
TEST(Zip64Records, ReadsEntriesThroughThem) {
  const FileTree files = sample_files();
  for (const std::string prefix : {"", "#!/bin/sh\nexit 0\n"}) {
    ArchiveSpec layout{.zip64_end = true, .prefix = prefix};
    for (const auto& [name, content] : files) {
      layout.entries.push_back(
          {.name = name, .content = content, .method = method::deflate, .zip64 = true});
    }
    expect_archive_holds(build_archive(layout).bytes, files, method::deflate);
  }
}

}  // namespace
}  // namespace corvane::testing
