/*
 * Decides the installer kind from a download's leading bytes. A zip download is searched entry by
 * entry for the first file recognized for `os`. Anything else must itself be recognized. An `os`
 * other than "linux" or "windows" recognizes nothing.
 */
#include "updater/installer_format.hpp"

#include <optional>

#include "zip/zip_archive.hpp"

namespace corvane {
namespace {

constexpr std::string_view invalid_format = "invalid updater binary format";
constexpr std::string_view not_in_archive =
    "binary for the current target not found in the archive";

// These are the zip signatures for a local file header, an end-of-central-directory record (an
// empty archive) and a spanning marker.
bool is_zip(std::string_view bytes) {
  return bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06") ||
         bytes.starts_with("PK\x07\x08");
}

// An ar archive whose first member is "debian-binary" (plain or GNU-style "debian-binary/").
bool is_debian_package(std::string_view bytes) {
  constexpr std::string_view magic = "!<arch>\n";
  // An ar member header is 60 bytes: the name fills the first 16, and "`\n" ends the header at
  // offset 58.
  constexpr std::size_t header_size = 60;
  if (!bytes.starts_with(magic) || bytes.size() < magic.size() + header_size) return false;
  const std::string_view header = bytes.substr(magic.size(), header_size);
  if (header.substr(58, 2) != "`\n") return false;
  std::string_view name = header.substr(0, 16);
  // Trailing spaces are trimmed. An all-space name gives npos + 1, which wraps to 0, so the name
  // becomes empty and does not match.
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  if (name.ends_with('/')) name.remove_suffix(1);
  return name == "debian-binary";
}

std::optional<InstallerKind> kind_of(std::string_view bytes, std::string_view os) {
  if (os == "linux" && is_debian_package(bytes)) return InstallerKind::deb;
  // Any DOS/PE executable header counts as NSIS here.
  if (os == "windows" && bytes.starts_with("MZ")) return InstallerKind::nsis;
  // This is the compound-file signature that MSI packages use.
  if (os == "windows" && bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    return InstallerKind::msi;
  return std::nullopt;
}

std::expected<VerifiedInstaller, std::string> from_archive(const std::string& download,
                                                           std::string_view os) {
  auto archive = zip::Archive::open(download);
  // The archive library's own message is passed on unchanged.
  if (!archive) return std::unexpected(archive.error());
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    // Directories and unreadable entries are skipped rather than failing. Entries are tried in
    // index order, so the first recognized one wins.
    if (!entry || entry->is_directory()) continue;
    auto content = entry->read();
    if (!content) continue;
    // The third field is left empty for the caller to fill.
    if (auto kind = kind_of(*content, os)) return VerifiedInstaller{*kind, std::move(*content), {}};
  }
  return std::unexpected(std::string(not_in_archive));
}

}  // namespace

std::expected<VerifiedInstaller, std::string> installer_from_download(std::string download,
                                                                      std::string_view os) {
  if (is_zip(download)) return from_archive(download, os);
  if (auto kind = kind_of(download, os)) return VerifiedInstaller{*kind, std::move(download), {}};
  return std::unexpected(std::string(invalid_format));
}

}  // namespace corvane
