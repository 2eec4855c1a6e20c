#pragma once
// The self-update facility behind SelfUpdater: the release manifest over HTTPS, the download,
// the minisign check with the built-in key, and the installer's start through InstallerLaunch.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/builtin_config.hpp"
#include "platform/installer_launch.hpp"
#include "updater/self_updater.hpp"
#include "updater/update_target.hpp"

namespace corvane {

// The User-Agent of the facility's requests: its own product token, not the program's.
inline constexpr std::string_view facility_user_agent = "corvane-self-update/1.0.0";

struct UpdaterSetup {
  UpdaterSettings settings;  // endpoints, public key, Windows install mode
  std::string current_version;
  // The program's arguments, its path first, handed to the installer for the next start; may be
  // empty.
  std::vector<std::string> program_args;
  UpdateTarget target;
  std::shared_ptr<InstallerLaunch> launch;
};

// Refuses settings without an endpoint ("Updater does not have any endpoints set.") and
// endpoints that are not https ("The configured updater endpoint must use a secure protocol
// like `https`.").
std::expected<std::unique_ptr<SelfUpdater>, std::string> make_self_updater(UpdaterSetup setup);

// A factory that builds a fresh updater from `setup` at each call.
UpdaterFactory self_updater_factory(UpdaterSetup setup);

}  // namespace corvane
