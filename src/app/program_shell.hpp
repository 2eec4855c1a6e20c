#pragma once
// The application shell of the program on a GLib main loop: the registered facilities, the
// dispatcher, the setup step, run and window events, and the window "main", which lives in a
// window process of its own (corvane-window) for exactly as long as the window exists.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/shell_operations.hpp"
#include "builtin/builtin_config.hpp"
#include "commands/invoke.hpp"
#include "shell/lifecycle.hpp"

namespace corvane {

class FrameLink;

class ProgramShell final : public AppShell, public ShellServices {
 public:
  using FacilitySetup = std::function<std::expected<void, std::string>(ProgramShell& shell)>;
  using Dispatcher = std::function<bool(AppContext& app, std::string_view name, InvokeArgs args,
                                        Responder respond)>;
  using SetupStep = std::function<void(ProgramShell& shell)>;
  using WindowListener = std::function<void(AppContext& app, const WindowEvent& event)>;
  using RunListener = std::function<void(const RunEvent& event)>;

  // The description with the shell's defaults: nothing registered, no window.
  explicit ProgramShell(std::vector<std::string> args);

  void register_facility(std::string name, FacilitySetup set_up);
  void manage(AppContext& app);  // the shared state (InstallLock, AutoState) and the platform
  void set_dispatcher(Dispatcher dispatcher);
  void set_setup(SetupStep step);
  void add_window_listener(WindowListener listener);

  // Sets the facilities up one after another in registration order; the first failure fails
  // the build, named after its facility.
  std::expected<void, std::string> build(BuiltinConfig config);
  // Runs the setup step, then the event loop on this thread, and ends the process once an exit
  // request has gone through and the install that runs, if any, has finished.
  [[noreturn]] void run(RunListener on_run_event);
  // Ends the process at once with `status`: no clean-up, no further run event.
  [[noreturn]] static void end_now(int status);

  const BuiltinConfig& config() const { return config_; }
  AppContext& app() { return *app_; }
  const std::vector<std::string>& args() const { return args_; }
  // Runs once an exit has gone through, while the install that runs finishes: what a user could
  // still reach of the program goes (the guard releases its place, the tray icon goes).
  void on_ending(std::function<void()> step) { ending_steps_.push_back(std::move(step)); }
  // Runs when the process ends in order.
  void on_clean_up(std::function<void()> step) { clean_up_.push_back(std::move(step)); }

  // AppShell
  bool main_window_exists() override { return window_exists_.load(); }
  void show_main_window(const WindowActivation& activation) override;
  void emit_event(std::string_view name, std::string_view payload_json) override;
  void exit_with(int status) override;

  // ShellServices
  void pick_folder(const FolderPick& pick,
                   std::function<void(std::optional<std::string>)> done) override;
  std::expected<void, std::string> restart() override;

 private:
  struct WindowProcess;

  // The window "main", or nothing; event-loop thread.
  WindowProcess* main_window();
  std::expected<void, std::string> build_window(const WindowDescription& description,
                                                const WindowActivation& activation);
  void window_ended(const std::shared_ptr<WindowProcess>& window);
  void on_window_message(const std::shared_ptr<WindowProcess>& window,
                         const nlohmann::json& message);
  void dispatch_call(const std::shared_ptr<WindowProcess>& window, const nlohmann::json& call);
  std::int64_t send_request(WindowProcess& window, nlohmann::json request,
                            std::function<void(std::optional<nlohmann::json>)> on_reply);
  void request_exit(std::optional<int> status);
  void end_after_install(int status);

  std::vector<std::string> args_;
  std::vector<std::pair<std::string, FacilitySetup>> facilities_;
  AppContext* app_ = nullptr;
  Dispatcher dispatcher_;
  SetupStep setup_;
  std::vector<WindowListener> window_listeners_;
  RunListener on_run_event_;
  std::vector<std::function<void()>> ending_steps_;
  std::vector<std::function<void()>> clean_up_;
  bool ending_ = false;  // an exit has gone through; event-loop thread

  BuiltinConfig config_;
  std::unique_ptr<ShellOperations> operations_;

  std::shared_ptr<WindowProcess> window_;
  std::atomic<bool> window_exists_{false};
};

// Runs `task` on the event-loop thread, always later (never inside the caller). Any thread.
void post_to_main(std::function<void()> task);

}  // namespace corvane
