#include "zip/extract_zip.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/file_descriptor.hpp"
#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/text_rules.hpp"
#include "zip/output_path.hpp"
#include "zip/temporary_files.hpp"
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

bool listed(std::string_view top, std::span<const std::string> folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return ascii_iequals(folder, top); });
}

// The folder the entry is written into must be listed, so that "MyAddon/../Other" cannot reach
// another add-on's folder; the name as stored must begin with a listed folder too, so that
// "./MyAddon" stays out as well.
bool wanted(std::string_view enclosed, std::span<const std::string_view> resolved,
            std::span<const std::string> folders) {
  if (folders.empty()) return true;
  return !resolved.empty() && listed(resolved.front(), folders) &&
         listed(first_component(enclosed), folders);
}

std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Folders made or found during this call; none is removed meanwhile, so each is asked for once.
// A folder that files go into is first cleared of the temporary files that killed processes left
// there, once per call.
class FolderMaker {
 public:
  Status make(std::string_view folder) {
    if (folder.empty() || known_.contains(std::string(folder))) return {};
    if (auto made = create_dir_all(std::filesystem::path(folder)); !made) return made;
    known_.emplace(folder);
    return {};
  }

  Status make_for_files(std::string_view folder) {
    if (auto made = make(folder); !made) return made;
    if (cleared_.emplace(folder).second) remove_leftovers(folder);
    return {};
  }

 private:
  std::unordered_set<std::string> known_;
  std::unordered_set<std::string> cleared_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// A new file of its own beside `path`. Its name does not grow with the entry's, so a name near
// the system's limit still fits; a name left by an earlier process that was killed is passed by.
std::expected<std::pair<FileDescriptor, std::string>, std::string> create_beside(
    std::string_view path) {
  static std::atomic<unsigned> counter{0};
  const std::string_view folder = path.substr(0, path.rfind('/') + 1);
  for (int attempt = 0;; ++attempt) {
    std::string temporary =
        fmt::format("{}{}", folder, temporary_name(::getpid(), counter.fetch_add(1)));
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() >= 0) return std::pair{std::move(fd), std::move(temporary)};
    if (errno != EEXIST || attempt == 100) return std::unexpected(os_error_text(errno));
  }
}

// Writes the whole content beside the old file and renames it over, so that a program killed or
// a disk filling up midway leaves the old file or the new one, never a torn one. The file is not
// flushed to the disk first: that would cost more than the whole extraction (see README).
Status replace_file(const std::string& path, std::string_view bytes) {
  // A name that comes back to the folder itself: there is a folder in the file's place.
  if (path.empty() || path.back() == '/') return std::unexpected(os_error_text(EISDIR));
  auto created = create_beside(path);
  if (!created) return std::unexpected(created.error());
  auto& [fd, temporary] = *created;
  Status written = write_all(fd.get(), bytes);
  if (written && fd.close() != 0) written = std::unexpected(os_error_text(errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
    written = std::unexpected(os_error_text(errno));
  if (!written) ::unlink(temporary.c_str());
  return written;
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
    if (!enclosed) continue;
    const std::vector<std::string_view> resolved = resolved_components(*enclosed);
    if (!wanted(*enclosed, resolved, folders)) continue;
    const std::string path = output_path(addons_folder, resolved);

    if (entry->is_directory()) {
      if (auto made = folder_maker.make(path); !made) {
        return std::unexpected(fmt::format("Failed to create directory: {}", made.error()));
      }
      continue;
    }
    if (auto made = folder_maker.make_for_files(parent_of(path)); !made) {
      return std::unexpected(fmt::format("Failed to create directory: {}", made.error()));
    }
    // Read whole before the file is opened, so that a damaged entry leaves the old file intact.
    auto content = entry->read();
    if (!content)
      return std::unexpected(fmt::format("Failed to read zip entry: {}", content.error()));
    if (auto written = replace_file(path, *content); !written) {
      return std::unexpected(fmt::format("Failed to write file: {}", written.error()));
    }
  }
  return {};
}

}  // namespace corvane
