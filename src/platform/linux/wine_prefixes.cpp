/*
 * Gathers the user's Wine prefixes from the places game managers keep them and returns each once.
 * Every candidate, from WINEPREFIX, ~/.wine, Lutris, ~/Games, Steam's compatdata and Bottles, goes
 * through PrefixList::add. add drops the candidate unless it is absolute, owned by this user and
 * holds system.reg and drive_c, then stores its canonical path if that path is not yet present. So
 * the order of the add calls in wine_prefixes is the order of the result.
 */
#include "platform/linux/wine_prefixes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/file_system.hpp"
#include "platform/linux/lutris_game_file.hpp"
#include "platform/linux/steam_library_folders.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// The folders of `folder`, links to folders included, in byte order of their names.
std::vector<fs::path> folders_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  // An error opening or stepping the folder ends the listing, but what was found so far is still
  // sorted and returned; a missing folder gives an empty list.
  for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
       entries.increment(error)) {
    if (entries->is_directory(error)) found.push_back(entries->path());
  }
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return found;
}

// The files of `folder` whose name ends with `suffix`, in byte order of their names.
std::vector<fs::path> files_in(const fs::path& folder, std::string_view suffix) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
       entries.increment(error)) {
    if (entries->path().filename().string().ends_with(suffix) && entries->is_regular_file(error))
      found.push_back(entries->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Wine itself refuses a prefix that another user owns; so it is not even looked into here.
bool is_own_prefix(const fs::path& folder) {
  struct stat info {};
  // stat follows links, so a link to one's own prefix passes; the owner is compared with the real
  // user id.
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return false;
  std::error_code error;
  return fs::is_regular_file(folder / "system.reg", error) &&
         fs::is_directory(folder / "drive_c", error);
}

// A path as Lutris takes it: "~/" for the home folder.
fs::path expanded(const std::string& path, const fs::path& home) {
  // Only "~" and "~/..." are expanded; "~other/x" stays relative, and PrefixList::add then refuses
  // it.
  if (path == "~") return home;
  if (path.starts_with("~/")) return home / path.substr(2);
  return path;
}

class PrefixList {
 public:
  void add(const fs::path& candidate) {
    if (!candidate.is_absolute() || !is_own_prefix(candidate)) return;
    std::error_code error;
    // canonical resolves links and dots, so two routes to one folder meet as one entry, kept where
    // it was first added.
    fs::path real = fs::canonical(candidate, error);
    if (error || std::find(found_.begin(), found_.end(), real) != found_.end()) return;
    found_.push_back(std::move(real));
  }

  // Moves the list out; wine_prefixes calls it once, after the last add.
  std::vector<fs::path> take() { return std::move(found_); }

 private:
  std::vector<fs::path> found_;
};

void add_lutris(PrefixList& prefixes, const fs::path& home) {
  for (const fs::path& game : files_in(home / ".config/lutris/games", ".yml")) {
    auto text = read_file(game);
    if (!text) continue;
    if (auto prefix = lutris_game_prefix(*text)) prefixes.add(expanded(*prefix, home));
  }
  for (const fs::path& folder : folders_in(home / "Games")) prefixes.add(folder);
}

// Each Steam folder, then the libraries it lists; each library once.
std::vector<fs::path> steam_libraries(const fs::path& home) {
  std::vector<fs::path> libraries;
  auto add = [&](const fs::path& library) {
    std::error_code error;
    fs::path real = fs::canonical(library, error);
    if (error || !fs::is_directory(real, error)) return;
    if (std::find(libraries.begin(), libraries.end(), real) == libraries.end())
      libraries.push_back(std::move(real));
  };
  // Each Steam root is added first, then the libraries it lists. A root that is missing fails
  // canonical in add and is skipped, but its vdf is still tried.
  for (const fs::path& steam : {home / ".local/share/Steam", home / ".steam/steam",
                                home / ".var/app/com.valvesoftware.Steam/.local/share/Steam"}) {
    add(steam);
    auto listed = read_file(steam / "steamapps/libraryfolders.vdf");
    if (!listed) continue;
    // Relative library paths are skipped, so the result never depends on the working folder.
    for (const std::string& library : steam_library_folders(*listed))
      if (fs::path(library).is_absolute()) add(library);
  }
  return libraries;
}

void add_steam(PrefixList& prefixes, const fs::path& home) {
  for (const fs::path& library : steam_libraries(home))
    for (const fs::path& game : folders_in(library / "steamapps/compatdata"))
      prefixes.add(game / "pfx");
}

void add_bottles(PrefixList& prefixes, const fs::path& home) {
  for (const fs::path& bottles :
       {home / ".local/share/bottles", home / ".var/app/com.usebottles.bottles/data/bottles"})
    for (const fs::path& bottle : folders_in(bottles / "bottles")) prefixes.add(bottle);
}

}  // namespace

std::vector<fs::path> wine_prefixes(std::string_view wineprefix, const fs::path& home) {
  PrefixList prefixes;
  if (!wineprefix.empty()) prefixes.add(fs::path(wineprefix));
  // Every other place is derived from home, so a relative home is skipped just like an empty one.
  if (!home.empty() && home.is_absolute()) {
    prefixes.add(home / ".wine");
    add_lutris(prefixes, home);
    add_steam(prefixes, home);
    add_bottles(prefixes, home);
  }
  return prefixes.take();
}

}  // namespace corvane
