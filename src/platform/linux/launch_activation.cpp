/*
 * Reads the launcher's activation token and startup id from the environment and unsets both; a
 * variable that is missing gives an empty string, and user_time stays unset.
 */
#include "platform/linux/launch_activation.hpp"

#include <cstdlib>

namespace corvane {
namespace {

std::string take_variable(const char* name) {
  const char* value = std::getenv(name);
  std::string taken = value ? value : "";
  ::unsetenv(name);
  return taken;
}

}  // namespace

WindowActivation take_launch_activation() {
  return WindowActivation{.activation_token = take_variable("XDG_ACTIVATION_TOKEN"),
                          .startup_id = take_variable("DESKTOP_STARTUP_ID"),
                          .user_time = std::nullopt};
}

}  // namespace corvane
