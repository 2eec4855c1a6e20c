/*
 * Runs the body in a forked child, as nobody when root, and answers the child's exit status.
 */
#include "support/unprivileged.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace corvane::testing {

int run_without_privileges(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    constexpr uid_t nobody = 65534;
    // Group goes first, since setgid fails once the process is no longer root; 125 means the drop
    // failed.
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace corvane::testing
