#include <filesystem>
// corvane-testhost: answers POST /invoke/NAME on 127.0.0.1 through handle_invoke, exactly as the
// page's calls would be answered. Settings and games come from XDG_CONFIG_HOME and WINEPREFIX.
#include <fmt/format.h>
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "base/http_client.hpp"
#include "commands/invoke.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/recording_tray.hpp"
#include "testhost/host_options.hpp"

namespace {

using namespace corvane;

// Enough workers that calls waiting for the install lock never starve the others.
constexpr std::size_t worker_count = 64;

InvokeArgs args_of(const httplib::Request& request) {
  if (request.body.empty()) return InvokeArgs{};
  const std::string type = request.get_header_value("Content-Type");
  if (type == "application/json" || type.starts_with("application/json;"))
    return InvokeArgs::json(request.body);
  return InvokeArgs::bytes(request.body);
}

void answer(AppContext& app, const std::string& name, const httplib::Request& request,
            httplib::Response& response) {
  InvokeArgs args = args_of(request);
  if (args.kind == InvokeArgs::Kind::json && !nlohmann::json::accept(args.data)) {
    response.status = 400;
    response.set_content("the body is not a JSON text", "text/plain; charset=utf-8");
    return;
  }

  std::promise<std::expected<std::string, std::string>> answered;
  auto result = answered.get_future();
  auto respond = [&answered](std::expected<std::string, std::string> reply) {
    answered.set_value(std::move(reply));
  };
  // The program runs the short commands on its one event-loop thread, never two at once.
  static std::mutex event_loop;
  std::unique_lock turn(event_loop);
  const bool handled = handle_invoke(app, name, std::move(args), respond);
  turn.unlock();
  if (!handled) {
    response.status = 422;
    response.set_content(command_not_found(name), "text/plain; charset=utf-8");
    return;
  }
  auto reply = result.get();
  if (reply) {
    response.status = 200;
    response.set_content(*reply, "application/json");
  } else {
    response.status = 422;
    response.set_content(reply.error(), "text/plain; charset=utf-8");
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_host_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "corvane-testhost: %s\n", options.error().c_str());
    return 2;
  }
  if (!options->ca_file.empty()) {
    http::ClientSettings settings = http::client_settings();
    settings.extra_ca_file = options->ca_file;
    http::set_client_settings(settings);
  }

  // SIGTERM and SIGINT are taken by one thread, which stops the server; every other thread
  // inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Never destroyed: detached command tasks may still use it while the process ends.
  auto* tray = new RecordingTray;
  // The login entry names the program beside this host, never the host itself.
  std::error_code no_path;
  const auto program =
      std::filesystem::read_symlink("/proc/self/exe", no_path).parent_path() / "corvane-updater";
  auto* platform = new LinuxPlatform(*tray, program);
  auto* app = new AppContext{.endpoints = options->endpoints,
                             .install_lock = {},
                             .auto_state = {},
                             .platform = platform->platform()};

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(worker_count); };
  server.Post(R"(/invoke/(.*))",
              [app](const httplib::Request& request, httplib::Response& response) {
                answer(*app, request.matches[1], request, response);
              });
  // A request without Content-Length or Transfer-Encoding has no body, yet the HTTP library would
  // wait for one until the client closes the connection: such a call is answered before that.
  server.set_pre_routing_handler(
      [app](const httplib::Request& request, httplib::Response& response) {
        constexpr std::string_view prefix = "/invoke/";
        if (request.method != "POST" || !request.path.starts_with(prefix) ||
            request.has_header("Content-Length") || request.has_header("Transfer-Encoding"))
          return httplib::Server::HandlerResponse::Unhandled;
        answer(*app, request.path.substr(prefix.size()), request, response);
        return httplib::Server::HandlerResponse::Handled;
      });

  const int port = options->port == 0
                       ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", options->port) ? options->port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "corvane-testhost: cannot listen on 127.0.0.1:%d\n", options->port);
    return 1;
  }

  std::thread([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
  }).detach();

  std::fputs(fmt::format("listening on http://127.0.0.1:{}\n", port).c_str(), stdout);
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
