#pragma once
// The name and version that a Debian package says of itself, read by dpkg-deb from its control
// member. A signature covers only a package's bytes; these fields say which release they are.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct PackageFields {
  std::string package;
  std::string version;
  bool operator==(const PackageFields&) const = default;
};

// The fields from what `dpkg-deb --field FILE Package Version` prints: one "Name: value" line
// each. Nothing when either is missing, given twice or continued on a further line.
std::optional<PackageFields> parse_package_fields(std::string_view output);

// Runs dpkg-deb (found on PATH) on `file`. Nothing when dpkg-deb cannot read the package; an
// I/O error when dpkg-deb cannot be run at all.
std::expected<std::optional<PackageFields>, std::string> read_package_fields(
    const std::filesystem::path& file);

}  // namespace corvane
