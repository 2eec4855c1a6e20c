// corvane-testhost: the page's bridge over loopback HTTP, answered exactly as the program's window
// would answer it: POST /invoke/NAME through handle_invoke, the shell operations, the event
// stream and the test controls. Settings and games come from XDG_CONFIG_HOME and WINEPREFIX.
#include <fmt/format.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "base/http_client.hpp"
#include "commands/task_runtime.hpp"
#include "testhost/test_host.hpp"

using namespace corvane;

namespace {

// Enough workers that calls waiting for the install lock, and open event streams, never starve
// the others.
constexpr std::size_t worker_count = 64;

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_host_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "corvane-testhost: %s\n", options.error().c_str());
    return 2;
  }
  http::ClientSettings settings = http::client_settings();
  if (!options->ca_file.empty()) settings.extra_ca_file = options->ca_file;
  if (options->stall_limit) settings.stall_limit = *options->stall_limit;
  http::set_client_settings(settings);

  // SIGTERM and SIGINT are taken by one thread, which stops the server; every other thread
  // inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto host = std::make_unique<TestHost>(*options);
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(worker_count); };
  add_invoke_routes(server, *host);
  add_bridge_routes(server, *host);
  add_auto_routes(server, *host);
  add_page_routes(server, *host);

  const int port = options->port == 0
                       ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", options->port) ? options->port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "corvane-testhost: cannot listen on 127.0.0.1:%d\n", options->port);
    return 1;
  }

  std::thread stopper([&server, &host, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    host->events.close_all();
    server.stop();
  });

  std::fputs(fmt::format("listening on http://127.0.0.1:{}\n", port).c_str(), stdout);
  std::fflush(stdout);
  server.listen_after_bind();
  // Stopped: the server has answered its last request. The command tasks may still run past their
  // answers, so they end first, and then the host that they use is freed.
  stopper.join();
  wait_for_tasks();
  const int status = host->shell.exit_status();
  host.reset();
  return status;
}
