#include "testhost/test_host.hpp"

namespace corvane {
namespace {

UpdaterFactory host_updater(const HostOptions&) {
  return [] {
    return std::expected<std::unique_ptr<SelfUpdater>, std::string>(
        std::unexpected(std::string("The self-update facility is not available")));
  };
}

}  // namespace

TestHost::TestHost(const HostOptions& host_options)
    : options(host_options), config(assemble_builtins(embedded_assets())) {
  // The login entry names the program beside this host, never the host itself.
  std::error_code no_path;
  const auto program =
      std::filesystem::read_symlink("/proc/self/exe", no_path).parent_path() / "corvane-updater";
  platform = std::make_unique<LinuxPlatform>(tray, shell, program);
  app = std::unique_ptr<AppContext>(new AppContext{.endpoints = options.endpoints,
                                                   .install_lock = {},
                                                   .auto_state = {},
                                                   .platform = platform->platform()});
  operations = std::make_unique<ShellOperations>(config, shell, shell, host_updater(options));
}

}  // namespace corvane
