#include "testhost/test_host.hpp"

#include "platform/linux/deb_installer_launch.hpp"
#include "updater/self_update_facility.hpp"

namespace corvane {
namespace {

// The real facility at --updater-url. Its install does what the program's does, except that the
// host does not end: its exit is only recorded. What starts again after an install is the
// program beside the host, never the host itself.
UpdaterFactory host_updater(const HostOptions& options, const BuiltinConfig& config,
                            HostShell& shell, const std::filesystem::path& program) {
  UpdaterSetup setup{.settings = config.updater,
                     .current_version = config.version,
                     .program_args = {program.string()},
                     .target = this_build_target(std::nullopt),
                     .launch = std::make_shared<DebInstallerLaunch>(
                         NextStart{.installed = program, .running = program},
                         [&shell](int status) { shell.exit_with(status); })};
  setup.settings.endpoints = {options.endpoints.updater_url};
  if (options.updater_pubkey) setup.settings.pubkey = *options.updater_pubkey;
  return self_updater_factory(std::move(setup));
}

}  // namespace

TestHost::TestHost(const HostOptions& host_options)
    : options(host_options), config(assemble_builtins(embedded_assets())) {
  // The login entry names the program beside this host, never the host itself.
  std::error_code no_path;
  const auto program =
      std::filesystem::read_symlink("/proc/self/exe", no_path).parent_path() / "corvane-updater";
  platform = std::make_unique<LinuxPlatform>(tray, shell, program);
  const UpdaterFactory updater = host_updater(options, config, shell, program);
  app = std::unique_ptr<AppContext>(new AppContext{.endpoints = options.endpoints,
                                                   .install_lock = {},
                                                   .auto_state = {},
                                                   .platform = platform->platform(),
                                                   .make_updater = updater});
  operations = std::make_unique<ShellOperations>(config, shell, shell, updater);
}

}  // namespace corvane
