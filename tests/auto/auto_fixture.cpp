/*
 * Provides the test doubles and helpers behind the automation tests: a scripted clock, a process
 * list described by the test, a filter over the real /proc list, two kinds of real child
 * processes, and the AutoTest setup. AutoTest's constructor points the settings and Wine variables
 * at its temporary folders, builds the game layout, routes the chosen process list to the fake
 * one, and gives the local services a report route and an empty catalogue, which tests then
 * replace. Both spawned process types wait until /proc or a pipe shows them fully started before
 * their constructors return, and their destructors kill and reap them.
 */
#include "auto_fixture.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/file_system.hpp"
#include "install/install_fixture.hpp"
#include "settings/config_file.hpp"

namespace corvane::testing {

namespace fs = std::filesystem;

// Each call uses the next scripted action: with a script of two actions, the first two waits run
// them and the third throws LoopEnded before doing anything, which is how a test ends an otherwise
// endless loop.
bool FakeClock::wait(WakeSignal& signal, std::chrono::seconds delay) {
  if (waits_.size() == before_waits_.size()) throw LoopEnded{};
  // An empty action in the script is skipped.
  if (before_waits_[waits_.size()]) before_waits_[waits_.size()]();
  // A zero timeout only asks whether a wake-up is already pending, so no real time passes.
  const bool woken = signal.wait_for(std::chrono::milliseconds(0));
  // A woken wait leaves the time as it was; only a wait that runs out moves it by its full delay.
  if (!woken) now_ += delay.count();
  // Recorded after the action, so waits() lists each delay with whether it was cut short.
  waits_.push_back({delay.count(), woken});
  return woken;
}

// The count rises before the hook runs, so the hook sees 1 on the first snapshot and can change
// processes or unreadable before this snapshot reads them; an unreadable list is still counted.
std::optional<std::vector<ProcessEntry>> FakeProcesses::snapshot() {
  ++snapshots;
  if (on_snapshot) on_snapshot(snapshots);
  if (unreadable) return std::nullopt;
  std::vector<ProcessEntry> entries;
  // Ids are positions counted from 1, which image_path turns back into an index.
  for (std::size_t i = 0; i < processes.size(); ++i)
    entries.push_back({static_cast<std::int64_t>(i + 1), processes[i].name});
  return entries;
}

std::optional<fs::path> FakeProcesses::image_path(const ProcessEntry& process) {
  // at() throws std::out_of_range for an id past the current list, e.g. when processes shrank
  // between the snapshot and this lookup.
  const Process& described = processes.at(static_cast<std::size_t>(process.id - 1));
  asked.push_back(described.name);
  // An entry without an image stands for a path that cannot be read.
  return described.image;
}

namespace {

// The parent's id, from the field after the command name (which may hold spaces and parentheses).
std::optional<pid_t> parent_of(std::int64_t id) {
  // A process that has ended has no stat file, which gives no parent.
  auto stat = read_file(fs::path("/proc") / std::to_string(id) / "stat");
  if (!stat) return std::nullopt;
  // The last ')' ends the name even when the name holds one: in "42 (a) b) S 7 ...", the rest
  // after it is " S 7", so the state is S and the parent 7.
  const std::size_t name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(name_end + 1));
  std::string state;
  pid_t parent = 0;
  // Fails when the fields after the name are missing or the parent is not a number.
  if (!(fields >> state >> parent)) return std::nullopt;
  return parent;
}

bool runs_in_prefix(std::int64_t id, const fs::path& prefix) {
  // An environment that cannot be read, as for another user's process or one that has ended,
  // counts as outside the prefix.
  auto environment = read_file(fs::path("/proc") / std::to_string(id) / "environ");
  if (!environment) return false;
  const std::string wanted = "WINEPREFIX=" + prefix.string();
  std::istringstream variables(*environment);
  // The file holds NUL-ended entries; each is compared whole, so only the exact WINEPREFIX=path
  // text matches, not a longer path that starts with it.
  for (std::string variable; std::getline(variables, variable, '\0');) {
    if (variable == wanted) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<ProcessEntry>> OwnProcesses::snapshot() {
  // No list from the system gives no list here either, rather than an empty one.
  auto all = system_.snapshot();
  if (!all) return std::nullopt;
  std::vector<ProcessEntry> own;
  for (ProcessEntry& process : *all) {
    // parent_of gives no value for a process it cannot read, and that never equals parent_.
    if (parent_of(process.id) == parent_ || runs_in_prefix(process.id, prefix_))
      own.push_back(std::move(process));
  }
  return own;
}

SleepingProcess::SleepingProcess(const fs::path& image, const std::string& argv0,
                                 const std::vector<std::string>& environment,
                                 const fs::path& working_folder) {
  // sleep's argument: 600 seconds, far longer than a test runs.
  std::vector<std::string> args = {argv0, "600"};
  std::vector<char*> argv;
  // posix_spawn takes non-const char pointers, so they point into these copies, which must live
  // until the call.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // posix_spawn_file_actions_addchdir_np is a glibc extension; without a folder the child starts
  // in this process's working folder.
  if (!working_folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  // posix_spawn returns an error number instead of setting errno, and id_ is only meaningful when
  // it succeeds.
  const int spawned = posix_spawn(&id_, image.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + image.string());
  // posix_spawn may return while the kernel is still setting up the new program's command line
  // and environment; a real client has long been running when it is looked at.
  std::string wanted_line = argv0 + '\0' + "600" + '\0';
  // /proc shows the command line and the environment as NUL-ended words: for argv0 Wow.exe the
  // expected line is Wow.exe, NUL, 600, NUL, and the environment is each variable followed by NUL.
  std::string wanted_environment;
  for (const std::string& variable : environment) wanted_environment += variable + '\0';
  const fs::path proc = fs::path("/proc") / std::to_string(id_);
  // Up to 10000 tries a millisecond apart, so at least ten seconds; a process that never shows
  // both as expected is killed and reaped before the throw, so no child is left behind.
  for (int tries = 0; tries < 10000; ++tries) {
    auto line = read_file(proc / "cmdline");
    auto variables = read_file(proc / "environ");
    if (line && *line == wanted_line && variables && *variables == wanted_environment) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(id_, SIGKILL);
  ::waitpid(id_, nullptr, 0);
  throw std::runtime_error("the process did not start: " + image.string());
}

// SIGKILL and then waitpid reap the child so it leaves no zombie; a child that already ended is
// still reaped here.
SleepingProcess::~SleepingProcess() {
  ::kill(id_, SIGKILL);
  ::waitpid(id_, nullptr, 0);
}

void copy_sleep_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // Overwriting lets a test place the copy again at the same path.
  fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
}

WineLikeProcess::WineLikeProcess(const fs::path& loader,
                                 const std::vector<std::string>& command_line,
                                 const std::vector<fs::path>& mapped,
                                 const std::vector<std::string>& environment,
                                 const fs::path& working_folder) {
  // Copied for the same reason as in SleepingProcess: argv and envp point into these strings.
  std::vector<std::string> args = command_line;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> mapped_texts;
  for (const fs::path& file : mapped) mapped_texts.push_back(file.string());
  std::vector<std::string> variables = environment;
  // The mapped files reach the client as one colon-joined variable, e.g. paths a/ntdll.so and
  // b/Wow.exe give WINE_LIKE_MAPS=a/ntdll.so:b/Wow.exe.
  variables.push_back(fmt::format("WINE_LIKE_MAPS={}", fmt::join(mapped_texts, ":")));
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int output[2];
  // O_CLOEXEC keeps both ends out of the child, except the write end duplicated onto its standard
  // output, since dup2 clears the flag on the copy.
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end, where it sends its ready line.
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  const int spawned =
      posix_spawn(&id_, loader.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  // The parent's write end is closed just above, so the child is the only writer and a child that
  // dies before writing gives end of file, not a read that waits.
  if (spawned != 0) {
    ::close(output[0]);
    throw std::runtime_error("cannot start " + loader.string());
  }
  // It says so once its files are mapped and its name is set; a guard against a hanging test.
  pollfd ready{.fd = output[0], .events = POLLIN, .revents = 0};
  // Six bytes, the length of "ready" and a newline.
  char said[6] = {};
  // Waits up to 20 seconds, then needs all six bytes in a single read to be "ready" and a newline;
  // anything else counts as a failed start.
  const bool started = ::poll(&ready, 1, 20'000) == 1 &&
                       ::read(output[0], said, sizeof said) == 6 &&
                       std::string_view(said, sizeof said) == "ready\n";
  ::close(output[0]);
  // The child is killed and reaped before the throw.
  if (!started) {
    ::kill(id_, SIGKILL);
    ::waitpid(id_, nullptr, 0);
    throw std::runtime_error("the wine-like client did not start: " + loader.string());
  }
}

WineLikeProcess::~WineLikeProcess() {
  ::kill(id_, SIGKILL);
  ::waitpid(id_, nullptr, 0);
}

// WNOWAIT waits until the process has exited but keeps it as a zombie that /proc still lists; the
// destructor's waitpid reaps it later.
void WineLikeProcess::end_unreaped() {
  ::kill(id_, SIGKILL);
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(id_), &info, WEXITED | WNOWAIT);
}

void copy_wine_like_client(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // The macro WINE_LIKE_CLIENT gives the client file that is copied.
  fs::copy_file(WINE_LIKE_CLIENT, path, fs::copy_options::overwrite_existing);
}

// The settings folder and the Wine prefix both point at this test's temporary folders, overwriting
// any earlier value, so the user's own ones are never touched.
AutoTest::AutoTest() {
  ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
  ::setenv("WINEPREFIX", wine_.path().c_str(), 1);
  fs::create_directories(retail_addons());
  // Writing the PTR's flavor file also creates its folder; its AddOns folder is made next.
  write_text(install_root() / "_ptr_/.flavor.info", "wowt\n");
  fs::create_directories(ptr_addons());
  // The fake process list by default; a test may point source at a real list instead.
  processes_.source = &fake_processes_;
  // The application's endpoints are the local services plus the report URL and key.
  app_.endpoints = endpoints();
  // Reports posted to /stats answer 201 with no body.
  services_.server().routes().Post(
      "/stats",
      [](const httplib::Request&, httplib::Response& response) { response.status = 201; });
  // An empty catalogue until a test adds add-ons.
  services_.catalogue("[]");
}

// Both variables are removed so they do not reach code that runs after the test.
AutoTest::~AutoTest() {
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("WINEPREFIX");
}

Endpoints AutoTest::endpoints() const {
  Endpoints endpoints = services_.endpoints();
  endpoints.stats_url = services_.url("/stats");
  endpoints.stats_key = "test-key";
  return endpoints;
}

// Everything other than the folder and the switches keeps AppConfig's defaults.
AppConfig AutoTest::switched(bool data, bool addons, bool self) const {
  AppConfig config;
  config.addons_path = retail_addons().string();
  config.auto_data = data;
  config.auto_addons = addons;
  config.auto_self = self;
  return config;
}

void AutoTest::save(const AppConfig& config) const {
  // A settings file that cannot be written stops the test with the write's error text.
  if (auto written = write_config(config_path(), config); !written)
    throw std::runtime_error(written.error());
}

// Every call republishes the whole catalogue from catalogue_, so entries pile up across calls:
// adding a and then b serves a list of both entries. Braces are doubled because fmt reads single
// ones as fields.
void AutoTest::add_addon(const std::string& id, const std::string& name, const std::string& latest,
                         bool served) {
  const std::string archive_path = fmt::format("/archives/{}-{}.zip", id, latest);
  catalogue_.push_back(fmt::format(
      R"({{"id":"{0}","name":"{1}","author":"Corvane","source":"netlify","version_url":"{2}",)"
      R"("toc_folder":"{0}","forever":[]}})",
      id, name, services_.url(fmt::format("/versions/{}.json", id))));
  // The version file names latest and the archive URL, even when the archive itself is not served.
  services_.answer(
      fmt::format("/versions/{}.json", id),
      {.body = fmt::format(R"({{"version":"{}","download_url":"{}","patch_notes":""}})", latest,
                           services_.url(archive_path))});
  if (served) {
    // The zip holds one file, id/id.lua, whose text is lua_of(id, latest).
    services_.answer(archive_path,
                     {.body = make_zip({{id + "/" + id + ".lua", lua_of(id, latest)}}),
                      .content_type = "application/zip"});
  }
  services_.catalogue(fmt::format("[{}]", fmt::join(catalogue_, ",")));
}

std::size_t AutoTest::requests_to(std::string_view path_start) {
  std::size_t count = 0;
  // Counts every seen request whose path starts with the given text, adding the bool as 0 or 1, so
  // "/addons.json" also counts a path with a query after it.
  for (const SeenRequest& request : services_.seen()) count += request.path.starts_with(path_start);
  return count;
}

}  // namespace corvane::testing
