#include "zip/extract_zip.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/text_rules.hpp"
#include "zip/zip_archive.hpp"

namespace corvane {
namespace {

using Status = std::expected<void, std::string>;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// "." for "./x", the empty text for a name without components.
std::string_view first_component(std::string_view path) {
  return path.substr(0, std::find_if(path.begin(), path.end(), is_separator) - path.begin());
}

bool wanted(std::string_view path, std::span<const std::string> folders) {
  if (folders.empty()) return true;
  const std::string_view top = first_component(path);
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return ascii_iequals(folder, top); });
}

// The entry's place below the AddOns folder, as this system's file calls take it. The archive
// names were made for Windows, where "\" separates and "a\..\b" means "b" before the disk is ever
// asked. The same is done here in the text, so that no existing link can turn a ".." outwards;
// the enclosed-path rules guarantee that no ".." climbs above the AddOns folder.
std::string output_path(std::string_view addons_folder, std::string_view enclosed) {
  std::string path(addons_folder);
  if (!path.empty() && path.back() == '\\') path.back() = '/';
  std::vector<std::string_view> components;
  for (std::size_t start = 0; start <= enclosed.size();) {
    std::size_t end = start;
    while (end < enclosed.size() && !is_separator(enclosed[end])) ++end;
    const std::string_view component = enclosed.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  for (std::string_view component : components) {
    if (path.empty() || path.back() != '/') path += '/';
    path.append(component);
  }
  // A name that comes back to the folder itself ends in a separator, as the joined text would:
  // its parent is then the folder, and a file entry cannot be written in the folder's place.
  if (components.empty() && (path.empty() || path.back() != '/')) path += '/';
  return path;
}

std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Folders made or found during this call; none is removed meanwhile, so each is asked for once.
class FolderMaker {
 public:
  Status make(std::string_view folder) {
    if (folder.empty() || known_.contains(std::string(folder))) return {};
    if (auto made = create_dir_all(std::filesystem::path(folder)); !made) return made;
    known_.emplace(folder);
    return {};
  }

 private:
  std::unordered_set<std::string> known_;
};

Status write_whole_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(os_error_text(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

}  // namespace

std::expected<void, std::string> extract_zip(std::string_view archive,
                                             std::string_view addons_folder,
                                             std::span<const std::string> folders) {
  auto opened = zip::Archive::open(archive);
  if (!opened) return std::unexpected(fmt::format("Invalid zip file: {}", opened.error()));
  FolderMaker folder_maker;
  for (std::size_t i = 0; i < opened->entry_count(); ++i) {
    // Opened before its name is looked at: an entry that would be skipped still ends the call
    // when it cannot be opened.
    auto entry = opened->entry(i);
    if (!entry) return std::unexpected(fmt::format("Zip read error: {}", entry.error()));
    const std::optional<std::string_view> enclosed = entry->enclosed_path();
    if (!enclosed || !wanted(*enclosed, folders)) continue;
    const std::string path = output_path(addons_folder, *enclosed);

    if (entry->is_directory()) {
      if (auto made = folder_maker.make(path); !made) {
        return std::unexpected(fmt::format("Failed to create directory: {}", made.error()));
      }
      continue;
    }
    if (auto made = folder_maker.make(parent_of(path)); !made) {
      return std::unexpected(fmt::format("Failed to create directory: {}", made.error()));
    }
    // Read whole before the file is opened, so that a damaged entry leaves the old file intact.
    auto content = entry->read();
    if (!content)
      return std::unexpected(fmt::format("Failed to read zip entry: {}", content.error()));
    if (auto written = write_whole_file(path, *content); !written) {
      return std::unexpected(fmt::format("Failed to write file: {}", written.error()));
    }
  }
  return {};
}

}  // namespace corvane
