#pragma once
// Everything one command test host holds for the life of its process, and the groups of routes
// it answers. Freed when the host stops, after the server and every command task have ended.
#include <httplib.h>

#include <memory>

#include "bridge/shell_operations.hpp"
#include "builtin/builtin_config.hpp"
#include "commands/app_context.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/recording_tray.hpp"
#include "testhost/event_stream.hpp"
#include "testhost/host_options.hpp"
#include "testhost/host_shell.hpp"

namespace corvane {

struct TestHost {
  explicit TestHost(const HostOptions& options);

  HostOptions options;
  BuiltinConfig config;
  EventStream events;
  HostShell shell{events};
  RecordingTray tray;
  std::unique_ptr<LinuxPlatform> platform;
  std::unique_ptr<AppContext> app;
  std::unique_ptr<ShellOperations> operations;
};

// POST /invoke/NAME: the nine commands.
void add_invoke_routes(httplib::Server& server, TestHost& host);
// The page's bridge over HTTP: /bridge/OP, /events and the /test/ controls of the page.
void add_bridge_routes(httplib::Server& server, TestHost& host);
// GET /: index.html with its policy and this host's bridge; /style.css and /app.js.
void add_page_routes(httplib::Server& server, TestHost& host);
// POST /test/auto-cycle: one automatic pass.
void add_auto_routes(httplib::Server& server, TestHost& host);

}  // namespace corvane
