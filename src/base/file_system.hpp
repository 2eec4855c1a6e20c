#pragma once
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Every failure below is the user-facing text of os_error_text().

// Creates the folder and each missing ancestor; an existing folder is success.
// "failed to create whole tree" when not even the topmost missing ancestor can be made.
std::expected<void, std::string> create_dir_all(const std::filesystem::path& folder);

std::expected<std::string, std::string> read_file(const std::filesystem::path& file);

// How write_file_atomically writes.
struct AtomicWrite {
  // The new file's permission bits; by default those of the file it replaces, so that a private
  // file stays private, and for a new file 0666 less the umask.
  std::optional<mode_t> mode;
  // Lets a test stop the write at its most fragile moment.
  std::function<void()> before_rename;
};

// Replaces the file's whole content so that a crash or a full disk leaves either the old
// content or the new, never a torn file: the bytes go to a temporary file in the same folder,
// "NAME.tmp-PID-N", are flushed to disk, and the temporary file is renamed over the old one.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file,
                                                       std::string_view bytes,
                                                       const AtomicWrite& how = {});

// Writes a file that does not exist yet with the permission bits `mode`, flushed to disk; fails
// ("File exists") rather than replace one. A failed write removes what it began.
std::expected<void, std::string> write_new_file(const std::filesystem::path& file,
                                                std::string_view bytes, mode_t mode);

// Removes the temporary files of write_file_atomically beside `file` that processes which have
// ended left behind (killed mid-write, or ended on the spot), once they have lain unchanged for
// some minutes; those of live processes stay.
void remove_atomic_write_leftovers(const std::filesystem::path& file);

// Whether this process may make new files in `folder`: false when the folder refuses it (no
// write right, a read-only file system); true otherwise, also when the folder is missing, since
// then the attempt itself says what is wrong.
bool folder_takes_new_files(const std::filesystem::path& folder);

// The file that `path` names once the symbolic links of its last part are followed, so that
// replacing it keeps the link; `path` itself when it is no link or does not exist. A relative
// link is taken from the link's own folder.
std::expected<std::filesystem::path, std::string> link_target(const std::filesystem::path& path);

// A path as text, with every part that is not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The entry `name` of `folder` as the disk spells it: `name` itself when it exists, else an entry
// whose name differs from it only in ASCII letter case (the first in byte order when several do),
// else `name` as written. Windows finds names without regard to letter case, and Wine does the
// same on a file system that regards it, so a game's folders may be spelled any way here.
std::filesystem::path child_ignoring_case(const std::filesystem::path& folder,
                                          const std::string& name);

}  // namespace corvane
