#include "app/program_shell.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "app/page_files.hpp"
#include "app/test_hooks.hpp"
#include "base/free_heap.hpp"
#include "link/frame_link.hpp"
#include "platform/linux/package_layout.hpp"
#include "platform/linux/start_after_exit.hpp"

namespace corvane {

using nlohmann::json;
namespace wp = window_protocol;

namespace {

// The socket end the window process finds as --socket-fd.
constexpr int window_socket_fd = 3;

json icon_json(const Icon& icon) {
  if (icon.rgba.empty()) return json::object();
  gchar* rgba = g_base64_encode(icon.rgba.data(), icon.rgba.size());
  json result{{"width", icon.width}, {"height", icon.height}, {"rgba", rgba}};
  g_free(rgba);
  return result;
}

// What the window process needs to come to the front with the desktop's leave.
json activation_json(const WindowActivation& activation) {
  json result{{"activation_token", activation.activation_token},
              {"startup_id", activation.startup_id}};
  if (activation.user_time) result["user_time"] = *activation.user_time;
  return result;
}

json window_json(const WindowDescription& description) {
  return json{{"title", description.title},
              {"width", description.width},
              {"height", description.height},
              {"centred", description.centred},
              {"resizable", description.resizable}};
}

}  // namespace

void post_to_main(std::function<void()> task) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

// One window process: its id, its end of the socket pair and the window requests waiting for
// their replies. Ended once, whichever comes first: the process's exit or the socket's hang-up.
struct ProgramShell::WindowProcess {
  GPid pid = 0;
  std::unique_ptr<FrameLink> link;
  bool ended = false;
  bool reaped = false;
  std::int64_t next_request = 1;
  std::map<std::int64_t, std::function<void(std::optional<json>)>> requests;
};

ProgramShell::ProgramShell(std::vector<std::string> args) : args_(std::move(args)) {}

void ProgramShell::register_facility(std::string name, FacilitySetup set_up) {
  facilities_.emplace_back(std::move(name), std::move(set_up));
}

void ProgramShell::manage(AppContext& app) {
  app_ = &app;
}
void ProgramShell::set_dispatcher(Dispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
}
void ProgramShell::set_setup(SetupStep step) {
  setup_ = std::move(step);
}
void ProgramShell::add_window_listener(WindowListener listener) {
  window_listeners_.push_back(std::move(listener));
}

std::expected<void, std::string> ProgramShell::build(BuiltinConfig config) {
  config_ = std::move(config);
  operations_ = std::make_unique<ShellOperations>(config_, *this, *this, app_->platform.games,
                                                  app_->make_updater);
  for (auto& [name, set_up] : facilities_) {
    if (auto done = set_up(*this); !done)
      return std::unexpected(
          fmt::format("the facility \"{}\" cannot be set up: {}", name, done.error()));
  }
  return {};
}

void ProgramShell::run(RunListener on_run_event) {
  on_run_event_ = std::move(on_run_event);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The loop's context is this thread's from here on, so the setup step and everything after
  // it run on the event-loop thread.
  g_main_context_acquire(g_main_context_default());
  setup_(*this);
  on_run_event_(RunEvent{.kind = RunEvent::Kind::ready, .exit_status = {}, .prevent_exit = {}});
  g_main_loop_run(loop);
  end_now(101);  // the loop is never quit; an exit ends the process from inside it
}

void ProgramShell::end_now(int status) {
  std::fflush(nullptr);
  // Detached tasks may still run; nothing of the process is torn down under them.
  ::_exit(status);
}

void ProgramShell::request_exit(std::optional<int> status) {
  post_to_main([this, status] {
    if (ending_) return;
    bool prevented = false;
    on_run_event_(RunEvent{.kind = RunEvent::Kind::exit_requested,
                           .exit_status = status,
                           .prevent_exit = [&prevented] { prevented = true; }});
    if (prevented) return;
    end_after_install(status.value_or(0));
  });
}

// The window and the tray icon go at once; the process ends once the install that runs (the
// page's, or the automatic pass's current add-on and the pass's record of it) has finished or
// failed, so that no add-on is left half of one version and half of another. No install starts
// in between. With none running it ends at once.
void ProgramShell::end_after_install(int status) {
  ending_ = true;
  if (window_) {
    // The window process sees the hang-up and ends with its window; nothing more goes to it.
    window_->ended = true;
    window_->link.reset();
    window_.reset();
    window_exists_ = false;
  }
  for (auto& step : ending_steps_) step();
  app_->install_lock.close([this, status] {
    post_to_main([this, status] {
      on_run_event_(
          RunEvent{.kind = RunEvent::Kind::exit, .exit_status = status, .prevent_exit = {}});
      for (auto& step : clean_up_) step();
      end_now(status);
    });
  });
}

void ProgramShell::exit_with(int status) {
  request_exit(status);
}

ProgramShell::WindowProcess* ProgramShell::main_window() {
  return window_ && !window_->ended ? window_.get() : nullptr;
}

void ProgramShell::show_main_window(const WindowActivation& activation) {
  if (WindowProcess* window = main_window()) {
    // Each step on its own: a failing one does not stop the next. The focus is the step that
    // asks the window manager, and carries the desktop's leave.
    for (const char* op : {"unminimize", "show"})
      send_request(*window, json{{"op", op}}, [](std::optional<json>) {});
    send_request(*window, json{{"op", "focus"}, {"activation", activation_json(activation)}},
                 [](std::optional<json>) {});
    return;
  }
  if (config_.windows.empty()) return;
  (void)build_window(config_.windows.front(), activation);  // a later show tries again
}

std::expected<void, std::string> ProgramShell::build_window(const WindowDescription& description,
                                                            const WindowActivation& activation) {
  auto executable = window_executable(running_executable());
  if (!executable) return std::unexpected(std::string("the window executable is missing"));
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return std::unexpected(std::string("no socket pair"));

  const std::string fd_text = std::to_string(window_socket_fd);
  std::string program = executable->string();
  // The window is known by the program's identifier, which names its desktop entry.
  gchar* argv[] = {program.data(),
                   const_cast<gchar*>("--socket-fd"),
                   const_cast<gchar*>(fd_text.c_str()),
                   const_cast<gchar*>("--app-id"),
                   const_cast<gchar*>(config_.identifier.c_str()),
                   nullptr};
  const gint source_fds[] = {ends[1]};
  const gint target_fds[] = {window_socket_fd};
  GPid pid = 0;
  GError* error = nullptr;
  const gboolean started = g_spawn_async_with_pipes_and_fds(
      nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, -1, -1, -1, source_fds,
      target_fds, 1, &pid, nullptr, nullptr, nullptr, &error);
  ::close(ends[1]);
  if (!started) {
    std::string text = error ? error->message : "cannot start the window process";
    g_clear_error(&error);
    ::close(ends[0]);
    return std::unexpected(text);
  }

  auto window = std::make_shared<WindowProcess>();
  window->pid = pid;
  std::weak_ptr<WindowProcess> weak = window;
  window->link = std::make_unique<FrameLink>(
      ends[0],
      [this, weak](json message) {
        if (auto window = weak.lock()) on_window_message(window, message);
      },
      [this, weak] {
        if (auto window = weak.lock()) window_ended(window);
      });
  struct Watch {
    ProgramShell* shell;
    std::weak_ptr<WindowProcess> window;
  };
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      +[](GPid pid, gint, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        g_spawn_close_pid(pid);
        if (auto window = watch->window.lock()) {
          window->reaped = true;
          watch->shell->window_ended(window);
        }
      },
      new Watch{this, weak}, +[](gpointer data) { delete static_cast<Watch*>(data); });

  window_ = window;
  window_exists_ = true;
  // The page files are made for each window and not kept: between windows the program may wait
  // in the tray for days.
  window->link->send(json{{"type", "open"},
                          {"window", window_json(description)},
                          {"activation", activation_json(activation)},
                          {"icon", icon_json(config_.default_icon)},
                          {"pages", page_files(config_)}});
  return {};
}

void ProgramShell::window_ended(const std::shared_ptr<WindowProcess>& window) {
  if (window->ended) return;
  window->ended = true;
  // A process that hung up but lingers is not left behind without its window.
  if (!window->reaped) ::kill(window->pid, SIGKILL);
  auto requests = std::move(window->requests);
  for (auto& [id, on_reply] : requests) on_reply(std::nullopt);
  // The link may be the caller; it is released once this callback has returned, and with it the
  // last of what the window session allocated goes back to the system.
  post_to_main([window] {
    window->link.reset();
    return_free_heap();
  });
  if (window_ == window) {
    window_.reset();
    window_exists_ = false;
  }
  for (auto& listener : window_listeners_)
    listener(*app_, WindowEvent{WindowEvent::Kind::destroyed});
  // It was the only window.
  request_exit(std::nullopt);
}

void ProgramShell::on_window_message(const std::shared_ptr<WindowProcess>& window,
                                     const json& message) {
  if (window->ended) return;
  const std::string type = wp::text_of(message, "type");
  if (type == "call") {
    dispatch_call(window, message);
  } else if (type == "reply") {
    auto id = wp::id_of(message);
    auto waiting = id ? window->requests.find(*id) : window->requests.end();
    if (waiting == window->requests.end()) return;
    auto on_reply = std::move(waiting->second);
    window->requests.erase(waiting);
    on_reply(message);
  }
}

void ProgramShell::dispatch_call(const std::shared_ptr<WindowProcess>& window, const json& call) {
  auto id = wp::id_of(call);
  if (!id) return;
  const std::string op = wp::text_of(call, "op");
  const json args = call.value("args", json::object());
  std::weak_ptr<WindowProcess> weak = window;
  // Answers may come from any thread; they travel to the window on the event-loop thread, and
  // only to the window that asked.
  auto answer = [weak](json frame) {
    post_to_main([weak, frame = std::move(frame)] {
      if (auto window = weak.lock(); window && !window->ended) window->link->send(frame);
    });
  };

  if (op == "invoke") {
    const std::string command = wp::text_of(call, "command");
    trace_for_tests(fmt::format("call invoke {} {}", command, args.dump()));
    auto respond = [answer, id = *id](std::expected<std::string, std::string> result) {
      if (!result) return answer(wp::answer_error(id, result.error()));
      answer(wp::answer_ok(id, json::parse(*result, nullptr, false)));
    };
    if (run_test_command(*this, command, args)) return respond("null");
    if (!dispatcher_(*app_, command, InvokeArgs::json(args.dump()), respond))
      respond(std::unexpected(command_not_found(command)));
    return;
  }
  trace_for_tests(fmt::format("call {} {}", op, args.dump()));
  operations_->call(
      config_.windows.empty() ? "" : config_.windows.front().label, op, args,
      [answer, id = *id](OpAnswer result) {
        answer(result ? wp::answer_ok(id, *result) : wp::answer_error(id, result.error()));
      });
}

std::int64_t ProgramShell::send_request(WindowProcess& window, json request,
                                        std::function<void(std::optional<json>)> on_reply) {
  const std::int64_t id = window.next_request++;
  request["type"] = "request";
  request["id"] = id;
  window.requests.emplace(id, std::move(on_reply));
  window.link->send(request);
  return id;
}

void ProgramShell::emit_event(std::string_view name, std::string_view payload_json) {
  json payload = json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) payload = nullptr;
  post_to_main([this, frame = json{{"type", "event"}, {"event", name}, {"payload", payload}}] {
    if (WindowProcess* window = main_window()) window->link->send(frame);
  });
}

void ProgramShell::pick_folder(const FolderPick& pick,
                               std::function<void(std::optional<std::string>)> done) {
  WindowProcess* window = main_window();
  if (window == nullptr) return done(std::nullopt);
  json shortcuts = json::array();
  for (const auto& folder : pick.shortcuts) shortcuts.push_back(folder.string());
  send_request(*window,
               json{{"op", "pick_folder"},
                    {"title", pick.title},
                    {"start_folder", pick.start.string()},
                    {"shortcut_folders", std::move(shortcuts)}},
               [done = std::move(done)](std::optional<json> reply) {
                 if (!reply || !reply->value("ok", false)) return done(std::nullopt);
                 const json folder = reply->value("value", json(nullptr));
                 done(folder.is_string() ? std::optional(folder.get<std::string>()) : std::nullopt);
               });
}

std::expected<void, std::string> ProgramShell::restart() {
  // The new copy starts once this one has ended, so it does not hand itself over to us.
  if (auto scheduled = relaunch_after_exit(args_); !scheduled) return scheduled;
  exit_with(0);
  return {};
}

}  // namespace corvane
