/*
 * Writes the prefix, registry, launcher and game files that tests look for, each through
 * write_text so that missing parent folders are created. register_game replaces system.reg whole
 * and rebuilds it from the same header that make_wine_prefix writes, so it must be called after
 * make_wine_prefix; proton_prefix and bottle both build on make_wine_prefix.
 */
#include "support/wine_prefix.hpp"

#include <string>

#include "support/temp_dir.hpp"

namespace corvane::testing {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view system_header =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n\"CurrentBuild\"=\"19045\"\n\"ProductName\"=\"Microsoft Windows "
    "10\"\n";

}  // namespace

void make_wine_prefix(const fs::path& prefix) {
  write_text(prefix / "system.reg", system_header);
  write_text(prefix / "user.reg",
             "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
             "\n#arch=win64\n");
  write_text(prefix / "userdef.reg",
             "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\.Default\n\n"
             "#arch=win64\n");
  for (const char* folder : {"Program Files", "Program Files (x86)", "ProgramData",
                             "users/steamuser", "windows/system32"})
    fs::create_directories(prefix / "drive_c" / folder);
  fs::create_directories(prefix / "dosdevices");
  // The relative target resolves from dosdevices, so the link stays valid if the prefix moves;
  // these calls throw if the links already exist, so a prefix can be made only once.
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
}

void register_game(const fs::path& prefix, std::string_view install_path) {
  std::string escaped;
  // Doubles each backslash: C:\Games\X becomes C:\\Games\\X in the written value.
  for (char c : install_path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  write_text(prefix / "system.reg",
             std::string(system_header) +
                 "\n[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] "
                 "1700000000\n#time=1da1b2c3d4e5f61\n\"InstallPath\"=\"" +
                 escaped + "\"\n");
}

void lutris_game_file(const fs::path& home, std::string_view slug, std::string_view prefix) {
  const std::string name(slug);
  const std::string folder(prefix);
  // The prefix and slug go into the text unquoted, exactly as given.
  write_text(
      home / ".config/lutris/games" / (name + "-1700000000.yml"),
      "game:\n  arch: win64\n  exe: " + folder +
          "/drive_c/Program Files (x86)/Battle.net/Battle.net Launcher.exe\n  prefix: " + folder +
          "\ngame_slug: " + name + "\nname: Battle.net\nrunner: wine\nslug: " + name +
          "\nsystem: {}\nwine:\n  version: lutris-GE-Proton8-26-x86_64\n");
}

fs::path proton_prefix(const fs::path& library, std::string_view app_id) {
  const fs::path game = library / "steamapps/compatdata" / app_id;
  make_wine_prefix(game / "pfx");
  write_text(game / "version", "8.0-105\n");
  // The library path keeps the trailing slash of steamapps/common/.
  write_text(game / "config_info", "8.0-105\n" + (library / "steamapps/common/").string() + "\n");
  return game / "pfx";
}

void steam_library_list(const fs::path& steam, const std::vector<fs::path>& libraries) {
  std::string text = "\"libraryfolders\"\n{\n";
  // Entries are keyed 0, 1, and so on in the order given; an empty list writes only the outer
  // braces.
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libraries[i].string() +
            "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"5428183712309424171\"\n"
            "\t\t\"totalsize\"\t\t\"0\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n";
  }
  write_text(steam / "steamapps/libraryfolders.vdf", text + "}\n");
}

fs::path bottle(const fs::path& bottles, std::string_view name) {
  const fs::path folder = bottles / "bottles" / name;
  // Unlike proton_prefix, the bottle folder itself is the prefix, with no pfx folder below it.
  make_wine_prefix(folder);
  write_text(folder / "bottle.yml", "Arch: win64\nEnvironment: Gaming\nName: " + std::string(name) +
                                        "\nPath: " + std::string(name) + "\nRunner: soda-7.0-9\n");
  return folder;
}

fs::path install_retail(const fs::path& root) {
  const fs::path addons = root / "_retail_" / "Interface" / "AddOns";
  fs::create_directories(addons);
  write_text(root / "_retail_" / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
  return addons;
}

}  // namespace corvane::testing
