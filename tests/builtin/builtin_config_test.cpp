#include "builtin/builtin_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/build_settings.hpp"
#include "builtin/content_policy.hpp"

namespace corvane {
namespace {

class BuiltinConfiguration : public ::testing::Test {
 protected:
  const BuiltinConfig config = assemble_builtins(embedded_assets());
};

TEST_F(BuiltinConfiguration, NamesTheProgram) {
  EXPECT_EQ(config.product_name, "Corvane Updater");
  EXPECT_EQ(config.version, "1.0.7");
  EXPECT_EQ(config.identifier, "com.corvane.updater");
  EXPECT_EQ(config.package_name, "corvane-updater");
}

TEST_F(BuiltinConfiguration, DescribesTheMainWindowOnly) {
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowDescription& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_FALSE(main.create_at_start);
  EXPECT_EQ(main.title, "Corvane Updater");
  EXPECT_EQ(main.width, 500);
  EXPECT_EQ(main.height, 500);
  EXPECT_TRUE(main.centred);
  EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
  EXPECT_TRUE(main.visible && main.decorations && main.focus);
}

TEST_F(BuiltinConfiguration, PolicyHasItsFourDirectivesInOrder) {
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; "
            "connect-src https://catalogue.example.org https://api.github.com https://github.com "
            "https://objects.githubusercontent.com; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:");
}

TEST(ContentPolicy, OriginsKeepSchemeHostAndPortOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://catalogue.example.org/addons.json", "https://catalogue.example.org"},
      {"https://127.0.0.1:8443/a/b/addons.json?x=1", "https://127.0.0.1:8443"},
      {"https://api.github.com", "https://api.github.com"},
      {"https://host.example#part", "https://host.example"},
      {"https://user:secret@host.example/x", "https://host.example"},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(url_origin(url), origin) << url;
}

TEST_F(BuiltinConfiguration, ServedPolicyAddsTheScriptDirectiveLast) {
  const std::string configured = config.content_security_policy;
  const std::string hash = config.assets.script_hash;
  EXPECT_EQ(served_policy(config, ""), configured + "; script-src 'self' " + hash);
  EXPECT_EQ(served_policy(config, "'sha256-bridge=' 'nonce-abc'"),
            configured + "; script-src 'self' " + hash + " 'sha256-bridge=' 'nonce-abc'");
}

TEST(ServedPolicy, WithoutAScriptHashLeavesNoEmptySource) {
  BuiltinConfig config;
  config.content_security_policy = "default-src 'self'";
  EXPECT_EQ(served_policy(config, ""), "default-src 'self'; script-src 'self'");
}

TEST_F(BuiltinConfiguration, SelfUpdateSettingsComeFromTheBuild) {
  EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{build_settings::updater_url});
  EXPECT_EQ(config.updater.pubkey, build_settings::updater_pubkey);
  EXPECT_EQ(config.updater.windows_install_mode, "quiet");
}

TEST_F(BuiltinConfiguration, PermissionSetHasTheDefaultSetsOfItsTwelveAreas) {
  const std::pair<std::string_view, std::size_t> areas[] = {
      {"app", 7},     {"event", 4},  {"path", 8},      {"image", 5},
      {"menu", 22},   {"tray", 11},  {"resources", 1}, {"webview", 4},
      {"window", 26}, {"dialog", 5}, {"process", 2},   {"updater", 4},
  };
  ASSERT_EQ(config.permissions.size(), std::size(areas));
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < std::size(areas); ++i) {
    const PermissionArea& area = config.permissions[i];
    SCOPED_TRACE(area.area);
    EXPECT_EQ(area.area, areas[i].first);
    EXPECT_EQ(area.operations.size(), areas[i].second);
    for (std::string_view operation : area.operations) {
      EXPECT_TRUE(operation.starts_with(std::string(area.area) + ":")) << operation;
      EXPECT_TRUE(names.insert(operation).second) << operation << " twice";
    }
  }
}

TEST_F(BuiltinConfiguration, PermitsTheMainWindowOnlyAndOnlyItsSet) {
  // The page's six shell operations, and event:unlisten for the function listen resolves with.
  for (std::string_view operation :
       {"app:version", "dialog:open", "event:listen", "event:unlisten", "updater:check",
        "updater:download-and-install", "process:restart", "window:is-maximized"}) {
    EXPECT_TRUE(config.permits("main", operation)) << operation;
    EXPECT_FALSE(config.permits("settings", operation)) << operation;
    EXPECT_FALSE(config.permits("", operation)) << operation;
    EXPECT_FALSE(config.permits("Main", operation)) << operation;
  }
  // Operations the defaults leave out: writes to windows and the file system, shell commands.
  for (std::string_view operation : {"window:close", "window:set-title", "fs:read-file",
                                     "shell:open", "dialog", "app:", "", "load_config"})
    EXPECT_FALSE(config.permits("main", operation)) << operation;
}

TEST(BuildSettings, StatisticsKeyHasThePublishableKeyForm) {
  const std::string_view key = build_settings::stats_key;
  EXPECT_EQ(key.size(), 46u);
  EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  })) << key;
}

TEST(BuildSettings, ProgramVersionIsTheProjectVersion) {
  EXPECT_STREQ(build_settings::app_version, "1.0.7");
}

}  // namespace
}  // namespace corvane
