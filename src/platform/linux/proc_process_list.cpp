#include "platform/linux/proc_process_list.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/file_system.hpp"
#include "base/text_rules.hpp"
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

// The file that a line of /proc/PID/maps maps, as the kernel names it: its real path, links
// resolved; empty for memory that no file backs. The path is the rest of the line after five
// fields, and may hold spaces.
std::string_view mapped_file(std::string_view line) {
  std::size_t at = 0;
  for (int field = 0; field < 5; ++field) {
    at = line.find_first_not_of(' ', at);
    at = at == std::string_view::npos ? at : line.find(' ', at);
    if (at == std::string_view::npos) return {};
  }
  at = line.find_first_not_of(' ', at);
  if (at == std::string_view::npos || line[at] != '/') return {};
  return line.substr(at);
}

// The .exe that Wine mapped into the process, the first one in address order; nothing when the
// process is not Wine's. Wine maps its ntdll (the Unix library; "ntdll.dll.so" in older builds)
// and the Windows program's file into every process it runs, whatever its loader is called. A
// file replaced since (a Wine upgrade, a game update) is still named at its place.
std::optional<fs::path> wine_mapped_image(std::int64_t id) {
  auto maps = read_file(proc_entry(id, "maps"));
  if (!maps) return std::nullopt;
  bool wine_ntdll = false;
  std::optional<fs::path> image;
  for (std::string_view line : split_lines(*maps)) {
    const std::string_view file = mapped_file(line);
    if (file.empty()) continue;
    fs::path path = executable_from_link(file);
    const std::string name = path.filename().string();
    if (name == "ntdll.so" || name == "ntdll.dll.so") {
      wine_ntdll = true;
    } else if (!image && ascii_lower(name).ends_with(".exe")) {
      image = std::move(path);
    }
  }
  if (!wine_ntdll) return std::nullopt;
  return image;
}

// The Windows program a Wine process runs: the file its command line's first word names, else
// the .exe mapped into it. A launcher may start the program with a command line that does not
// begin with its file ("-launch ...", or its path without ".exe"), and Wine then names the
// process after that first word.
std::optional<fs::path> wine_image(std::int64_t id) {
  auto mapped = wine_mapped_image(id);
  if (!mapped) return std::nullopt;
  if (auto named = wine_program_path(id)) return named;
  return mapped;
}

// A process that has ended and waits for its parent to reap it: it runs no more.
bool is_zombie(std::int64_t id) {
  auto stat = read_file(proc_entry(id, "stat"));
  if (!stat) return false;
  // The state follows the command name, which may hold spaces and parentheses.
  const std::size_t name_end = stat->rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat->size() &&
         (*stat)[name_end + 2] == 'Z';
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
    // A process that ended, meanwhile or before it was reaped, is simply not listed.
    if (is_zombie(id)) continue;
    if (auto image = wine_image(id)) {
      processes.push_back({id, image->filename().string()});
    } else if (auto executable = executable_name(id)) {
      processes.push_back({id, std::move(*executable)});
    }
  }
  return processes;
}

std::optional<fs::path> ProcProcessList::image_path(const ProcessEntry& process) {
  if (auto image = wine_image(process.id)) return image;
  std::error_code error;
  fs::path image = fs::read_symlink(proc_entry(process.id, "exe"), error);
  if (error) return std::nullopt;
  return image;
}

}  // namespace corvane
