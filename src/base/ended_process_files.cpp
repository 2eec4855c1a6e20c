/*
 * Builds and parses temporary-file names of the form prefix, process id, "-", counter, suffix, and
 * sweeps a folder of such files once their writing process no longer exists. process_of_file_name
 * is the usual `owner` for the sweep: it turns a name back into a process id, has_ended probes
 * that id with a null signal, and only then are the file's type and age checked before it is
 * unlinked. The sweep works through the opened folder's descriptor, so the checks and the removal
 * resolve names against the same folder.
 */
#include "base/ended_process_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace corvane {
namespace {

// Only a process that the system says does not exist has ended; one of another user answers
// with a refusal and counts as alive.
bool has_ended(pid_t process) {
  // Signal 0 sends nothing and only asks whether the process exists; EPERM means it exists under
  // another owner.
  return ::kill(process, 0) != 0 && errno == ESRCH;
}

bool is_plain_file_unchanged_for(int folder, const char* name, std::chrono::seconds age) {
  struct stat status {};
  // AT_SYMLINK_NOFOLLOW looks at the entry itself, so a symbolic link is never taken for the plain
  // file it points to.
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
    return false;
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_mtim.tv_sec) +
          std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  // A modification time in the future gives a negative difference and so counts as recently
  // changed; with an age of zero, any file not dated ahead of now qualifies.
  return std::chrono::system_clock::now() - changed >= age;
}

}  // namespace

std::string process_file_name(std::string_view prefix, pid_t process, unsigned number,
                              std::string_view suffix) {
  // For example ".tmp-", 1234, 7 and "" give ".tmp-1234-7".
  return fmt::format("{}{}-{}{}", prefix, process, number, suffix);
}

std::optional<pid_t> process_of_file_name(std::string_view name, std::string_view prefix,
                                          std::string_view suffix) {
  // Checked first so that the length given to substr below cannot wrap below zero.
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return std::nullopt;
  const std::string_view numbers =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  pid_t process = 0;
  unsigned number = 0;
  const char* const end = numbers.data() + numbers.size();
  const auto [after_process, process_error] = std::from_chars(numbers.data(), end, process);
  // from_chars takes no sign or spaces except a leading minus, and a negative or zero id is
  // refused here.
  if (process_error != std::errc() || process <= 0 || after_process == end || *after_process != '-')
    return std::nullopt;
  // Text left after the counter is not caught here but by the round trip below.
  if (std::from_chars(after_process + 1, end, number).ec != std::errc()) return std::nullopt;
  // Written back, the numbers give the name again only when it has exactly the form we write.
  if (process_file_name(prefix, process, number, suffix) != name) return std::nullopt;
  return process;
}

void remove_files_of_ended_processes(
    const std::filesystem::path& folder,
    const std::function<std::optional<pid_t>(std::string_view name)>& owner,
    std::chrono::seconds unchanged_for) {
  // An empty path means the current folder.
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  const int descriptor = ::dirfd(listing);
  while (const dirent* item = ::readdir(listing)) {
    // Every entry, "." and ".." included, goes to `owner` first; names it does not claim cost no
    // further system call.
    const auto process = owner(item->d_name);
    // The process probe comes before the stat, so a live process's file is never even examined.
    if (!process || !has_ended(*process)) continue;
    if (is_plain_file_unchanged_for(descriptor, item->d_name, unchanged_for))
      ::unlinkat(descriptor, item->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace corvane
