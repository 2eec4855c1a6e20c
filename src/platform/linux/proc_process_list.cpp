#include "platform/linux/proc_process_list.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/file_system.hpp"
#include "platform/linux/wine_installations.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

fs::path proc_entry(std::int64_t id, std::string_view name) {
  return fs::path("/proc") / std::to_string(id) / name;
}

// The command line's first word: the path the program was started by; for a Windows program
// under Wine, its Windows path.
std::optional<std::string> first_word(std::int64_t id) {
  auto line = read_file(proc_entry(id, "cmdline"));
  if (!line) return std::nullopt;
  line->resize(std::min(line->find('\0'), line->size()));
  return std::move(*line);
}

std::string_view file_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// From the command line, which keeps the whole name; the kernel's comm is cut to 15 bytes.
std::optional<std::string> executable_name(std::int64_t id) {
  if (auto word = first_word(id); word && !file_name(*word).empty())
    return std::string(file_name(*word));
  auto comm = read_file(proc_entry(id, "comm"));
  if (!comm) return std::nullopt;
  if (comm->ends_with('\n')) comm->pop_back();
  return std::move(*comm);
}

// "X:\..." or "X:/...": how Wine shows a Windows program's own path.
bool is_windows_path(std::string_view path) {
  if (path.size() < 3) return false;
  const char letter = static_cast<char>(path[0] | 0x20);
  return letter >= 'a' && letter <= 'z' && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The prefix the process runs in: its own WINEPREFIX, else its HOME's .wine; when its
// environment cannot be read, this program's prefix.
std::optional<fs::path> wine_prefix_of(std::int64_t id) {
  auto environment = read_file(proc_entry(id, "environ"));
  if (!environment) return WineInstallations::prefix();
  std::optional<fs::path> home_prefix;
  for (std::size_t start = 0; start < environment->size();) {
    const std::size_t end = std::min(environment->find('\0', start), environment->size());
    const std::string_view variable = std::string_view(*environment).substr(start, end - start);
    if (variable.starts_with("WINEPREFIX=") && variable.size() > 11)
      return fs::path(std::string(variable.substr(11)));
    if (variable.starts_with("HOME=") && variable.size() > 5)
      home_prefix = fs::path(std::string(variable.substr(5))) / ".wine";
    start = end + 1;
  }
  return home_prefix;
}

// C: is the prefix's drive_c; every other letter is where its dosdevices link leads, so that the
// path names the folder as this system knows it.
fs::path drive_root(const fs::path& prefix, char letter) {
  if (letter == 'c') return prefix / "drive_c";
  const fs::path link = prefix / "dosdevices" / std::string{letter, ':'};
  std::error_code not_a_link;
  const fs::path target = fs::read_symlink(link, not_a_link);
  if (not_a_link) return link;
  return target.is_absolute() ? target : (link.parent_path() / target).lexically_normal();
}

// Nothing when the drive or the file is not there: the path was then not mapped rightly.
std::optional<fs::path> wine_local_path(const fs::path& prefix, std::string_view windows_path) {
  if (!prefix.is_absolute()) return std::nullopt;  // Wine refuses such a prefix
  fs::path path = drive_root(prefix, static_cast<char>(windows_path[0] | 0x20));
  std::error_code error;
  if (!fs::is_directory(path, error)) return std::nullopt;
  std::string_view rest = windows_path.substr(3);
  while (!rest.empty()) {
    const std::size_t cut = std::min(rest.find_first_of("\\/"), rest.size());
    if (cut > 0) path /= std::string(rest.substr(0, cut));
    rest.remove_prefix(std::min(cut + 1, rest.size()));
  }
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return path.lexically_normal();
}

}  // namespace

std::optional<std::vector<ProcessEntry>> ProcProcessList::snapshot() {
  std::error_code error;
  fs::directory_iterator folder("/proc", error);
  if (error) return std::nullopt;
  std::vector<ProcessEntry> processes;
  for (auto item = fs::begin(folder); item != fs::end(folder); item.increment(error)) {
    if (error) return std::nullopt;
    const std::string name = item->path().filename().string();
    std::int64_t id = 0;
    const auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (failed != std::errc() || end != name.data() + name.size()) continue;
    // A process that ended meanwhile is simply not listed.
    if (auto executable = executable_name(id)) processes.push_back({id, std::move(*executable)});
  }
  return processes;
}

std::optional<fs::path> ProcProcessList::image_path(const ProcessEntry& process) {
  auto word = first_word(process.id);
  if (word && is_windows_path(*word)) {
    auto prefix = wine_prefix_of(process.id);
    if (!prefix) return std::nullopt;
    return wine_local_path(*prefix, *word);
  }
  std::error_code error;
  fs::path image = fs::read_symlink(proc_entry(process.id, "exe"), error);
  if (error) return std::nullopt;
  return image;
}

}  // namespace corvane
