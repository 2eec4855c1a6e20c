#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/config_file.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace corvane {

// Points the settings at a fresh folder: $XDG_CONFIG_HOME is the test's own temporary folder.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  std::filesystem::path file() const { return home_ / "com.corvane.updater" / "config.json"; }
  void write_file(std::string_view content) const { testing::write_text(file(), content); }

  // Lets the unprivileged child of run_without_privileges() reach the settings but not change
  // `folder`.
  void make_read_only_for_child(const std::filesystem::path& folder) const {
    using std::filesystem::perms;
    std::filesystem::permissions(home_.path(),
                                 perms::owner_all | perms::others_read | perms::others_exec);
    std::filesystem::permissions(
        folder, perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
  }

  testing::TempDir home_;
};

}  // namespace corvane
