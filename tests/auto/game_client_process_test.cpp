// The game test over this system's process list, with real processes standing in for game
// clients. A Windows program under Wine shows in /proc as a real one does: Wine's loader as its
// executable, the words of its Windows command line as its command line (the first as its starter
// passed it: a Windows path, a path of this system, a name relative to the folder it was started
// in, or no file at all, as "-launch" from a launcher), the first word's file name as its name,
// Wine's ntdll and the program's .exe mapped into it, the folder it was started in as its working
// folder, and its prefix in its environment. Here the loader is the wine-like client under the
// name and in the place of Debian's. Only the processes a test started are looked at.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "auto/auto_cycle.hpp"
#include "auto/auto_update_addons.hpp"
#include "auto/game_running.hpp"
#include "auto_fixture.hpp"
#include "settings/config_file.hpp"
#include "support/unprivileged.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// How Wine was asked to run a Windows program.
struct WineRun {
  std::vector<std::string> command_line = {};  // its words, as Wine sets them
  fs::path image = {};                         // the .exe that Wine maps; none: no .exe is mapped
  fs::path folder = "/";                       // the working folder it was started in
  std::string wine_prefix = {};                // its WINEPREFIX; empty: the test's prefix
  fs::path loader = {};                        // empty: Debian's wine64
  bool without_ntdll = false;                  // a program that maps an .exe but is no Wine process
};

class GameClientProcess : public AutoTest {
 protected:
  GameClientProcess() {
    processes_.source = &own_processes_;
    copy_wine_like_client(loader());
    write_text(ntdll(),
               "\x7f"
               "ELF");
    fs::create_directories(prefix() / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix() / "dosdevices/c:");
    fs::create_directory_symlink("/", prefix() / "dosdevices/z:");
    for (const fs::path& client : {retail() / "Wow.exe", retail() / "Wow-64.exe",
                                   install_root() / "_ptr_/WowT.exe", elsewhere() / "Wow.exe"})
      write_text(client, "MZ");
    add_addon("cvdata", "Corvane Data", "2.0");
    save(switched(true, false, false));
  }

  fs::path loader() const { return wine_build_ / "usr/lib/wine/wine64"; }
  fs::path ntdll() const {
    return wine_build_ / "usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so";
  }
  fs::path retail() const { return install_root() / "_retail_"; }
  fs::path elsewhere() const { return prefix() / "drive_c/Games/Elsewhere/_retail_"; }

  std::unique_ptr<WineLikeProcess> start_under_wine(const WineRun& run) {
    const fs::path its_loader = run.loader.empty() ? loader() : run.loader;
    const std::string its_prefix = run.wine_prefix.empty() ? prefix().string() : run.wine_prefix;
    std::vector<fs::path> mapped;
    if (!run.without_ntdll) mapped.push_back(ntdll());
    if (!run.image.empty()) mapped.push_back(run.image);
    return std::make_unique<WineLikeProcess>(
        its_loader, run.command_line, mapped,
        std::vector<std::string>{"WINEPREFIX=" + its_prefix, "WINELOADER=" + its_loader.string()},
        run.folder);
  }

  std::optional<ProcessEntry> listed(pid_t id) {
    auto snapshot = system_processes_.snapshot();
    if (!snapshot) return std::nullopt;
    for (const ProcessEntry& process : *snapshot) {
      if (process.id == id) return process;
    }
    return std::nullopt;
  }
  std::optional<fs::path> image_of(pid_t id) {
    auto entry = listed(id);
    if (!entry) return std::nullopt;
    return system_processes_.image_path(*entry);
  }

  bool installed() const { return fs::exists(retail_addons() / "cvdata/cvdata.lua"); }

  TempDir wine_build_;
  OwnProcesses own_processes_{::getpid(), prefix()};
};

// A Windows path as its starter may write it: "Z:" and the path of this system, with backslashes.
std::string in_drive_z(const fs::path& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

TEST_F(GameClientProcess, ListsEveryProcessWithTheNameItsCommandLineGives) {
  auto client =
      start_under_wine({.command_line = {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow.exe"},
                        .image = retail() / "Wow.exe"});
  const auto entry = listed(client->id());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "Wow.exe");
  EXPECT_EQ(system_processes_.image_path(*entry), retail() / "Wow.exe");
  // This process too, by the file name of the path it was started by.
  const auto self = listed(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->name, "test_auto");
  EXPECT_EQ(system_processes_.image_path(*self), fs::read_symlink("/proc/self/exe"));
}

TEST_F(GameClientProcess, AClientIsSeenWhicheverWayWineWasAskedToStartIt) {
  fs::create_directory_symlink(install_root().parent_path(), prefix() / "dosdevices/g:");
  struct Row {
    const char* label;
    std::string first_word;
    fs::path folder;  // the working folder it was started in
    fs::path image;
  };
  const Row rows[] = {
      {"a Windows path", "C:\\Program Files\\World of Warcraft\\_retail_\\Wow.exe", "/",
       retail() / "Wow.exe"},
      {"a Windows path in lower case, a name outside the six",
       "c:\\program files\\world of warcraft\\_retail_\\wow-64.exe", "/", retail() / "Wow-64.exe"},
      {"a Windows path with forward slashes", "C:/Program Files/World of Warcraft/_ptr_/WowT.exe",
       "/", install_root() / "_ptr_/WowT.exe"},
      {"a Windows path on another drive", "G:\\World of Warcraft\\_retail_\\Wow.exe", "/",
       retail() / "Wow.exe"},
      {"a Windows path on the drive of the whole system", in_drive_z(retail() / "Wow.exe"), "/",
       retail() / "Wow.exe"},
      {"an absolute path of this system (wine /…/Wow.exe)", (retail() / "Wow.exe").string(), "/",
       retail() / "Wow.exe"},
      {"a bare name in its folder (cd _retail_ && wine Wow.exe)", "Wow.exe", retail(),
       retail() / "Wow.exe"},
      {"a bare name from a batch file (cd /d FOLDER && wow.exe)", "wow.exe", retail(),
       retail() / "Wow.exe"},
      {"a relative Windows path", "_RETAIL_\\Wow.exe", install_root(), retail() / "Wow.exe"},
  };
  for (const Row& row : rows) {
    auto client = start_under_wine(
        {.command_line = {row.first_word}, .image = row.image, .folder = row.folder});
    EXPECT_EQ(image_of(client->id()), row.image) << row.label;
    EXPECT_TRUE(is_game_running(processes_, read_config())) << row.label;
    // The automatic pass checks, then stops before its install.
    auto pass = auto_update_addons(app_, clock_);
    ASSERT_TRUE(pass) << row.label;
    EXPECT_EQ(*pass, AddonPassEnd::interrupted) << row.label;
  }
  EXPECT_EQ(requests_to("/addons.json"), std::size(rows));
  EXPECT_EQ(requests_to("/archives/"), 0u);
  EXPECT_FALSE(installed());
}

TEST_F(GameClientProcess, AClientIsStillSeenOnceWineWasUpgradedUnderIt) {
  auto client =
      start_under_wine({.command_line = {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow.exe"},
                        .image = retail() / "Wow.exe"});
  // The package upgrade renames the new loader and the new ntdll over those the client runs.
  const fs::path upgraded = loader().string() + ".new";
  copy_wine_like_client(upgraded);
  fs::rename(upgraded, loader());
  write_text(ntdll().string() + ".new",
             "\x7f"
             "ELF");
  fs::rename(ntdll().string() + ".new", ntdll());
  const fs::path proc = fs::path("/proc") / std::to_string(client->id());
  ASSERT_THAT(fs::read_symlink(proc / "exe").string(), ::testing::EndsWith(" (deleted)"));
  ASSERT_THAT(read_text(proc / "maps"), ::testing::HasSubstr("ntdll.so (deleted)"));
  EXPECT_EQ(image_of(client->id()), retail() / "Wow.exe");
  EXPECT_TRUE(is_game_running(processes_, read_config()));
}

TEST_F(GameClientProcess, AClientOutsideTheGameFoldersLetsThePassGoOn) {
  struct Row {
    const char* label;
    std::string first_word;
    fs::path folder;
  };
  const Row rows[] = {
      {"a Windows path", "C:\\Games\\Elsewhere\\_retail_\\Wow.exe", "/"},
      {"a Windows path in lower case", "c:\\games\\elsewhere\\_retail_\\wow.exe", "/"},
      {"an absolute path of this system", (elsewhere() / "Wow.exe").string(), "/"},
      {"a bare name in its folder", "Wow.exe", elsewhere()},
  };
  for (const Row& row : rows) {
    auto client = start_under_wine(
        {.command_line = {row.first_word}, .image = elsewhere() / "Wow.exe", .folder = row.folder});
    EXPECT_EQ(image_of(client->id()), elsewhere() / "Wow.exe") << row.label;
    EXPECT_FALSE(is_game_running(processes_, read_config())) << row.label;
  }
  auto clients = start_under_wine({.command_line = {"c:\\games\\elsewhere\\_retail_\\wow.exe"},
                                   .image = elsewhere() / "Wow.exe"});
  auto_cycle(app_, clock_, true);
  EXPECT_TRUE(installed());
  EXPECT_EQ(read_config().auto_last_check, clock_.now());
}

TEST_F(GameClientProcess, AClientInTheGameFolderStopsThePassBeforeAnyInstall) {
  auto client =
      start_under_wine({.command_line = {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow.exe"},
                        .image = retail() / "Wow.exe"});
  auto_cycle(app_, clock_, true);
  EXPECT_EQ(requests_to("/addons.json"), 0u);
  EXPECT_FALSE(read_config().auto_last_check);
  EXPECT_FALSE(installed());
}

TEST_F(GameClientProcess, AClientThatRunsWithoutWineIsFoundByItsExecutable) {
  const fs::path image = retail() / "Wow.exe";
  copy_sleep_program(image);
  SleepingProcess client(image, image.string(), {});
  EXPECT_EQ(image_of(client.id()), image);
  EXPECT_TRUE(is_game_running(processes_, read_config()));
}

TEST_F(GameClientProcess, WhereTheCommandLineNamesNoFileTheMappedExeIsTheClient) {
  // A launcher may pass the client's file apart from its command line, or its path without
  // ".exe"; or the prefix named in the client's environment has no drive_c.
  TempDir other_prefix;
  struct Row {
    const char* label;
    std::vector<std::string> command_line;
    fs::path folder;
    std::string wine_prefix;
    fs::path image;  // the .exe Wine mapped
    bool running;
  };
  const Row rows[] = {
      {"CreateProcess(\"C:\\...\\Wow.exe\", \"-launch -uid wow_enus\")",
       {"-launch", "-uid", "wow_enus"},
       "/",
       "",
       retail() / "Wow.exe",
       true},
      {"its path without .exe (\"C:\\...\\_retail_\\Wow\" -launch)",
       {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow", "-launch"},
       "/",
       "",
       retail() / "Wow.exe",
       true},
      {"-launch, a client elsewhere", {"-launch"}, "/", "", elsewhere() / "Wow.exe", false},
      {"another prefix, a name outside the six",
       {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow-64.exe"},
       "/",
       other_prefix.path().string(),
       retail() / "Wow-64.exe",
       true},
      {"no such drive", {"D:\\Tools\\WowMap.exe"}, "/", "", elsewhere() / "Wow.exe", false},
      {"a bare name in another folder",
       {"Wow.exe"},
       install_root(),
       "",
       retail() / "Wow.exe",
       true},
      {"a relative prefix",
       {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow-64.exe"},
       "/",
       "wine",
       retail() / "Wow-64.exe",
       true},
  };
  for (const Row& row : rows) {
    auto client = start_under_wine({.command_line = row.command_line,
                                    .image = row.image,
                                    .folder = row.folder,
                                    .wine_prefix = row.wine_prefix});
    const auto entry = listed(client->id());
    ASSERT_TRUE(entry) << row.label;
    EXPECT_EQ(entry->name, row.image.filename()) << row.label;
    EXPECT_EQ(system_processes_.image_path(*entry), fs::canonical(row.image)) << row.label;
    EXPECT_EQ(is_game_running(processes_, read_config()), row.running) << row.label;
  }
  {
    auto client = start_under_wine(
        {.command_line = {"-launch", "-uid", "wow_enus"}, .image = retail() / "Wow.exe"});
    auto_cycle(app_, clock_, true);
    EXPECT_EQ(requests_to("/addons.json"), 0u);
    EXPECT_FALSE(installed());
  }
}

TEST_F(GameClientProcess, WineIsKnownByWhatItMapsWhateverItsLoaderIsCalled) {
  struct Row {
    const char* label;
    fs::path loader;
    std::vector<std::string> command_line;
  };
  const Row rows[] = {
      {"a packaged Wine's wineloader64",
       wine_build_ / "usr/lib/wine/wineloader64",
       {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow.exe"}},
      {"wineloader64, started by a launcher",
       wine_build_ / "usr/lib/wine/wineloader64",
       {"-launch"}},
      {"a loader of any name", wine_build_ / "opt/games/runner", {"-launch"}},
  };
  for (const Row& row : rows) {
    copy_wine_like_client(row.loader);
    auto client = start_under_wine(
        {.command_line = row.command_line, .image = retail() / "Wow.exe", .loader = row.loader});
    const auto entry = listed(client->id());
    ASSERT_TRUE(entry) << row.label;
    EXPECT_EQ(entry->name, "Wow.exe") << row.label;
    EXPECT_TRUE(is_game_running(processes_, read_config())) << row.label;
    auto pass = auto_update_addons(app_, clock_);
    ASSERT_TRUE(pass) << row.label;
    EXPECT_EQ(*pass, AddonPassEnd::interrupted) << row.label;
  }
  EXPECT_FALSE(installed());
}

TEST_F(GameClientProcess, AProgramThatMapsTheClientWithoutWinesNtdllIsNoClient) {
  // A file indexer or an archive tool reading the client's file, started by its path or, from a
  // shell, by its bare name.
  const fs::path indexer = wine_build_ / "usr/libexec/indexer";
  copy_wine_like_client(indexer);
  for (const std::string& first_word : {indexer.string(), std::string("indexer")}) {
    auto reader = start_under_wine({.command_line = {first_word, "Wow.exe"},
                                    .image = retail() / "Wow.exe",
                                    .folder = retail(),
                                    .loader = indexer,
                                    .without_ntdll = true});
    const auto entry = listed(reader->id());
    ASSERT_TRUE(entry) << first_word;
    EXPECT_EQ(entry->name, "indexer") << first_word;
    EXPECT_EQ(system_processes_.image_path(*entry), fs::canonical(indexer)) << first_word;
    EXPECT_FALSE(is_game_running(processes_, read_config())) << first_word;
  }
}

TEST_F(GameClientProcess, AProtonClientIsSeenThroughEitherSpellingOfSteamsLink) {
  // Steam keeps its library in ~/.local/share/Steam; ~/.steam/steam is a link to it. Proton
  // runs the game in the prefix compatdata/<app id>/pfx/ of that library.
  TempDir steam_home;
  const fs::path real_steam = steam_home.path() / ".local/share/Steam";
  const fs::path linked_steam = steam_home.path() / ".steam/steam";
  const fs::path in_library = "steamapps/compatdata/2805734917/pfx";
  const fs::path game = real_steam / in_library / "drive_c/Program Files (x86)/World of Warcraft";
  fs::create_directories(game / "_retail_/Interface/AddOns");
  write_text(game / "_retail_/Wow.exe", "MZ");
  fs::create_directories(real_steam / in_library / "dosdevices");
  fs::create_directory_symlink("../drive_c", real_steam / in_library / "dosdevices/c:");
  fs::create_directories(linked_steam.parent_path());
  fs::create_directory_symlink(real_steam, linked_steam);
  struct Row {
    const char* label;
    fs::path client_steam;  // the Steam folder in the client's WINEPREFIX
    fs::path chosen_steam;  // the Steam folder in the chosen AddOns folder
  };
  const Row rows[] = {
      {"the client through the link, the folder chosen through the real path", linked_steam,
       real_steam},
      {"the client through the real path, the folder chosen through the link", real_steam,
       linked_steam},
  };
  for (const Row& row : rows) {
    AppConfig config = switched(true, false, false);
    config.addons_path = (row.chosen_steam / in_library /
                          "drive_c/Program Files (x86)/World of Warcraft/_retail_/Interface/AddOns")
                             .string();
    save(config);
    auto client = start_under_wine(
        {.command_line = {"C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe"},
         .image = game / "_retail_/Wow.exe",
         .wine_prefix = (row.client_steam / in_library).string() + "/"});
    // The place its command line names, as the client's prefix spells it.
    EXPECT_EQ(image_of(client->id()),
              row.client_steam / in_library /
                  "drive_c/Program Files (x86)/World of Warcraft/_retail_/Wow.exe")
        << row.label;
    EXPECT_TRUE(is_game_running(processes_, read_config())) << row.label;
    auto_cycle(app_, clock_, true);
    EXPECT_FALSE(fs::exists(game / "_retail_/Interface/AddOns/cvdata")) << row.label;
  }
  EXPECT_EQ(requests_to("/addons.json"), 0u);
}

TEST_F(GameClientProcess, AClientThatHasEndedButIsNotReapedLetsThePassGoOn) {
  // An ended process keeps its comm until its parent reaps it, and loses its command line, its
  // executable link and its mapped files.
  auto wine_client =
      start_under_wine({.command_line = {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow.exe"},
                        .image = retail() / "Wow.exe"});
  wine_client->end_unreaped();
  const fs::path image = prefix() / "bin/Wow.exe";
  fs::create_directories(image.parent_path());
  fs::copy_file("/bin/true", image);
  pid_t plain_client = 0;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  char* envp[] = {nullptr};
  ASSERT_EQ(posix_spawn(&plain_client, image.c_str(), nullptr, nullptr, argv, envp), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(plain_client), &info, WEXITED | WNOWAIT), 0);
  for (const pid_t ended : {wine_client->id(), plain_client}) {
    const fs::path proc = fs::path("/proc") / std::to_string(ended);
    EXPECT_EQ(read_text(proc / "comm"), "Wow.exe\n");
    EXPECT_EQ(listed(ended), std::nullopt) << read_text(proc / "stat");
  }
  EXPECT_FALSE(is_game_running(processes_, read_config()));
  auto_cycle(app_, clock_, true);
  EXPECT_TRUE(installed());
  ::waitpid(plain_client, nullptr, 0);
}

TEST_F(GameClientProcess, AnotherUsersClientIsNotMappedThroughThisUsersPrefix) {
  // Another user's client at the Windows path of this user's game: its place cannot be read, so
  // only the six names decide; the reader's own prefix (readable, holding that very file) is not
  // the client's.
  fs::permissions(prefix(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  auto in_folder = start_under_wine(
      {.command_line = {"C:\\Program Files\\World of Warcraft\\_retail_\\Wow-64.exe"},
       .image = retail() / "Wow-64.exe"});
  const AppConfig config = read_config();
  const pid_t test = ::getpid();
  const pid_t client = in_folder->id();
  const int outcome = run_without_privileges([&] {
    OwnProcesses seen(test, prefix());
    auto snapshot = seen.snapshot();
    if (!snapshot) return 3;
    auto listed = std::find_if(snapshot->begin(), snapshot->end(),
                               [&](const ProcessEntry& process) { return process.id == client; });
    if (listed == snapshot->end()) return 4;
    if (seen.image_path(*listed)) return 5;
    return is_game_running(seen, config) ? 6 : 0;
  });
  EXPECT_EQ(outcome, 0);

  in_folder.reset();
  auto elsewhere_client =
      start_under_wine({.command_line = {"C:\\Games\\Elsewhere\\_retail_\\Wow.exe"},
                        .image = elsewhere() / "Wow.exe"});
  EXPECT_EQ(run_without_privileges([&] {
              OwnProcesses seen(test, prefix());
              return is_game_running(seen, config) ? 0 : 1;
            }),
            0);
}

// Wine as Debian's wine64 package installs it, and one of its own Windows programs: the command
// prompt, which waits for its input.
constexpr const char* wine_loader = "/usr/lib/wine/wine64";
constexpr const char* wine_server = "/usr/lib/wine/wineserver";
constexpr const char* wine_command_prompt = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/cmd.exe";

// `wine FIRST_WORD` started in `folder` for the prefix, its input held open until it goes.
class RealWineProgram {
 public:
  RealWineProgram(const std::string& first_word, const fs::path& folder, const fs::path& prefix) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    input_ = input[1];
    std::vector<std::string> args = {wine_loader, first_word};
    std::vector<std::string> variables = {"WINEPREFIX=" + prefix.string(),
                                          "HOME=" + prefix.string(), "PATH=/usr/bin:/bin",
                                          "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const int spawned = posix_spawn(&id_, wine_loader, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) throw std::runtime_error("cannot start wine");
  }
  RealWineProgram(const RealWineProgram&) = delete;
  RealWineProgram& operator=(const RealWineProgram&) = delete;
  // The end of its input ends the command prompt.
  ~RealWineProgram() {
    ::close(input_);
    ::waitpid(id_, nullptr, 0);
  }
  pid_t id() const { return id_; }

 private:
  pid_t id_ = -1;
  int input_ = -1;
};

// Ends every process of the prefix and its server, and waits until the server has gone.
void end_wine(const fs::path& prefix) {
  std::string variable = "WINEPREFIX=" + prefix.string();
  for (const char* option : {"-k", "-w"}) {
    std::vector<std::string> args = {wine_server, option};
    char* argv[] = {args[0].data(), args[1].data(), nullptr};
    char* envp[] = {variable.data(), nullptr};
    pid_t id = 0;
    if (posix_spawn(&id, wine_server, nullptr, nullptr, argv, envp) == 0) ::waitpid(id, nullptr, 0);
  }
}

TEST_F(GameClientProcess, ARealWindowsProgramUnderWineIsSeen) {
  for (const char* file : {wine_loader, wine_server, wine_command_prompt}) {
    if (!fs::exists(file)) GTEST_SKIP() << file << " is missing: Debian's wine64 is not installed";
  }
  // Wine's command prompt stands in for the client, in place of the client's own file.
  fs::copy_file(wine_command_prompt, retail() / "Wow.exe", fs::copy_options::overwrite_existing);
  struct Form {
    const char* label;
    std::string first_word;
    fs::path folder;
  };
  const Form forms[] = {
      {"wine C:\\...\\Wow.exe", "C:\\Program Files\\World of Warcraft\\_retail_\\Wow.exe",
       home_.path()},
      {"cd _retail_ && wine Wow.exe", "Wow.exe", retail()},
  };
  struct EndWine {
    fs::path prefix;
    ~EndWine() { end_wine(prefix); }
  } ending{prefix()};
  for (const Form& form : forms) {
    RealWineProgram client(form.first_word, form.folder, prefix());
    // Wine readies the prefix first (some seconds the first time); then the client shows.
    std::optional<fs::path> image;
    for (int tries = 0; tries < 2400 && !image; ++tries) {
      if (auto snapshot = own_processes_.snapshot()) {
        for (const ProcessEntry& process : *snapshot) {
          if (process.name == "Wow.exe" && !image) image = own_processes_.image_path(process);
        }
      }
      if (!image) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(image, retail() / "Wow.exe") << form.label;
    EXPECT_TRUE(is_game_running(processes_, read_config())) << form.label;
  }
}

}  // namespace
}  // namespace corvane::testing
