/*
 * Builds each test's private desktop and the child processes that tests drive in it. The
 * DesktopSession constructor starts Xvfb first, since its display number goes into the bus's
 * environment. It then starts dbus-daemon in the session's own folders and assembles the
 * environment that start, run and the helper classes hand to every later process. Queries go
 * through xprop and xdotool and parse their printed output. ProgramProcess, CoverWindow and
 * TrayWatcher each own one child process: ProgramProcess kills it if still running, CoverWindow
 * ends it by closing its stdin, and TrayWatcher kills it and talks to it over a pair of pipes.
 */
#include "window/desktop_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/file_system.hpp"
#include "settings/app_config.hpp"
#include "settings/config_file.hpp"

// Read by first_line_of, which copies this process's environment before changing some of it.
extern char** environ;

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Pointers into `argv` and `env` borrow the strings' storage, which lives through the spawn call;
// posix_spawnp searches PATH for argv[0]. A descriptor given as -1 is left as inherited, except
// stdin, which is never shared with the test.
pid_t spawn_with(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 int out_fd, int pass_fd, int err_fd = -1, int in_fd = -1) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
  pid_t pid = -1;
  // A nonzero result is an error number and `pid` stays -1; the file actions are destroyed before
  // any throw.
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// The first line a process writes to the pipe it was handed as fd 3. It runs in this process's
// environment with `changes` ("NAME=VALUE") in place of what it has of those names.
std::string first_line_of(const std::vector<std::string>& argv, pid_t& pid,
                          const std::vector<std::string>& changes = {}) {
  // O_CLOEXEC keeps both pipe ends out of the child; only the copy placed on fd 3 survives,
  // because dup2's copy does not carry the flag.
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The name runs up to the first '='; strcspn returns the whole length when there is none.
    const std::string_view name = std::string_view(*entry).substr(0, std::strcspn(*entry, "="));
    // An inherited entry is dropped when a change names it, so "HOME=/x" in `changes` removes the
    // inherited "HOME=..." and the appended change is the only HOME left.
    if (std::none_of(changes.begin(), changes.end(), [&](const std::string& change) {
          return change.starts_with(std::string(name) + "=");
        }))
      inherited.emplace_back(*entry);
  }
  inherited.insert(inherited.end(), changes.begin(), changes.end());
  // Out is -1, so the child writes to the test's stdout; only fd 3 is a pipe.
  pid = spawn_with(argv, inherited, -1, pipe_ends[1]);
  ::close(pipe_ends[1]);
  // Closing the write end first matters: the read then sees EOF once the child closes fd 3 or
  // exits, instead of blocking forever. Xvfb writes its display number, for example "1", which
  // becomes DISPLAY=:1.
  std::string line;
  char c;
  while (::read(pipe_ends[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipe_ends[0]);
  if (line.empty()) throw std::runtime_error("no answer from " + argv[0]);
  return line;
}

// The decimal form of xprop's "0x..." window id; empty for anything else.
std::string decimal_id(const std::string& hex) {
  // stoul with base 16 accepts the "0x" prefix: "0x1a00003" gives "27262979".
  if (!hex.starts_with("0x")) return {};
  return std::to_string(std::stoul(hex, nullptr, 16));
}

void stop(pid_t pid) {
  // A pid of 0 or -1 would make kill signal a whole process group or every process allowed; -1
  // marks a process never started. waitpid reaps the killed child so no zombie is left.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

// Checks `done` before each sleep, so a condition that already holds returns at once. After the
// deadline it returns false without checking again. With the defaults, that is roughly 1800 checks
// over 90 seconds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

DesktopSession::DesktopSession(const std::string& screen) {
  // -displayfd lets the server pick a free display itself: no race between parallel tests.
  const std::string display = first_line_of(
      {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      x_server_);
  for (const char* name : {"home", "config", "runtime", "wine"})
    fs::create_directories(folder_ / name);
  // Mode 0700 exactly, as the XDG base directory rules require of XDG_RUNTIME_DIR.
  fs::permissions(folder_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  // The services the bus starts (the accessibility bus, for one) keep their sockets in this
  // desktop's folders, not in those of every other test's desktop.
  const std::string bus =
      first_line_of({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, bus_,
                    {"DISPLAY=:" + display, "HOME=" + (folder_ / "home").string(),
                     "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
                     "XDG_CONFIG_HOME=" + (folder_ / "config").string()});
  // The folder picker opens on the working folder, not on the recent files, where a typed
  // location is not taken.
  write_text(folder_ / "config" / "glib-2.0" / "settings" / "keyfile",
             "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  const char* path = std::getenv("PATH");
  // This replaces the environment rather than extending it: only these variables, plus those set
  // later, reach the programs started here.
  environment_ = {
      "DISPLAY=:" + display,
      "DBUS_SESSION_BUS_ADDRESS=" + bus,
      "HOME=" + (folder_ / "home").string(),
      "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
      "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
      "WINEPREFIX=" + (folder_ / "wine").string(),
      "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
      "LANG=C.UTF-8",
      "NO_AT_BRIDGE=1",
      "GTK_A11Y=none",
      "GSETTINGS_BACKEND=keyfile",
      "CORVANE_TEST_PAGE=" CORVANE_TEST_PAGE_DIR,
      "CORVANE_TEST_TRACE=" + trace_file().string(),
      // Nothing listens there: no test ever reaches a server beyond this machine.
      "CORVANE_TEST_CATALOGUE_URL=https://127.0.0.1:9/addons.json",
      "CORVANE_TEST_GITHUB_API=https://127.0.0.1:9",
      "CORVANE_TEST_STATS_URL=https://127.0.0.1:9/stats",
      "CORVANE_TEST_UPDATER_URL=https://127.0.0.1:9/updater.json",
  };
  // A sanitizer build's programs report as the tests themselves do (scripts/sanitize.sh).
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) set_variable(name, value);
}

// Stops in reverse order of starting: the window manager, then the bus, then the X server they
// both use. stop skips any that never started.
DesktopSession::~DesktopSession() {
  stop(window_manager_);
  stop(bus_);
  stop(x_server_);
}

fs::path DesktopSession::settings_file() const {
  return folder_ / "config" / app_identifier / "config.json";
}

void DesktopSession::save_switches(bool data, bool addons, bool self) const {
  // Every other field keeps AppConfig's default, and the whole file is rewritten.
  AppConfig config;
  config.auto_data = data;
  config.auto_addons = addons;
  config.auto_self = self;
  if (!write_config(settings_file(), config)) throw std::runtime_error("cannot write the settings");
}

void DesktopSession::add_file_chooser_setting(const std::string& line) const {
  // The file chooser's group is the settings file's last one.
  const fs::path keyfile = folder_ / "config" / "glib-2.0" / "settings" / "keyfile";
  // Appending works only because the constructor wrote the keyfile with that group as its last.
  write_text(keyfile, read_text(keyfile) + line + "\n");
}

// The environment is copied at each spawn, so programs already running keep the variable.
void DesktopSession::use_builtin_page() {
  std::erase_if(environment_,
                [](const std::string& entry) { return entry.starts_with("CORVANE_TEST_PAGE="); });
}

void DesktopSession::set_variable(const std::string& name, const std::string& value) {
  // Removing first keeps one entry per name.
  unset_variable(name);
  environment_.push_back(name + "=" + value);
}

void DesktopSession::unset_variable(const std::string& name) {
  // Matching on name plus "=" keeps "PATH" from removing a "PATHX=" entry.
  std::erase_if(environment_,
                [&](const std::string& entry) { return entry.starts_with(name + "="); });
}

pid_t DesktopSession::start(const std::vector<std::string>& argv, int out_fd) const {
  return spawn_with(argv, environment_, out_fd, -1);
}

// Reads to EOF before waiting. Waiting first could block for good once the output fills the pipe.
// EOF comes only when every holder of the write end, descendants included, has closed it. Stderr
// is not captured.
ToolResult DesktopSession::run(const std::vector<std::string>& argv) const {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = start(argv, pipe_ends[1]);
  ::close(pipe_ends[1]);
  ToolResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool DesktopSession::start_window_manager() {
#ifdef CORVANE_WINDOW_MANAGER
  // If the open fails, `log` is -1 and spawn_with leaves stdout and stderr as inherited. The
  // parent's copy is closed once the child has its own.
  const int log = ::open((folder_ / "window-manager.log").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  window_manager_ = spawn_with({CORVANE_WINDOW_MANAGER, "--x11", "--replace", "--sm-disable"},
                               environment_, log, -1, log);
  ::close(log);
  // It manages the screen once it has named its check window on the root window.
  return eventually([&] {
    // Until the property is set, xprop prints "not found." instead of a window id.
    return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id #") !=
           std::string::npos;
  });
#else
  return false;
#endif
}

std::string DesktopSession::active_window() const {
  // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1a00003"
  const std::string out = run({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
  const auto at = out.find("# ");
  if (at == std::string::npos) return {};
  // Takes the first word after "# ". A missing property has no "# " and gives an empty result.
  std::istringstream words(out.substr(at + 2));
  std::string id;
  words >> id;
  const std::string decimal = decimal_id(id);
  // An active window of 0 means none.
  return decimal == "0" ? "" : decimal;
}

std::string DesktopSession::top_window() const {
  // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x..., 0x...", bottom to top.
  const std::string out = run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
  // The last id follows the last space or comma, for example "0x400007\n" in "... 0x3a0001,
  // 0x400007\n". Its newline is trimmed below. The "# " check rejects output without a list.
  const auto last = out.find_last_of(" #,");
  if (out.find("# ") == std::string::npos || last == std::string::npos) return {};
  std::string id = out.substr(last + 1);
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
  return decimal_id(id);
}

std::string DesktopSession::window_property(const std::string& window,
                                            const std::string& name) const {
  // Trailing newlines are stripped so tests can compare with exact strings.
  std::string out = run({"xprop", "-id", window, name}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::uint32_t DesktopSession::server_time() const {
#ifdef CORVANE_SERVER_TIME
  const ToolResult result = run({CORVANE_SERVER_TIME});
  if (result.status != 0) throw std::runtime_error("no X server time");
  // stoul stops at the trailing newline and throws when the output holds no number.
  return static_cast<std::uint32_t>(std::stoul(result.out));
#else
  throw std::runtime_error("this build has no x-server-time");
#endif
}

void DesktopSession::click(const std::string& window) const {
  if (run({"xdotool", "mousemove", "--window", window, "20", "20", "click", "1"}).status != 0)
    throw std::runtime_error("cannot click window " + window);
}

std::vector<std::string> DesktopSession::windows_named(const std::string& title) const {
  // The title is used as a regular expression as it stands, anchored at both ends. The output
  // holds one id per line, and blank lines are skipped.
  std::istringstream ids(
      run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out);
  std::vector<std::string> found;
  for (std::string id; std::getline(ids, id);)
    if (!id.empty()) found.push_back(id);
  return found;
}

std::string DesktopSession::geometry(const std::string& window) const {
  return run({"xdotool", "getwindowgeometry", window}).out;
}

bool DesktopSession::screenshot(const fs::path& png) const {
  return run({"import", "-window", "root", png.string()}).status == 0;
}

std::vector<std::string> DesktopSession::trace() const {
  // A trace file not written yet opens as failed and gives no lines.
  std::ifstream in(trace_file());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool DesktopSession::traced(const std::string& line) const {
  for (const auto& seen : trace())
    if (seen == line) return true;
  return false;
}

ProgramProcess::ProgramProcess(const DesktopSession& session, std::vector<std::string> args,
                               std::filesystem::path program) {
  // The program path becomes argv[0] ahead of the given switches.
  args.insert(args.begin(), program.empty() ? std::string(CORVANE_PROGRAM) : program.string());
  pid_ = session.start(args);
}

ProgramProcess::~ProgramProcess() {
  // Once wait_exit has reaped the process, its pid may belong to another one, so the kill is only
  // for a process not seen to end.
  if (!status_) stop(pid_);
}

std::optional<int> ProgramProcess::wait_exit(std::chrono::milliseconds limit) {
  if (status_) return status_;
  eventually(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // A signal n becomes -1 - n; SIGKILL (9) gives -10. This never collides with an exit
        // status, which is 0 to 255.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
        return true;
      },
      limit);
  return status_;
}

std::vector<ProcessRecord> list_processes() {
  std::vector<ProcessRecord> processes;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit names are processes; "self" and the other /proc entries are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends meanwhile is skipped: its file is gone, or its read fails.
    const auto read = read_file(entry.path() / "stat");
    if (!read) continue;
    const std::string& text = *read;
    // pid (comm) state ppid ...; comm itself may hold ") ".
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    // Skipping ") " leaves the state letter, read only to reach the parent pid.
    std::istringstream rest(text.substr(close + 2));
    char state;
    ProcessRecord process{
        .pid = std::stoi(name), .parent = 0, .name = text.substr(open + 1, close - open - 1)};
    // A parent that fails to parse stays 0.
    rest >> state >> process.parent;
    processes.push_back(std::move(process));
  }
  return processes;
}

// Walks one snapshot with an explicit stack, so the result is not in tree order.
std::vector<ProcessRecord> descendants(pid_t root) {
  const std::vector<ProcessRecord> processes = list_processes();
  std::vector<ProcessRecord> found;
  std::vector<pid_t> parents{root};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const ProcessRecord& process : processes) {
      if (process.parent != parent) continue;
      found.push_back(process);
      parents.push_back(process.pid);
    }
  }
  return found;
}

std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> found;
  std::error_code error;
  // The error_code overload makes a vanished process give an empty map instead of throwing.
  // Entries whose link cannot be read are skipped.
  for (const auto& entry :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", error)) {
    const auto target = fs::read_symlink(entry.path(), error);
    if (!error) found.emplace(std::stoi(entry.path().filename().string()), target.string());
  }
  return found;
}

bool ProgramProcess::running() {
  // A zero limit gives up after the first failed check, or after one poll interval at most.
  return !wait_exit(0ms);
}

std::vector<pid_t> ProgramProcess::window_processes() const {
  std::vector<pid_t> found;
  for (const ProcessRecord& process : list_processes())
    if (process.name == "corvane-window" && process.parent == pid_) found.push_back(process.pid);
  return found;
}

#ifdef CORVANE_COVER_WINDOW
// The child's stdin is `input` and its stdout is `output`; the cover program runs until its stdin
// reaches EOF. The constructor blocks until the window is mapped and its id printed.
CoverWindow::CoverWindow(const DesktopSession& session) {
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_ = spawn_with({CORVANE_COVER_WINDOW}, session.environment(), output[1], -1, -1, input[0]);
  ::close(input[0]);
  ::close(output[1]);
  to_window_ = input[1];
  // "0x..." once the window is mapped.
  std::string line;
  char c;
  while (::read(output[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(output[0]);
  id_ = decimal_id(line);
  if (id_.empty()) throw std::runtime_error("the cover window did not open");
}
#else
CoverWindow::CoverWindow(const DesktopSession&) {
  throw std::runtime_error("this build has no x-cover-window");
}
#endif

// Closing first is needed: the child exits only on EOF, so waitpid before the close would wait
// forever.
CoverWindow::~CoverWindow() {
  if (to_window_ >= 0) ::close(to_window_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

#ifdef CORVANE_FAKE_WATCHER
TrayWatcher::TrayWatcher(const DesktopSession& session) {
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<char*> args{const_cast<char*>(CORVANE_FAKE_WATCHER), nullptr};
  std::vector<char*> envp;
  for (const auto& entry : session.environment()) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // posix_spawn does no PATH search, so CORVANE_FAKE_WATCHER must be a path. Stderr stays the
  // test's.
  const int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  to_watcher_ = input[1];
  from_watcher_ = output[0];
  // A failed spawn throws without reading; otherwise this blocks up to `patience` for the ready
  // line.
  if (failed != 0 || !next("watching")) throw std::runtime_error("the fake watcher did not start");
}
#else
TrayWatcher::TrayWatcher(const DesktopSession&) {
  throw std::runtime_error("this build has no fake-sni-watcher");
}
#endif

TrayWatcher::~TrayWatcher() {
  if (to_watcher_ >= 0) ::close(to_watcher_);
  if (from_watcher_ >= 0) ::close(from_watcher_);
  stop(pid_);
}

void TrayWatcher::send(std::string_view command) {
  const std::string line = std::string(command) + "\n";
  if (::write(to_watcher_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("the fake watcher is gone");
}

// Does one poll and at most one read of 4096 bytes. Complete lines go to `lines_`, and a trailing
// fragment waits in `partial_`: "ab\ncd" gives the line "ab" and keeps "cd". It returns false on a
// timeout, an error or EOF.
bool TrayWatcher::read_lines(std::chrono::milliseconds limit) {
  pollfd ready{from_watcher_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t got = ::read(from_watcher_, buffer, sizeof buffer);
  if (got <= 0) return false;
  partial_.append(buffer, static_cast<std::size_t>(got));
  for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    lines_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
  return true;
}

std::optional<std::string> TrayWatcher::next(std::string_view prefix,
                                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Every line scanned is consumed, matched or not. Lines ["x", "registered"] with prefix
    // "registered" return the second and leave `read_` at 2.
    for (; read_ < lines_.size(); ++read_)
      if (lines_[read_].starts_with(prefix)) return lines_[read_++];
    // The remaining time is worked out afresh on each round, so several reads together never
    // exceed `limit`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (!read_lines(left)) return std::nullopt;  // the limit has passed, or the watcher ended
  }
}

}  // namespace corvane::testing
