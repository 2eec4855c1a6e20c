/*
 * Wraps POSIX file calls into std::expected results whose errors are os_error_text strings.
 * write_file_atomically writes a temporary sibling named by process_file_name and renames it over
 * the target, and remove_atomic_write_leftovers sweeps such siblings whose writer has ended;
 * write_new_file writes in place under O_EXCL. Both writers share write_all, fsync and a checked
 * close, and unlink what they began on any failure. The other functions resolve paths: folder
 * creation up the tree, following symbolic links, a case-insensitive entry lookup and a UTF-8
 * rendering of a path.
 */
#include "base/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "base/ended_process_files.hpp"
#include "base/file_descriptor.hpp"
#include "base/os_error.hpp"
#include "base/text_rules.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

std::expected<void, std::string> make_one_folder(const fs::path& folder) {
  // One mkdir without recursion; losing a race to another creator still succeeds, since the
  // directory check follows.
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  // errno is saved before is_directory can overwrite it.
  const int error = errno;
  std::error_code ignored;
  if (fs::is_directory(folder, ignored)) return {};
  return std::unexpected(os_error_text(error));
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> create_dir_all(const fs::path& folder) {
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  const int error = errno;
  std::error_code ignored;
  if (fs::is_directory(folder, ignored)) return {};
  // Only a missing ancestor (ENOENT) is worth climbing for; EACCES and the like are reported as
  // they are.
  if (error != ENOENT) return std::unexpected(os_error_text(error));

  fs::path parent = folder.parent_path();
  // A relative "a" has an empty parent and "/" is its own parent, so the climb ends there.
  if (parent.empty() || parent == folder)
    return std::unexpected(std::string("failed to create whole tree"));
  // For "/x/y/z" with only "/x" present, mkdir of z fails with ENOENT, the recursion makes y, and
  // then z is made.
  if (auto made = create_dir_all(parent); !made) return made;
  return make_one_folder(folder);
}

std::expected<std::string, std::string> read_file(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(os_error_text(errno));
  // Read straight into a string sized from the file's length; a file that grows meanwhile
  // still reads to its end.
  struct stat info {};
  // A failed fstat or a size of zero (as some special files report) starts from an empty guess.
  std::size_t expected = ::fstat(fd.get(), &info) == 0 && info.st_size > 0
                             ? static_cast<std::size_t>(info.st_size)
                             : 0;
  // One byte beyond the announced size lets the final zero-length read land without a resize: a
  // 10-byte file fills 10 of 11 bytes, then read returns 0.
  std::string content(expected + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    // Doubling when full; an empty guess grows 1, 2, 4, and so on.
    if (filled == content.size()) content.resize(content.size() * 2);
    ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

std::expected<void, std::string> write_file_atomically(const fs::path& file, std::string_view bytes,
                                                       const AtomicWrite& how) {
  // Atomic and shared by every thread, so two threads writing the same file get distinct temporary
  // names.
  static std::atomic<unsigned> counter{0};
  fs::path temporary = file;
  // For example "config.toml" gets the sibling "config.toml.tmp-1234-0".
  temporary += process_file_name(".tmp-", ::getpid(), counter++, "");

  std::optional<mode_t> mode = how.mode;
  if (struct stat replaced{}; !mode && ::stat(file.c_str(), &replaced) == 0)
    mode = replaced.st_mode & 0777;
  FileDescriptor fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666));
  if (fd.get() < 0) return std::unexpected(os_error_text(errno));
  std::expected<void, std::string> written;
  // fchmod, unlike open, is not narrowed by the umask.
  if (mode && ::fchmod(fd.get(), *mode) != 0) written = std::unexpected(os_error_text(errno));
  if (written) written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(os_error_text(errno));
  // release hands the descriptor to close here so the destructor does not close it again; close's
  // own error is reported, not dropped.
  if (written && ::close(fd.release()) != 0) written = std::unexpected(os_error_text(errno));
  if (written && how.before_rename) how.before_rename();
  if (written && ::rename(temporary.c_str(), file.c_str()) != 0) {
    written = std::unexpected(os_error_text(errno));
  }
  // Only on failure; after a successful rename the temporary name no longer exists.
  if (!written) ::unlink(temporary.c_str());
  return written;
}

std::expected<void, std::string> write_new_file(const fs::path& file, std::string_view bytes,
                                                mode_t mode) {
  // Opening at 0600 and then calling fchmod gives exactly `mode`, whatever the umask.
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(os_error_text(errno));
  std::expected<void, std::string> written;
  if (::fchmod(fd.get(), mode) != 0) written = std::unexpected(os_error_text(errno));
  if (written) written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(os_error_text(errno));
  if (written && ::close(fd.release()) != 0) written = std::unexpected(os_error_text(errno));
  // O_EXCL made sure that the file removed here is the one this call created.
  if (!written) ::unlink(file.c_str());
  return written;
}

void remove_atomic_write_leftovers(const fs::path& file) {
  // A writer in another PID namespace (a sandboxed copy sharing the folder) names its file with
  // an id that here means another process or none; its write takes a moment, so a file that has
  // lain unchanged for minutes is a leftover whoever wrote it.
  constexpr std::chrono::seconds settled = std::chrono::minutes(5);
  // The suffix is empty, matching the names write_file_atomically makes, e.g. "config.toml.tmp-".
  const std::string prefix = file.filename().string() + ".tmp-";
  remove_files_of_ended_processes(
      file.parent_path(),
      [&prefix](std::string_view name) { return process_of_file_name(name, prefix, ""); }, settled);
}

bool folder_takes_new_files(const fs::path& folder) {
  // The effective ids decide, as they do for the write itself.
  if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    return true;
  // Other errors, a missing folder among them, count as true.
  return errno != EACCES && errno != EPERM && errno != EROFS;
}

std::expected<fs::path, std::string> link_target(const fs::path& path) {
  fs::path current = path;
  // As many links as the system itself follows in one path.
  for (int followed = 0; followed <= 40; ++followed) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // A dangling link yields its missing target, so a write creates the file where the link
      // points.
      if (errno == ENOENT) return current;
      return std::unexpected(os_error_text(errno));
    }
    if (!S_ISLNK(info.st_mode)) return current;
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) return std::unexpected(os_error_text(error));
    // The result is joined, not normalised: the link "/a/b" to "../c" becomes "/a/../c".
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return std::unexpected(os_error_text(ELOOP));
}

std::string path_text(const fs::path& path) {
  return utf8_lossy(path.native());
}

fs::path child_ignoring_case(const fs::path& folder, const std::string& name) {
  std::error_code error;
  // symlink_status makes a dangling link count as existing; on any error the entry counts as
  // absent.
  if (fs::exists(fs::symlink_status(folder / name, error))) return folder / name;
  std::optional<std::string> found;
  fs::directory_iterator entries(folder, error);
  // A listing error ends the scan and keeps what was found so far.
  for (auto it = fs::begin(entries); !error && it != fs::end(entries); it.increment(error)) {
    std::string entry = it->path().filename().native();
    // The smallest in byte order wins, so the choice does not depend on listing order: for "data",
    // "DATA" beats "Data".
    if (ascii_iequals(entry, name) && (!found || entry < *found)) found = std::move(entry);
  }
  return folder / (found ? *found : name);
}

}  // namespace corvane
