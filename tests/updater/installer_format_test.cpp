// The installer's kind by its first bytes, on both systems, with packages and archives made by
// dpkg-deb, ar and zip.
#include "updater/installer_format.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

namespace corvane::testing {
namespace {

// Checks installer_from_download, which takes downloaded bytes and a target system name and tells
// from the first bytes which installer kind they hold, unpacking a zip to look for one. A Debian
// package is accepted on linux, and an executable or a Windows Installer file on windows. Anything
// else gives "invalid updater binary format", including a kind that is right for the other system.
// exe and msi are fixed byte strings that open with their kind's signature; the Debian package and
// the other archives are built at test time.
const std::string exe = "MZ\x90\x00 an executable installer";
const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " a Windows Installer";

// Turns a result into its kind's name or its error text, so one comparison checks both. "?" is
// only for a kind outside the three listed.
std::string kind_text(const std::expected<VerifiedInstaller, std::string>& found) {
  if (!found) return found.error();
  switch (found->kind) {
    case InstallerKind::deb:
      return "deb";
    case InstallerKind::nsis:
      return "nsis";
    case InstallerKind::msi:
      return "msi";
  }
  return "?";
}

class InstallerFormatTest : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string deb_ = debian_package(dir_.path());
};

TEST_F(InstallerFormatTest, ADebianPackageIsInstalledAsItIs) {
  // The package comes back byte for byte as it was given.
  auto found = installer_from_download(deb_, "linux");
  ASSERT_EQ(kind_text(found), "deb");
  EXPECT_EQ(found->bytes, deb_);
}

TEST_F(InstallerFormatTest, WindowsKindsByTheirSignatures) {
  EXPECT_EQ(kind_text(installer_from_download(exe, "windows")), "nsis");
  EXPECT_EQ(kind_text(installer_from_download(msi, "windows")), "msi");
}

TEST_F(InstallerFormatTest, WhatThisSystemCannotInstallIsAnInvalidFormat) {
  run_shell("cd '" + dir_.path().string() + "' && echo x > member.txt && ar rc other.a member.txt");
  const std::string other_ar = read_text(dir_ / "other.a");
  // Rejected on linux are a Windows kind, an ar archive that is not a Debian package, bare ar
  // magic, the deb cut to 40 bytes, empty input and a script. Rejected on windows are a deb and a
  // single byte of the executable signature.
  for (const auto& [bytes, os] :
       std::vector<std::pair<std::string, std::string>>{{exe, "linux"},
                                                        {msi, "linux"},
                                                        {deb_, "windows"},
                                                        {other_ar, "linux"},
                                                        {"!<arch>\n", "linux"},
                                                        {deb_.substr(0, 40), "linux"},
                                                        {"", "linux"},
                                                        {"#!/bin/sh\nrm -rf /\n", "linux"},
                                                        {"M", "windows"}}) {
    EXPECT_EQ(kind_text(installer_from_download(bytes, os)), "invalid updater binary format")
        << os << ": " << bytes.substr(0, 12);
  }
}

TEST_F(InstallerFormatTest, AZipGivesItsFirstInstallerForThisSystem) {
  const std::string zip = zip_of(
      dir_.path(), {{"a-readme.txt", "notes"}, {"b/setup.exe", exe}, {"c/update.deb", deb_}});
  // The readme is skipped, and each system takes the member it can install, even when that member
  // sits in a subfolder.
  auto on_linux = installer_from_download(zip, "linux");
  ASSERT_EQ(kind_text(on_linux), "deb");
  EXPECT_EQ(on_linux->bytes, deb_);
  auto on_windows = installer_from_download(zip, "windows");
  ASSERT_EQ(kind_text(on_windows), "nsis");
  EXPECT_EQ(on_windows->bytes, exe);
}

TEST_F(InstallerFormatTest, AZipWithoutOneIsNamedSo) {
  // A zip with no member for the system gets its own text rather than the invalid-format one.
  const std::string zip = zip_of(dir_.path(), {{"readme.txt", "notes"}, {"setup.exe", exe}});
  EXPECT_EQ(kind_text(installer_from_download(zip, "linux")),
            "binary for the current target not found in the archive");
}

}  // namespace
}  // namespace corvane::testing
