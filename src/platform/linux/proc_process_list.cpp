#include "platform/linux/proc_process_list.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/file_system.hpp"
#include "platform/linux/package_layout.hpp"
#include "platform/linux/wine_paths.hpp"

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

// "X:\..." or "X:/...": a Windows path as a starter passes it to Wine.
bool is_windows_path(std::string_view path) {
  if (path.size() < 3) return false;
  const char letter = static_cast<char>(path[0] | 0x20);
  return letter >= 'a' && letter <= 'z' && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Wine's loader, or the preloader that starts it: the executable of every Windows program. An
// upgrade of Wine while the game runs leaves the client's link at the replaced loader.
bool is_wine_loader(const fs::path& image) {
  const std::string name = executable_from_link(image.native()).filename().string();
  return name == "wine" || name == "wine64" || name == "wine-preloader" ||
         name == "wine64-preloader";
}

// The prefix the process runs in: its own WINEPREFIX, else its HOME's .wine; nothing when its
// environment cannot be read (another user's process: this program's prefix is not its own).
std::optional<fs::path> wine_prefix_of(std::int64_t id) {
  auto environment = read_file(proc_entry(id, "environ"));
  if (!environment) return std::nullopt;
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

// The Windows program a Wine process runs, from the first word of its command line, which is
// what its starter passed: a Windows path in the process's prefix, an absolute path of this
// system, or a name relative to the folder it was started in. Nothing when no file is there:
// the path was then not mapped rightly.
std::optional<fs::path> wine_program_path(std::int64_t id) {
  auto word = first_word(id);
  if (!word || word->empty()) return std::nullopt;
  std::optional<fs::path> program;
  if (is_windows_path(*word)) {
    if (auto prefix = wine_prefix_of(id)) program = wine_local_path(*prefix, *word);
  } else if (word->starts_with('/')) {
    program = fs::path(*word);
  } else {
    std::error_code error;
    const fs::path folder = fs::read_symlink(proc_entry(id, "cwd"), error);
    if (!error) program = wine_path_below(folder, *word);
  }
  std::error_code error;
  if (!program || !fs::is_regular_file(*program, error)) return std::nullopt;
  return program->lexically_normal();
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
  std::error_code error;
  fs::path image = fs::read_symlink(proc_entry(process.id, "exe"), error);
  if (error) return std::nullopt;
  if (is_wine_loader(image)) return wine_program_path(process.id);
  return image;
}

}  // namespace corvane
