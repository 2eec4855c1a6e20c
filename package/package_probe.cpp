// corvane-package-probe: copied into an unpacked package's bin/ folder, it reports what the
// program would find from there: "window PATH" (or "window none"), "network-worker PATH" (or
// "network-worker none") and "kind KIND" (or "kind none"), and "installed PATH", where the
// program expects its package to install it.
#include <cstdio>

#include "platform/linux/package_layout.hpp"

int main() {
  const auto executable = corvane::running_executable();
  const auto window = corvane::window_executable(executable);
  const auto worker = corvane::network_worker_executable(executable);
  const auto kind = corvane::package_kind(executable);
  std::printf("window %s\nnetwork-worker %s\nkind %s\ninstalled %s\n",
              window ? window->c_str() : "none", worker ? worker->c_str() : "none",
              kind ? kind->c_str() : "none", corvane::installed_program().c_str());
  return 0;
}
