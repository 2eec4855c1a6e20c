/*
 * Starts one private dbus-daemon the first time private_session_bus is called and keeps it behind
 * a function-local static pointer. A gtest global environment deletes it after all tests, and the
 * ProbeProcess destructor then kills the daemon. Later calls return the same address.
 */
#include "session_bus.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "probe_process.hpp"
#include "support/temp_dir.hpp"

namespace corvane::testing {
namespace {

// Members are destroyed in reverse order, so the daemon is killed before its socket folder is
// removed.
struct Daemon {
  TempDir folder;
  std::unique_ptr<ProbeProcess> process;
  std::string address;
};

Daemon*& running() {
  static Daemon* daemon = nullptr;
  return daemon;
}

// Stops the daemon after every test of the process has run.
class StopDaemon : public ::testing::Environment {
 public:
  void TearDown() override {
    delete running();
    running() = nullptr;
  }
};
// Registered during static initialization; gtest takes ownership of the environment object.
[[maybe_unused]] auto* const stop_daemon = ::testing::AddGlobalTestEnvironment(new StopDaemon);

}  // namespace

const std::string& private_session_bus() {
  if (running() == nullptr) {
    auto* daemon = new Daemon;
    daemon->process = std::make_unique<ProbeProcess>(
        ProbeOptions{{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1",
                      "--address=unix:dir=" + daemon->folder.path().string()},
                     {},
                     {}});
    // --print-address=1 makes the daemon write its address to stdout as its first line.
    daemon->address = daemon->process->read_line().value_or("");
    if (daemon->address.empty()) throw std::runtime_error("dbus-daemon gave no address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon->address.c_str(), 1);
    running() = daemon;
  }
  return running()->address;
}

}  // namespace corvane::testing
