#include "app/single_instance_facility.hpp"

namespace corvane {

// The guard and the tray land with their Linux implementations.
std::expected<void, std::string> set_up_single_instance(ProgramShell&) {
  return {};
}

void attach_tray(ProgramShell&, ProgramTray&) {}

}  // namespace corvane
