#pragma once
// A private desktop for one test: an X server (Xvfb) and a session bus of its own, fresh home,
// settings, runtime and Wine folders, and the program started in it as a real process.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvane::testing {

using namespace std::chrono_literals;

// Generous: the machine runs many tests at once; a pass never waits this long.
inline constexpr auto patience = 90s;

struct ToolResult {
  int status = -1;
  std::string out;
};

// One process of the machine, as /proc/PID/stat gives it.
struct ProcessRecord {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;  // comm, without its parentheses
};
// Every process at this moment.
std::vector<ProcessRecord> list_processes();
// The processes below `root` (its children, theirs, and so on) at this moment.
std::vector<ProcessRecord> descendants(pid_t root);
// What each open descriptor of `pid` refers to, by number, as /proc/PID/fd names it:
// "socket:[INODE]", "pipe:[INODE]", a path. Empty once the process is gone.
std::map<int, std::string> descriptors(pid_t pid);

// Polls `done` until it holds or `limit` has passed; true when it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = patience,
                std::chrono::milliseconds poll = std::chrono::milliseconds(50));

class DesktopSession {
 public:
  // `screen` is Xvfb's screen: WIDTHxHEIGHTxDEPTH.
  explicit DesktopSession(const std::string& screen = "1024x768x24");
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // The environment of every process started in this desktop.
  const std::vector<std::string>& environment() const { return environment_; }
  std::filesystem::path settings_file() const;
  std::filesystem::path trace_file() const { return folder_ / "trace.txt"; }
  const TempDir& folder() const { return folder_; }
  void save_switches(bool data, bool addons, bool self) const;
  // One more line of GTK's own file chooser settings (the group org/gtk/settings/file-chooser
  // of the session's settings file), such as the size it saved.
  void add_file_chooser_setting(const std::string& line) const;
  // Programs started from now on show the built-in page instead of the test page.
  void use_builtin_page();
  // Sets (or replaces) one variable of the environment of programs started from now on.
  void set_variable(const std::string& name, const std::string& value);
  void unset_variable(const std::string& name);

  // Starts a process here; its output goes to `out_fd` when given, else to the test's stderr.
  pid_t start(const std::vector<std::string>& argv, int out_fd = -1) const;
  // Runs a tool to its end and collects its output.
  ToolResult run(const std::vector<std::string>& argv) const;

  // Starts a window manager that keeps windows from coming to the front on their own (mutter):
  // it refuses a request to activate a window whose user time is older than the user's last
  // action, and only marks that window as demanding attention. False when none is installed or
  // it did not come up.
  bool start_window_manager();
  // The window the window manager has made active, and the one it stacks on top of the others
  // (decimal X ids, as xdotool gives them); empty when there is none.
  std::string active_window() const;
  std::string top_window() const;
  // What xprop says of one property of a window: "NAME(TYPE) = VALUE", or "NAME:  not found.".
  std::string window_property(const std::string& window, const std::string& name) const;
  // The X server's clock, the one its events carry: the time of a click made now.
  std::uint32_t server_time() const;
  // A click of the left button at 20,20 in the window, as a user makes it.
  void click(const std::string& window) const;

  // The visible windows titled exactly `title`.
  std::vector<std::string> windows_named(const std::string& title) const;
  // "Position: X,Y" and "Geometry: WxH" of a window, as xdotool prints them.
  std::string geometry(const std::string& window) const;
  // A PNG of the whole screen.
  bool screenshot(const std::filesystem::path& png) const;
  // The trace lines of the program's page calls.
  std::vector<std::string> trace() const;
  bool traced(const std::string& line) const;

 private:
  TempDir folder_;
  pid_t x_server_ = -1;
  pid_t bus_ = -1;
  pid_t window_manager_ = -1;
  std::vector<std::string> environment_;
};

// Another program's window over the whole screen, titled "Cover" (build/tests/x-cover-window),
// open until the end of the test.
class CoverWindow {
 public:
  explicit CoverWindow(const DesktopSession& session);
  ~CoverWindow();
  CoverWindow(const CoverWindow&) = delete;
  CoverWindow& operator=(const CoverWindow&) = delete;

  const std::string& id() const { return id_; }  // decimal, as xdotool gives it

 private:
  pid_t pid_ = -1;
  int to_window_ = -1;
  std::string id_;
};

// The program, started in a session; killed at the end of the test when still running.
class ProgramProcess {
 public:
  // `program` is the build's program with its test switches unless another copy is named.
  ProgramProcess(const DesktopSession& session, std::vector<std::string> args = {},
                 std::filesystem::path program = {});
  ~ProgramProcess();

  pid_t pid() const { return pid_; }
  // The exit status once the process has ended within `limit`; -1 - signal when it was killed.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = patience);
  bool running();
  // The window processes it has started and not reaped yet: once one is gone from this list,
  // the program has seen its end.
  std::vector<pid_t> window_processes() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The stand-in panel (build/tests/fake-sni-watcher) on the session's bus, started and ready.
class TrayWatcher {
 public:
  explicit TrayWatcher(const DesktopSession& session);
  ~TrayWatcher();
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  // The next line not read yet that starts with `prefix` (the lines before it are passed over);
  // nothing when none came within `limit`.
  std::optional<std::string> next(std::string_view prefix,
                                  std::chrono::milliseconds limit = patience);
  // One command ("activate", "click LABEL", "gnome-click TOKEN TIME LABEL", "icon", "tooltip"; see
  // fake-sni-watcher); its answer is read with next().
  void send(std::string_view command);

 private:
  bool read_lines(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int to_watcher_ = -1;
  int from_watcher_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  std::size_t read_ = 0;
};

}  // namespace corvane::testing
