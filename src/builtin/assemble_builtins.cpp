// Placeholder until the full configuration lands: identity, the window and the page's shell
// operations only.
#include "base/build_settings.hpp"
#include "builtin/builtin_config.hpp"
#include "builtin/content_policy.hpp"

namespace corvane {

BuiltinConfig assemble_builtins(const AssetTable& assets) {
  BuiltinConfig config;
  config.product_name = "Corvane Updater";
  config.version = "1.0.7";
  config.identifier = "com.corvane.updater";
  config.package_name = "corvane-updater";
  config.windows = {WindowDescription{}};
  config.content_security_policy =
      configured_policy(build_settings::catalogue_url, build_settings::github_api);
  config.updater.endpoints = {build_settings::updater_url};
  config.updater.pubkey = build_settings::updater_pubkey;
  config.permissions = {
      {"app", {"app:version"}},
      {"event", {"event:listen", "event:unlisten"}},
      {"dialog", {"dialog:open"}},
      {"process", {"process:restart"}},
      {"updater", {"updater:check", "updater:download-and-install"}},
  };
  config.assets = assets;
  return config;
}

}  // namespace corvane
