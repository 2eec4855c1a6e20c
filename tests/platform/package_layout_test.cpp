// Where the program finds its own files: beside it in a build tree, in lib/corvane-updater of a
// package's tree, and the marker that names the package kind.
#include "platform/linux/package_layout.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvane::testing {
namespace {

void make_executable(const std::filesystem::path& file) {
  write_text(file, "#!/bin/sh\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

TEST(PackageLayout, APackageTreeHasTheWindowAndTheMarkerInItsPrivateFolder) {
  TempDir root;
  const auto program = root / "usr/bin/corvane-updater";
  make_executable(program);
  make_executable(root / "usr/lib/corvane-updater/corvane-window");
  write_text(root / "usr/lib/corvane-updater/package-kind", "deb\n");
  EXPECT_EQ(private_files_folder(program), root / "usr/lib/corvane-updater");
  EXPECT_EQ(window_executable(program), root / "usr/lib/corvane-updater/corvane-window");
  EXPECT_EQ(package_kind(program), "deb");
}

TEST(PackageLayout, ABuildTreeHasTheWindowBesideItAndNoMarker) {
  TempDir root;
  const auto program = root / "build/corvane-updater";
  make_executable(program);
  make_executable(root / "build/corvane-window");
  make_executable(root / "lib/corvane-updater/corvane-window");
  EXPECT_EQ(window_executable(program), root / "build/corvane-window");
  EXPECT_EQ(package_kind(program), std::nullopt);
}

TEST(PackageLayout, NothingFoundIsNothing) {
  TempDir root;
  const auto program = root / "usr/bin/corvane-updater";
  make_executable(program);
  write_text(root / "usr/bin/corvane-window", "not executable");
  std::filesystem::create_directories(root / "usr/lib/corvane-updater/corvane-window");
  write_text(root / "usr/lib/corvane-updater/package-kind", " \n");
  EXPECT_EQ(window_executable(program), std::nullopt);
  EXPECT_EQ(package_kind(program), std::nullopt);
}

// The package's icon in the theme of its tree counts; a build tree's or another program's does not.
TEST(PackageLayout, ThePackagesThemeIconIsThereOnlyWhereThePackageInstalledIt) {
  const struct {
    const char* name;
    bool packaged;
    const char* icon;  // below the tree's share/icons/hicolor; none: nullptr
    bool found;
  } cases[] = {
      {"package tree with its icons", true, "48x48/apps/com.corvane.updater.png", true},
      {"package tree without icons", true, nullptr, false},
      {"package tree with another program's icon", true, "48x48/apps/org.example.other.png", false},
      {"package tree with a folder of the icon's name", true,
       "48x48/apps/com.corvane.updater.png/x", false},
      {"build tree with the icons", false, "48x48/apps/com.corvane.updater.png", false},
  };
  for (const auto& [name, packaged, icon, found] : cases) {
    SCOPED_TRACE(name);
    TempDir root;
    const auto program = root / "usr/bin/corvane-updater";
    make_executable(program);
    if (packaged) write_text(root / "usr/lib/corvane-updater/package-kind", "deb\n");
    if (icon != nullptr) write_text(root / "usr/share/icons/hicolor" / icon, "PNG");
    EXPECT_EQ(package_theme_has_icon(program, "com.corvane.updater"), found);
  }
}

TEST(PackageLayout, TheRunningExecutableIsThisTest) {
  EXPECT_EQ(running_executable().filename(), "test_platform");
}

// What a later start names, from the text of the exe link of a copy in a build tree or in an
// unpacked package tree, as it runs or after its file was replaced.
TEST(PackageLayout, TheProgramToStartIsTheInstalledOneForAPackageCopy) {
  TempDir root;
  const std::string build = (root / "build/corvane-updater").string();
  const std::string packaged = (root / "usr/bin/corvane-updater").string();
  const std::string odd = (root / "odd (deleted)/corvane-updater").string();
  make_executable(build);
  make_executable(packaged);
  write_text(root / "usr/lib/corvane-updater/package-kind", "deb\n");
  ASSERT_NE(installed_program(), packaged) << "the cases below could not tell them apart";
  const struct {
    const char* name;
    std::string link;
    std::filesystem::path executable;
    std::filesystem::path program;
  } cases[] = {
      {"build tree", build, build, build},
      {"build tree, replaced", build + " (deleted)", build, build},
      {"package tree", packaged, packaged, installed_program()},
      {"package tree, replaced", packaged + " (deleted)", packaged, installed_program()},
      {"a folder with the words in its name", odd, odd, odd},
      {"in that folder, replaced", odd + " (deleted)", odd, odd},
      {"no link", "", "", ""},
  };
  for (const auto& [name, link, executable, program] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(executable_from_link(link), executable);
    EXPECT_EQ(program_to_start(executable), program);
  }
}

}  // namespace
}  // namespace corvane::testing
