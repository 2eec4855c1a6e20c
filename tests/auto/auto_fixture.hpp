#pragma once
// What the background automation's tests stand on: a Wine prefix whose drive_c holds a game
// installation (a Retail game, the chosen folder, and a Retail PTR, switched off by default),
// the test's own settings folder, local services for the catalogue, the version files, the
// archives and the download report, a tray and a shell that remember what they were asked, a
// clock the test controls, and a process list that is either the system's or one described by
// the test.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auto/clock.hpp"
#include "commands/app_context.hpp"
#include "engine/fake_services.hpp"
#include "platform/linux/proc_process_list.hpp"
#include "platform/linux/wine_installations.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/recording_shell.hpp"
#include "platform/recording_tray.hpp"
#include "settings/app_config.hpp"
#include "support/temp_dir.hpp"

namespace corvane::testing {

// Time moves only when a timer wait runs out. A wait first runs the test's action for it (what
// happens while no wait is pending), then ends at once when a wake-up is pending, else advances
// the time by its delay. Once the script's waits are used up, the next wait throws LoopEnded.
class FakeClock : public Clock {
 public:
  struct LoopEnded {};
  struct Wait {
    std::int64_t delay;
    bool woken;
    bool operator==(const Wait&) const = default;
  };

  explicit FakeClock(std::int64_t start) : now_(start) {}

  std::uint64_t now_secs() override { return static_cast<std::uint64_t>(now_); }
  bool wait(WakeSignal& signal, std::chrono::seconds delay) override;

  void set(std::int64_t now) { now_ = now; }
  std::int64_t now() const { return now_; }
  // Runs before the wait of its position; the loop ends at the wait after the last action.
  void script(std::vector<std::function<void()>> before_waits) {
    before_waits_ = std::move(before_waits);
  }
  const std::vector<Wait>& waits() const { return waits_; }

 private:
  std::int64_t now_;
  std::vector<std::function<void()>> before_waits_;
  std::vector<Wait> waits_;
};

// A process list as the test describes it: each process with its image path, or none when the
// path cannot be read. `on_snapshot` runs before each snapshot is taken, given its number.
class FakeProcesses : public ProcessList {
 public:
  struct Process {
    std::string name;
    std::optional<std::filesystem::path> image;
  };

  std::optional<std::vector<ProcessEntry>> snapshot() override;
  std::optional<std::filesystem::path> image_path(const ProcessEntry& process) override;

  std::vector<Process> processes;
  bool unreadable = false;  // no snapshot at all
  std::function<void(int snapshot)> on_snapshot;
  int snapshots = 0;
  std::vector<std::string> asked;  // the names whose image path was asked for, in order
};

// The system's process list, or the test's.
class ChosenProcesses : public ProcessList {
 public:
  std::optional<std::vector<ProcessEntry>> snapshot() override { return source->snapshot(); }
  std::optional<std::filesystem::path> image_path(const ProcessEntry& process) override {
    return source->image_path(process);
  }
  ProcessList* source = nullptr;
};

// This system's process list showing only the processes that a test started: the children of
// `parent` and the processes whose environment names `prefix` as their WINEPREFIX (Wine starts a
// Windows program apart from its starter). A game client elsewhere on the machine changes nothing.
class OwnProcesses : public ProcessList {
 public:
  OwnProcesses(pid_t parent, std::filesystem::path prefix)
      : parent_(parent), prefix_(std::move(prefix)) {}
  std::optional<std::vector<ProcessEntry>> snapshot() override;
  std::optional<std::filesystem::path> image_path(const ProcessEntry& process) override {
    return system_.image_path(process);
  }

 private:
  pid_t parent_;
  std::filesystem::path prefix_;
  ProcProcessList system_;
};

// A real process that sleeps under the given image file, started with `argv0` as the first word
// of its command line, only `environment` as its environment and in `working_folder` (when not
// empty). Killed when it goes.
class SleepingProcess {
 public:
  SleepingProcess(const std::filesystem::path& image, const std::string& argv0,
                  const std::vector<std::string>& environment,
                  const std::filesystem::path& working_folder = {});
  SleepingProcess(const SleepingProcess&) = delete;
  SleepingProcess& operator=(const SleepingProcess&) = delete;
  ~SleepingProcess();
  pid_t id() const { return id_; }

 private:
  pid_t id_ = -1;
};

// A copy of the system's sleep program at `path`, as a game client's executable stands in it.
void copy_sleep_program(const std::filesystem::path& path);

// A real process that /proc shows as it shows a Windows program that Wine runs: `loader` (a copy
// of the wine-like client made by copy_wine_like_client, standing in for Wine's loader) started
// with `command_line` as its words, the first word's file name as its name, the `mapped` files
// (Wine's ntdll, the program's .exe) mapped into it, only `environment` as its environment and in
// `working_folder`. Killed and reaped when it goes.
class WineLikeProcess {
 public:
  WineLikeProcess(const std::filesystem::path& loader, const std::vector<std::string>& command_line,
                  const std::vector<std::filesystem::path>& mapped,
                  const std::vector<std::string>& environment,
                  const std::filesystem::path& working_folder);
  WineLikeProcess(const WineLikeProcess&) = delete;
  WineLikeProcess& operator=(const WineLikeProcess&) = delete;
  ~WineLikeProcess();
  pid_t id() const { return id_; }
  // Ends the process and leaves it unreaped, as its parent leaves it until it waits.
  void end_unreaped();

 private:
  pid_t id_ = -1;
};

// A copy of the wine-like client at `path`, where a Wine loader would be.
void copy_wine_like_client(const std::filesystem::path& path);

class AutoTest : public ::testing::Test {
 protected:
  AutoTest();
  ~AutoTest() override;

  std::filesystem::path prefix() const { return wine_.path(); }
  std::filesystem::path install_root() const {
    return prefix() / "drive_c/Program Files/World of Warcraft";
  }
  std::filesystem::path retail_addons() const {
    return install_root() / "_retail_/Interface/AddOns";
  }
  std::filesystem::path ptr_addons() const { return install_root() / "_ptr_/Interface/AddOns"; }

  // The Retail folder chosen, with the given switches.
  AppConfig switched(bool data, bool addons, bool self) const;
  void save(const AppConfig& config) const;

  // A catalogue entry with a version file that names `latest` and an archive with one folder
  // named after the add-on; `served` false leaves the archive unserved (its download fails).
  void add_addon(const std::string& id, const std::string& name, const std::string& latest,
                 bool served = true);
  // The archive's content for `id` at `version`.
  static std::string lua_of(const std::string& id, const std::string& version) {
    return "-- " + id + " " + version + "\n";
  }
  std::size_t requests_to(std::string_view path_start);

  Endpoints endpoints() const;

  TempDir home_;
  TempDir wine_;
  FakeServices services_;
  std::vector<std::string> catalogue_;
  RecordingTray tray_;
  RecordingShell shell_;
  XdgAutostart login_item_;
  WineInstallations installations_;
  ProcProcessList system_processes_;
  FakeProcesses fake_processes_;
  ChosenProcesses processes_;
  Platform platform_{login_item_, installations_, tray_, processes_, shell_};
  AppContext app_{.endpoints = {}, .install_lock = {}, .auto_state = {}, .platform = platform_};
  FakeClock clock_{1'710'000'000};
};

}  // namespace corvane::testing
