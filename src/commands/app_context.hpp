#pragma once
// The application handle that the commands, the install and the background task share: the
// servers to talk to, the two shared state objects and the system services.
#include "commands/auto_state.hpp"
#include "engine/endpoints.hpp"
#include "engine/install_lock.hpp"
#include "platform/platform.hpp"
#include "updater/self_updater.hpp"

namespace corvane {

struct AppContext {
  Endpoints endpoints;
  InstallLock install_lock;
  AutoState auto_state;
  Platform& platform;
  // The self-update facility as the background step builds it (with the program's arguments);
  // empty where there is none.
  UpdaterFactory make_updater = {};
};

}  // namespace corvane
