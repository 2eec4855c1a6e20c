// extract_zip against the AddOns folder on disk: what lands where, what is skipped, and the
// message and the files left behind when it fails.
#include "zip/extract_zip.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/ended_process.hpp"
#include "support/temp_dir.hpp"
#include "tool_archives.hpp"
#include "zip_builder.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string toc = "## Interface: 110000\n## Title: My Addon\n";
const std::string core = sample_text(20000);

// A file entry, compressed with deflate unless another method is given.
EntrySpec file(std::string name, std::string content, std::uint16_t method = method::deflate) {
  return {.name = std::move(name), .content = std::move(content), .method = method};
}
// An entry with no content; callers pass names ending in '/', and that ending is what makes it a
// directory.
EntrySpec folder(std::string name) {
  return {.name = std::move(name)};
}

std::string archive_of(std::vector<EntrySpec> entries) {
  return build_archive({.entries = std::move(entries)}).bytes;
}

// The AddOns folder lies three levels below a fresh temporary folder and does not exist at first,
// so each test shows whether extraction creates it and its parents.
class ExtractZip : public ::testing::Test {
 protected:
  // Everything below `root`: folders end in "/", files map to their content.
  static FileTree tree(const fs::path& root) {
    // Relative paths are in generic form, so separators compare the same. A missing root gives an
    // empty tree instead of an error from the iterator.
    FileTree found;
    if (!fs::exists(root)) return found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      const std::string relative = fs::relative(item.path(), root).generic_string();
      found[item.is_directory() ? relative + "/" : relative] =
          item.is_directory() ? "" : read_text(item.path());
    }
    return found;
  }

  // Extracts into the fixture's AddOns folder; an empty folder list takes every top-level folder.
  std::expected<void, std::string> extract(const std::string& archive,
                                           std::vector<std::string> folders = {}) {
    return extract_zip(archive, addons.string(), folders);
  }

  TempDir temp;
  fs::path addons = temp / "Game/Interface/AddOns";
};

// The folder's own entry comes first, last or not at all, and each order must give the same tree.
// So a file's folders are made when the file is written, and a later entry for a folder that
// already exists is no error.
TEST_F(ExtractZip, UnpacksWhateverTheOrderOfTheDirectoryEntry) {
  const std::vector<std::vector<EntrySpec>> orders = {
      {folder("MyAddon/"), file("MyAddon/MyAddon.toc", toc), file("MyAddon/Core.lua", core)},
      {file("MyAddon/MyAddon.toc", toc), file("MyAddon/Core.lua", core), folder("MyAddon/")},
      {file("MyAddon/MyAddon.toc", toc), file("MyAddon/Core.lua", core)}};
  for (const auto& entries : orders) {
    // Each order starts with no AddOns folder at all.
    fs::remove_all(addons);
    ASSERT_TRUE(extract(archive_of(entries)));
    EXPECT_EQ(
        tree(addons),
        (FileTree{{"MyAddon/", ""}, {"MyAddon/MyAddon.toc", toc}, {"MyAddon/Core.lua", core}}));
  }
}

// The list is matched against the first component, here "Pack-1.0", so asking for MyAddon writes
// nothing. Without a list, the wrapper folder is written as it stands, not stripped.
TEST_F(ExtractZip, KeepsAWrapperFolderAndFiltersOnTheFirstComponent) {
  const std::string archive = archive_of({file("Pack-1.0/MyAddon/Core.lua", core)});
  ASSERT_TRUE(extract(archive, {"MyAddon"}));
  EXPECT_EQ(tree(addons), FileTree{});
  ASSERT_TRUE(extract(archive));
  EXPECT_EQ(tree(addons), (FileTree{{"Pack-1.0/", ""},
                                    {"Pack-1.0/MyAddon/", ""},
                                    {"Pack-1.0/MyAddon/Core.lua", core}}));
}

// The listed "MyAddon" takes "myaddon" and "MYADDON", the latter given with backslashes, as
// separate folders on disk. It does not take "MyAddon_Options", a top-level "MyAddon.toc", a name
// starting with "./", or "MÝADDON", whose non-ASCII letter is not folded.
TEST_F(ExtractZip, FolderListIgnoresAsciiCaseOnly) {
  ASSERT_TRUE(extract(archive_of({file("myaddon/a.lua", "a"), file("MYADDON\\Sub\\b.lua", "b"),
                                  file("MyAddon_Options/c.lua", "c"), file("MyAddon.toc", toc),
                                  file("./MyAddon/Core.lua", core), file("MÝADDON/d.lua", "d")}),
                      {"Other", "MyAddon"}));
  EXPECT_EQ(tree(addons), (FileTree{{"myaddon/", ""},
                                    {"myaddon/a.lua", "a"},
                                    {"MYADDON/", ""},
                                    {"MYADDON/Sub/", ""},
                                    {"MYADDON/Sub/b.lua", "b"}}));
}

// The list is matched on the path that is written: a ".." cannot carry an entry of the listed
// folder into another add-on's folder.
TEST_F(ExtractZip, FolderListIsMatchedOnThePathThatIsWritten) {
  // The first two names resolve to Other and Other2, and the third to MyAddon/Core.lua. With the
  // list only the third is taken; without it all three land where their resolved paths point.
  const std::string archive = archive_of({file("MyAddon/../Other/evil.lua", "1"),
                                          file("MyAddon\\..\\Other2\\evil.lua", "2"),
                                          file("MyAddon/Sub/../Core.lua", "3")});
  ASSERT_TRUE(extract(archive, {"MyAddon"}));
  EXPECT_EQ(tree(addons), (FileTree{{"MyAddon/", ""}, {"MyAddon/Core.lua", "3"}}));
  // Cleared so the second run shows only what the unfiltered call writes.
  fs::remove_all(addons);
  ASSERT_TRUE(extract(archive));
  EXPECT_EQ(tree(addons), (FileTree{{"MyAddon/", ""},
                                    {"MyAddon/Core.lua", "3"},
                                    {"Other/", ""},
                                    {"Other/evil.lua", "1"},
                                    {"Other2/", ""},
                                    {"Other2/evil.lua", "2"}}));
}

// Without a list, the leading "." is resolved away and the file lands in MyAddon, although the
// filtered call above does not take the same name.
TEST_F(ExtractZip, DotFirstComponentIsTakenWithoutAFolderList) {
  ASSERT_TRUE(extract(archive_of({file("./MyAddon/Core.lua", core)})));
  EXPECT_EQ(tree(addons), (FileTree{{"MyAddon/", ""}, {"MyAddon/Core.lua", core}}));
}

// The first nine names are absolute, drive-relative, UNC, climb above the folder or hold a NUL.
// They are skipped without failing the call, so the tenth is still written.
TEST_F(ExtractZip, SkipsNamesThatWouldLeaveTheFolder) {
  ASSERT_TRUE(extract(
      archive_of({file("../x.lua", "1"), file("/x.lua", "2"), file("\\x.lua", "3"),
                  file("C:x.lua", "4"), file("C:\\x.lua", "5"), file("a/../../x.lua", "6"),
                  file("\\\\server\\share\\x.lua", "7"), file(std::string("a\0.lua", 6), "8"),
                  file("..\\x.lua", "9"), file("a/../b/x.lua", "taken")})));
  // Only the last entry is written, in b, and nothing appears beside the AddOns folder.
  EXPECT_EQ(tree(addons), (FileTree{{"b/", ""}, {"b/x.lua", "taken"}}));
  // The whole temporary folder is listed, so a file written beside or above AddOns would show up
  // here.
  EXPECT_EQ(tree(temp.path()), (FileTree{{"Game/", ""},
                                         {"Game/Interface/", ""},
                                         {"Game/Interface/AddOns/", ""},
                                         {"Game/Interface/AddOns/b/", ""},
                                         {"Game/Interface/AddOns/b/x.lua", "taken"}}));
}

// A file entry whose name comes back to the AddOns folder itself cannot put a file in the
// folder's place, even when the folder does not exist yet; nothing is made beside it.
TEST_F(ExtractZip, FileEntryNamingTheFolderItselfFailsToWrite) {
  // Each name resolves to the folder itself. With Game removed, the folder is created, the write
  // onto it fails with EISDIR, and the call ends before the second entry. No temporary file or
  // stray entry is left anywhere in the temporary folder.
  for (const std::string name : {"a/..", "a\\b\\..\\..", "a/./..", "./a/..", ".", ""}) {
    fs::remove_all(temp / "Game");
    auto result = extract(archive_of({file(name, "x"), file("MyAddon/Core.lua", core)}));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "Failed to write file: Is a directory (os error 21)") << name;
    EXPECT_TRUE(fs::is_directory(addons)) << name;
    EXPECT_EQ(tree(temp.path()),
              (FileTree{{"Game/", ""}, {"Game/Interface/", ""}, {"Game/Interface/AddOns/", ""}}))
        << name;
  }
}

// "..", resolved in the name's text, cannot follow a link that already exists to elsewhere.
TEST_F(ExtractZip, DotDotDoesNotFollowALinkOut) {
  // "link" is a real link inside AddOns to outside/deep. If the operating system resolved "..",
  // link/../x.lua would land in outside.
  fs::create_directories(addons);
  fs::create_directories(temp / "outside/deep");
  fs::create_directory_symlink(temp / "outside/deep", addons / "link");
  ASSERT_TRUE(extract(archive_of({file("link/../x.lua", "x")})));
  EXPECT_EQ(read_text(addons / "x.lua"), "x");
  EXPECT_FALSE(fs::exists(temp / "outside/x.lua"));
}

TEST_F(ExtractZip, JoinsBelowAFolderGivenWithATrailingSeparator) {
  // With either separator appended, the files must still land directly below AddOns, not in a
  // folder whose name ends in that separator.
  for (const std::string separator : {"/", "\\"}) {
    fs::remove_all(addons);
    ASSERT_TRUE(
        extract_zip(archive_of({file("MyAddon/Core.lua", core)}), addons.string() + separator, {}));
    EXPECT_EQ(tree(addons), (FileTree{{"MyAddon/", ""}, {"MyAddon/Core.lua", core}})) << separator;
  }
}

TEST_F(ExtractZip, OverwritesExistingFilesWhole) {
  // The old file is far longer than the new one, so any of its bytes left past the new end would
  // show. Keep.lua is in no entry and must stay as it is.
  write_text(addons / "MyAddon/Core.lua", std::string(50000, 'o'));
  write_text(addons / "MyAddon/Keep.lua", "untouched");
  ASSERT_TRUE(extract(archive_of({file("MyAddon/Core.lua", "short")})));
  EXPECT_EQ(tree(addons), (FileTree{{"MyAddon/", ""},
                                    {"MyAddon/Core.lua", "short"},
                                    {"MyAddon/Keep.lua", "untouched"}}));
}

// A file is replaced by renaming the new one over it: a link in its place is replaced too, and
// whatever it pointed to, inside the folder or out, is left alone.
TEST_F(ExtractZip, ReplacesALinkInAFilesPlaceWithoutWritingThroughIt) {
  // The link's target lies outside AddOns; the last check shows it still holds its own text.
  write_text(temp / "outside.lua", "outside");
  fs::create_directories(addons / "MyAddon");
  fs::create_symlink(temp / "outside.lua", addons / "MyAddon/Core.lua");
  ASSERT_TRUE(extract(archive_of({file("MyAddon/Core.lua", core)})));
  EXPECT_FALSE(fs::is_symlink(addons / "MyAddon/Core.lua"));
  EXPECT_EQ(read_text(addons / "MyAddon/Core.lua"), core);
  EXPECT_EQ(read_text(temp / "outside.lua"), "outside");
}

TEST_F(ExtractZip, LeavesNoTemporaryFileBehind) {
  // Comparing the whole tree shows that neither the replaced file nor the new one left a temporary
  // file.
  write_text(addons / "MyAddon/Core.lua", "old");
  ASSERT_TRUE(
      extract(archive_of({file("MyAddon/Core.lua", core), file("MyAddon/New.lua", "new")})));
  EXPECT_EQ(tree(addons),
            (FileTree{{"MyAddon/", ""}, {"MyAddon/Core.lua", core}, {"MyAddon/New.lua", "new"}}));
}

// A live process besides this one, for as long as the object lives.
class WaitingChild {
 public:
  // The child waits in pause until it is killed and never returns from the constructor. A failed
  // fork leaves -1, which the destructor skips and the test's own check catches.
  WaitingChild() : id_(::fork()) {
    if (id_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  // Not copyable, so only one object kills and reaps the child.
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;
  // Kills and reaps the child so no zombie outlives the test.
  ~WaitingChild() {
    if (id_ <= 0) return;
    ::kill(id_, SIGKILL);
    ::waitpid(id_, nullptr, 0);
  }
  pid_t id() const { return id_; }

 private:
  pid_t id_;
};

// A killed extraction leaves the temporary file it was writing, named after its process. The
// next one removes those of ended processes from the folders it writes files into, and nothing
// else.
TEST_F(ExtractZip, ClearsLeftoversOfEndedProcessesFromTheFoldersItWritesInto) {
  // Stands for a process that no longer runs, so its temporary files count as abandoned. The
  // waiting child is the opposite case: a process that still runs.
  const pid_t ended = ended_process_id();
  const WaitingChild waiting;
  ASSERT_GT(waiting.id(), 0);
  // Names follow the form .corvane-<process>-<number>.tmp, with the number defaulting to 3.
  const auto leftover = [](pid_t process, unsigned number = 3) {
    return fmt::format(".corvane-{}-{}.tmp", process, number);
  };
  const std::string e = std::to_string(ended);
  struct Case {
    std::string path;  // below the AddOns folder
    bool removed;
  };
  // Only exact-form names of the ended process, in folders the archive writes into, are removed.
  // Any variation must survive: a leading zero or sign, a missing or extra part, an upper-case
  // extension, an over-long number. Files in folders that are not written into must survive too.
  const Case cases[] = {
      {"MyAddon/" + leftover(ended), true},
      {"MyAddon/Sub/" + leftover(ended, 0), true},
      // A process at work: this one, or another that runs.
      {"MyAddon/" + leftover(::getpid()), false},
      {"MyAddon/" + leftover(waiting.id()), false},
      // Names that are close but not exactly of that form.
      {"MyAddon/" + leftover(ended) + ".bak", false},
      {"MyAddon/corvane-" + e + "-3.tmp", false},
      {"MyAddon/.corvane-" + e + ".tmp", false},
      {"MyAddon/.corvane-" + e + "-3.TMP", false},
      {"MyAddon/.corvane-0" + e + "-3.tmp", false},
      {"MyAddon/.corvane-" + e + "-03.tmp", false},
      {"MyAddon/.corvane-+" + e + "-3.tmp", false},
      {"MyAddon/.corvane-" + e + "-3-4.tmp", false},
      {"MyAddon/.corvane-" + e + "-.tmp", false},
      {"MyAddon/.corvane--3.tmp", false},
      {"MyAddon/.corvane-" + e + "-99999999999.tmp", false},
      // Folders no file of the archive goes into: the AddOns folder itself, a folder that the
      // folder list leaves out, a folder of the user's.
      {leftover(ended), false},
      {"MyAddon_Options/" + leftover(ended), false},
      {"Other/" + leftover(ended), false},
  };
  for (const Case& c : cases) write_text(addons / c.path, "partial");
  // Things of that name that no extraction writes: a folder and a link.
  fs::create_directories(addons / "MyAddon" / leftover(ended, 5));
  // The folder above and this link carry the leftover name but are not regular files, so both must
  // be kept. The link points at Other's leftover, which must also survive.
  fs::create_symlink(addons / "Other" / leftover(ended), addons / "MyAddon" / leftover(ended, 6));

  // MyAddon/Sub is written into because of x.lua, so its leftover goes. MyAddon_Options/o.lua is
  // filtered out, so that folder is never touched.
  ASSERT_TRUE(extract(archive_of({file("MyAddon/Core.lua", core), file("MyAddon/Sub/x.lua", "x"),
                                  file("MyAddon_Options/o.lua", "o")}),
                      {"MyAddon"}));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(addons / c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::is_directory(addons / "MyAddon" / leftover(ended, 5)));
  EXPECT_TRUE(fs::is_symlink(addons / "MyAddon" / leftover(ended, 6)));
  // The files written are whole after the clean-up.
  EXPECT_EQ(read_text(addons / "MyAddon/Core.lua"), core);
  EXPECT_EQ(read_text(addons / "MyAddon/Sub/x.lua"), "x");
}

TEST_F(ExtractZip, EmptyArchiveWritesNothing) {
  // An archive with no entries does not even create the AddOns folder.
  ASSERT_TRUE(extract(archive_of({})));
  EXPECT_FALSE(fs::exists(addons));
}

// zip -r, run in a folder holding `pack`, adds the folders as entries as well; -X leaves out extra
// file attributes.
TEST_F(ExtractZip, UnpacksAnArchiveMadeByZip) {
  const FileTree pack = {{"MyAddon/MyAddon.toc", toc},
                         {"MyAddon/Core.lua", core},
                         {"MyAddon/Locales/deDE.lua", sample_text(3000, 2)},
                         {"MyAddon_Options/MyAddon_Options.toc", toc}};
  ASSERT_TRUE(extract(archive_made_by("zip -q -X -r ../out.zip .", pack)));
  FileTree expected = pack;
  // Folders show in the tree with empty content, whether they come from their own entry or from a
  // file below them.
  for (const char* made : {"MyAddon/", "MyAddon/Locales/", "MyAddon_Options/"}) expected[made] = "";
  EXPECT_EQ(tree(addons), expected);
}

// One failing extraction: what is on disk beforehand, the archive, the folder list, the exact
// message, and the AddOns tree left afterwards.
struct FailureCase {
  const char* label;
  std::function<void(const fs::path& addons)> before;  // what is on disk beforehand
  std::function<std::string()> archive;
  std::vector<std::string> folders;
  std::string message;
  FileTree after;  // the AddOns folder afterwards
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.label;
}

// Reuses the ExtractZip fixture, so each case gets a fresh, not yet existing AddOns folder.
class ExtractZipFailure : public ExtractZip, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExtractZipFailure, EndsWithItsMessageAndLeavesWhatWasWritten) {
  const FailureCase& c = GetParam();
  // An empty `before` leaves AddOns absent at the start.
  if (c.before) c.before(addons);
  auto result = extract(c.archive(), c.folders);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.message);
  // Nothing is rolled back: entries written before the failure stay, so `after` shows how far the
  // call got and which existing files it kept.
  EXPECT_EQ(tree(addons), c.after);
}

// Sets bit 0 of the general-purpose flags, the encryption flag; the content itself is stored
// unencrypted.
EntrySpec encrypted(std::string name) {
  EntrySpec entry = file(std::move(name), "secret");
  entry.flags = 1;
  return entry;
}

// Failures found while opening leave an empty tree because nothing is written. Failures at an
// entry keep whatever came before it. An existing file where a folder must go fails with EEXIST
// and stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Failures, ExtractZipFailure,
    ::testing::Values(
        FailureCase{"not_a_zip",
                    {},
                    [] { return std::string("<html><body>rate limited</body></html>"); },
                    {},
                    "Invalid zip file: invalid Zip archive: Could not find EOCD",
                    {}},
        FailureCase{"encrypted_entry_in_a_skipped_folder",
                    {},
                    [] {
                      // The encrypted entry lies in a folder the list skips, yet it still ends the
                      // call. Keep/a.lua, before it, stays; Keep/b.lua, after it, is never
                      // written.
                      return archive_of({file("Keep/a.lua", "a"), encrypted("Other/secret.lua"),
                                         file("Keep/b.lua", "b")});
                    },
                    {"Keep"},
                    "Zip read error: unsupported Zip archive: Password required to decrypt file",
                    {{"Keep/", ""}, {"Keep/a.lua", "a"}}},
        // Central headers that point into another entry's bytes, the form zip bombs take.
        FailureCase{"overlapping_entries",
                    {},
                    [] {
                      // The archive is built normally; then the second central header is pointed
                      // at the first entry's local header.
                      BuiltArchive built =
                          build_archive({.entries = {file("MyAddon/MyAddon.toc", toc),
                                                     file("MyAddon/Core.lua", core)}});
                      // Offset 42 of a central directory header holds the local header offset. The
                      // overlap is refused when the archive is opened, so nothing is written.
                      put_u32(built.bytes, built.central_headers[1] + 42, built.local_headers[0]);
                      return built.bytes;
                    },
                    {},
                    "Invalid zip file: invalid Zip archive: Entries overlap each other",
                    {}},
        FailureCase{"zipcrypto_from_zip",
                    {},
                    [] {
                      return archive_made_by("zip -q -X -P secret -r ../out.zip .",
                                             {{"MyAddon/Core.lua", core}});
                    },
                    {},
                    "Zip read error: unsupported Zip archive: Password required to decrypt file",
                    {{"MyAddon/", ""}}},  // the folder's own entry comes first
        FailureCase{"aes_from_7z",
                    {},
                    [] {
                      // AES from 7z gives the same message as ZipCrypto, and again only the folder
                      // entry before the file is written.
                      return archive_made_by("7z a -tzip -bd -psecret -mem=AES256 ../out.zip .",
                                             {{"MyAddon/Core.lua", core}});
                    },
                    {},
                    "Zip read error: unsupported Zip archive: Password required to decrypt file",
                    {{"MyAddon/", ""}}},
        FailureCase{"flipped_crc_keeps_the_old_file",
                    [](const fs::path& addons) { write_text(addons / "MyAddon/Core.lua", "old"); },
                    [] {
                      // One bit of the stored CRC-32 is flipped, so the decoded content fails the
                      // check. The existing "old" Core.lua is kept whole, while the .toc before it
                      // stays written.
                      EntrySpec entry = file("MyAddon/Core.lua", core);
                      entry.crc32 = crc32_of(core) ^ 1;
                      return archive_of({file("MyAddon/MyAddon.toc", toc), entry});
                    },
                    {},
                    "Failed to read zip entry: Invalid checksum",
                    {{"MyAddon/", ""}, {"MyAddon/MyAddon.toc", toc}, {"MyAddon/Core.lua", "old"}}},
        FailureCase{"directory_entry_over_a_file",
                    [](const fs::path& addons) { write_text(addons / "MyAddon", "a file"); },
                    [] { return archive_of({folder("MyAddon/")}); },
                    {},
                    "Failed to create directory: File exists (os error 17)",
                    {{"MyAddon", "a file"}}},
        FailureCase{"parent_folder_is_a_file",
                    [](const fs::path& addons) { write_text(addons / "MyAddon", "a file"); },
                    [] { return archive_of({file("MyAddon/Core.lua", core)}); },
                    {},
                    "Failed to create directory: File exists (os error 17)",
                    {{"MyAddon", "a file"}}},
        FailureCase{
            "file_entry_over_a_folder",
            [](const fs::path& addons) { fs::create_directories(addons / "MyAddon/Core.lua"); },
            [] { return archive_of({file("MyAddon/Core.lua", core)}); },
            {},
            "Failed to write file: Is a directory (os error 21)",
            {{"MyAddon/", ""}, {"MyAddon/Core.lua/", ""}}},
        FailureCase{"damaged_stream_ends_the_call",
                    {},
                    [] {
                      // An xz stream cut to its first 100 bytes runs out of input and ends the
                      // call there, so neither Core.lua nor Later.lua appears.
                      EntrySpec cut = file("MyAddon/Core.lua", core, method::xz);
                      cut.compressed = compress(method::xz, core).substr(0, 100);
                      return archive_of({file("MyAddon/MyAddon.toc", toc), cut,
                                         file("MyAddon/Later.lua", "later")});
                    },
                    {},
                    "Failed to read zip entry: premature eof",
                    {{"MyAddon/", ""}, {"MyAddon/MyAddon.toc", toc}}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvane::testing
