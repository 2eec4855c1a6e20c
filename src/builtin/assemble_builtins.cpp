/*
 * Builds the single configuration from build settings, the built-in policy, the permission set and
 * the icon, taking only the page assets from the caller.
 */
#include "base/build_settings.hpp"
#include "builtin/builtin_config.hpp"
#include "builtin/content_policy.hpp"
#include "builtin/default_icon.hpp"
#include "builtin/permission_set.hpp"

namespace corvane {

// Fixed values only: nothing here reads a file, an argument or the environment.
BuiltinConfig assemble_builtins(const AssetTable& assets) {
  BuiltinConfig config;
  config.product_name = "Corvane Updater";
  config.version = build_settings::app_version;
  config.identifier = "com.corvane.updater";
  config.package_name = "corvane-updater";
  // One window with every default of WindowDescription, so it is labelled "main" and not created
  // at start.
  config.windows = {WindowDescription{}};
  config.content_security_policy =
      configured_policy(build_settings::catalogue_url, build_settings::github_api);
  config.updater.endpoints = {build_settings::updater_url};
  config.updater.pubkey = build_settings::updater_pubkey;
  config.updater.windows_install_mode = "quiet";
  config.permissions = permission_set();
  config.default_icon = default_icon();
  config.assets = assets;
  return config;
}

}  // namespace corvane
