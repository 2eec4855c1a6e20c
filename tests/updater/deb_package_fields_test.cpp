// A Debian package's name and version as dpkg-deb reads them: the parsing of its output, and
// real packages built by dpkg-deb.
#include "platform/linux/deb_package_fields.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

namespace corvane::testing {
namespace {

// Checks how a package's name and version are taken from dpkg-deb's field output.
// parse_package_fields turns that text into PackageFields or into nothing, and read_package_fields
// runs dpkg-deb on a file and passes its output on. Parsing is tested on fixed strings. Reading is
// tested on a package built by the fixture, a cut copy, a text file, a missing path, and finally a
// PATH without dpkg-deb. An answer of nothing means the file is not a usable package; only a
// missing tool gives an error.
TEST(DebPackageFields, OnlyOneLineForEachOfTheTwoFieldsIsRead) {
  const PackageFields expected{.package = "corvane-updater", .version = "1.0.8"};
  // Exactly one Package line and one Version line, in either order and with or without a final
  // newline, give fields. The value is whatever follows the single space after the colon, so any
  // further spaces are kept. A repeated field, a continuation line, another field such as
  // Architecture, or no space after the colon gives nothing.
  const std::pair<const char*, std::optional<PackageFields>> cases[] = {
      {"Package: corvane-updater\nVersion: 1.0.8\n", expected},
      {"Version: 1.0.8\nPackage: corvane-updater", expected},
      {"Package: corvane-updater\nVersion:  1.0.8 \n",
       PackageFields{.package = "corvane-updater", .version = " 1.0.8 "}},
      {"Package: corvane-updater\n", std::nullopt},
      {"", std::nullopt},
      {"Package: corvane-updater\nPackage: other\nVersion: 1.0.8\n", std::nullopt},
      {"Package: corvane-updater\nVersion: 1.0.8\n more\n", std::nullopt},
      {"Package: corvane-updater\nVersion: 1.0.8\nArchitecture: all\n", std::nullopt},
      {"Package:corvane-updater\nVersion: 1.0.8\n", std::nullopt},
  };
  for (const auto& [output, fields] : cases) {
    EXPECT_EQ(parse_package_fields(output), fields) << output;
  }
}

TEST(DebPackageFields, ARealPackageIsReadAndAnythingElseIsNothing) {
  TempDir dir;
  const std::string deb = debian_package(dir.path(), "other-program", "2.0.0~rc1");
  write_text(dir / "package.deb", deb);
  write_text(dir / "cut.deb", deb.substr(0, 100));
  write_text(dir / "text.deb", "Package: corvane-updater\nVersion: 1.0.8\n");

  EXPECT_EQ(read_package_fields(dir / "package.deb"),
            (PackageFields{.package = "other-program", .version = "2.0.0~rc1"}));
  // A file dpkg-deb cannot read counts as a successful read of nothing, not as an error. That
  // holds whether the file is cut, is not a package, or is absent.
  for (const char* name : {"cut.deb", "text.deb", "missing.deb"}) {
    auto fields = read_package_fields(dir / name);
    ASSERT_TRUE(fields) << name << ": " << fields.error();
    EXPECT_EQ(*fields, std::nullopt) << name;
  }
}

TEST(DebPackageFields, WithoutDpkgDebItIsAnIoError) {
  TempDir dir;
  write_text(dir / "package.deb", debian_package(dir.path()));
  // PATH is pointed at a directory that does not exist, so dpkg-deb cannot be found. It is
  // restored before any ASSERT can return early and leave later tests without it.
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved != nullptr ? saved : "";
  ::setenv("PATH", (dir / "empty").c_str(), 1);
  auto fields = read_package_fields(dir / "package.deb");
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_FALSE(fields);
  // The error is the failed launch's own text for errno 2, not an answer of no fields.
  EXPECT_EQ(fields.error(), "I/O error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane::testing
