// Claims the single-instance guard the way the program does, for the tests of the guard.
// Its lines on standard output:
//   "handed_over"                    another copy runs and was handed this launch; ends with 0
//   "first"                          this copy is the running one and listens
//   {"cwd":"…","args":["…",…],"activation_token":"…","startup_id":"…"}
//                                    one line per later launch this copy hears
// The running copy ends with 0 once its standard input closes. The guard's folder is chosen as
// the program chooses it, except that GUARD_PROBE_SHARED_TMP, when set, stands in for /tmp.
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/linux/launch_activation.hpp"
#include "platform/linux/single_instance.hpp"

int main(int argc, char** argv) {
  using corvane::SingleInstanceGuard;
  const std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<SingleInstanceGuard> guard;
  auto places = corvane::guard_places_from_environment();
  if (const char* shared_tmp = std::getenv("GUARD_PROBE_SHARED_TMP"))
    places.shared_tmp = shared_tmp;
  const corvane::WindowActivation launch = corvane::take_launch_activation();
  if (SingleInstanceGuard::claim("com.corvane.updater", args, launch, guard, places) ==
      SingleInstanceGuard::Claim::handed_over) {
    std::puts("handed_over");
    return 0;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  guard->listen([](corvane::HandOver handover) {
    const nlohmann::json line = {{"cwd", handover.working_directory},
                                 {"args", handover.args},
                                 {"activation_token", handover.activation.activation_token},
                                 {"startup_id", handover.activation.startup_id}};
    std::puts(line.dump().c_str());
    std::fflush(stdout);
  });
  g_unix_fd_add(
      STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        char buffer[256];
        if (::read(fd, buffer, sizeof(buffer)) > 0) return G_SOURCE_CONTINUE;
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  std::puts("first");
  std::fflush(stdout);
  g_main_loop_run(loop);
  guard.reset();
  g_main_loop_unref(loop);
  return 0;
}
