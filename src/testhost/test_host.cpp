#include "testhost/test_host.hpp"

#include "platform/linux/deb_installer_launch.hpp"
#include "platform/linux/package_layout.hpp"
#include "updater/self_update_facility.hpp"

namespace corvane {
namespace {

// The real facility at --updater-url. Its install does what the program's does: the host ends
// with status 0, apt-get installs the package, and then the program beside the host (or
// --relaunch) starts with the host's arguments, whatever the install's outcome; never the host
// itself. A package that is not corvane-updater at the offered version is refused first.
UpdaterFactory host_updater(const HostOptions& options, const BuiltinConfig& config,
                            HostShell& shell, const std::filesystem::path& program) {
  const std::filesystem::path next = options.relaunch.value_or(program);
  std::vector<std::string> next_args = {next.string()};
  next_args.insert(next_args.end(), options.arguments.begin(), options.arguments.end());
  UpdaterSetup setup{.settings = config.updater,
                     .current_version = config.version,
                     .program_args = std::move(next_args),
                     .target = this_build_target(std::nullopt),
                     .launch = std::make_shared<DebInstallerLaunch>(
                         NextStart{.installed = next, .running = next},
                         [&shell](int status) { shell.exit_with(status); })};
  setup.settings.endpoints = {options.endpoints.updater_url};
  if (options.updater_pubkey) setup.settings.pubkey = *options.updater_pubkey;
  return self_updater_factory(std::move(setup));
}

}  // namespace

TestHost::TestHost(const HostOptions& host_options)
    : options(host_options), config(assemble_builtins(embedded_assets())) {
  // The login entry names the program beside this host, never the host itself.
  const auto program = running_executable().parent_path() / "corvane-updater";
  platform = std::make_unique<LinuxPlatform>(tray, shell, program);
  const UpdaterFactory updater = host_updater(options, config, shell, program);
  app = std::unique_ptr<AppContext>(new AppContext{.endpoints = options.endpoints,
                                                   .install_lock = {},
                                                   .auto_state = {},
                                                   .platform = platform->platform(),
                                                   .make_updater = updater});
  operations =
      std::make_unique<ShellOperations>(config, shell, shell, platform->platform().games, updater);
}

}  // namespace corvane
