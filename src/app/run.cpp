#include "app/run.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "app/config_thread.hpp"
#include "app/program_shell.hpp"
#include "app/program_tray.hpp"
#include "app/single_instance_facility.hpp"
#include "app/test_hooks.hpp"
#include "auto/auto_loop.hpp"
#include "base/free_heap.hpp"
#include "commands/task_runtime.hpp"
#include "net/network_worker.hpp"
#include "platform/linux/deb_installer_launch.hpp"
#include "platform/linux/launch_activation.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/package_layout.hpp"
#include "shell/second_launch.hpp"
#include "updater/self_update_facility.hpp"

namespace corvane {
namespace {

// The self-update facility from the built-in settings, built afresh at each use with the
// program's arguments. A successful install asks the event loop to end with status 0.
UpdaterFactory program_updater(ProgramShell& shell) {
  return [&shell] {
    const BuiltinConfig& config = shell.config();
    return make_self_updater(UpdaterSetup{
        .settings = updater_settings_for_tests(config.updater),
        .current_version = config.version,
        .program_args = shell.args(),
        .target = this_build_target(package_kind(running_executable())),
        .launch = std::make_shared<DebInstallerLaunch>(
            program_next_start(), [&shell](int status) { shell.exit_with(status); }),
    });
  };
}

}  // namespace

void run(std::vector<std::string> args) {
  // Before any thread starts: the launcher's leave for the window (taken out of the environment
  // the program's children inherit), one heap for all threads, and every HTTP request in the
  // network worker beside this executable.
  const WindowActivation launch = take_launch_activation();
  share_one_heap();
  net::use_network_worker(
      network_worker_executable(running_executable()).value_or(std::filesystem::path()));

  // 1. The background flag, computed once.
  const bool background = has_background_flag(args);

  // 2. The application description with the shell's defaults. Everything below lives for the
  // whole process: detached tasks use it until the very end.
  auto* shell = new ProgramShell(args);

  // 3. The facilities, in the order they are set up.
  shell->register_facility("single-instance", [launch](ProgramShell& program) {
    return set_up_single_instance(program, launch);
  });
  // The folder picker belongs to the window process; nothing to set up before a window exists.
  shell->register_facility("dialog",
                           [](ProgramShell&) -> std::expected<void, std::string> { return {}; });
  auto make_updater = program_updater(*shell);
  shell->register_facility("updater",
                           [](ProgramShell&) -> std::expected<void, std::string> { return {}; });
  shell->register_facility("process",
                           [](ProgramShell&) -> std::expected<void, std::string> { return {}; });

  // 4. The shared state: InstallLock, then AutoState, both fresh (members of the context, in
  // that order).
  auto* tray = new ProgramTray();
  auto* platform = new LinuxPlatform(*tray, *shell);
  auto* app = new AppContext{.endpoints = program_endpoints(),
                             .install_lock = {},
                             .auto_state = {},
                             .platform = platform->platform(),
                             .make_updater = std::move(make_updater)};
  shell->manage(*app);

  // 5. The dispatcher, the setup step, the window-event listener.
  shell->set_dispatcher(&handle_invoke);
  shell->set_setup([background, launch](ProgramShell& program) {
    AppContext& context = program.app();
    setup_app(context, background, launch,
              {.end_process = [](int status) { ProgramShell::end_now(status); },
               .start_background_task =
                   [&context] { spawn_task([&context] { auto_loop(context, system_clock()); }); }});
  });
  shell->add_window_listener(&on_window_event);

  // 6. The built-in configuration, on its own thread.
  BuiltinConfig config = assemble_on_own_thread(embedded_assets());

  // 7. The application; a later copy hands over and ends here.
  if (auto built = shell->build(std::move(config)); !built) {
    std::fputs(fmt::format("Corvane Updater cannot start: {}\n", built.error()).c_str(), stderr);
    ProgramShell::end_now(101);
  }
  attach_tray(*shell, *tray);

  // 8. The event loop, for the rest of the process.
  shell->run(&on_run_event);
}

}  // namespace corvane
