// The automatic pass's self-update step: the switch, the window test, and a whole update from a
// local release server.
#include "auto/self_update_step.hpp"

#include <gtest/gtest.h>

#include "platform/linux/linux_platform.hpp"
#include "platform/recording_tray.hpp"
#include "release_server.hpp"
#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

namespace corvane::testing {
namespace {

// Counts each call to main_window_exists, so a test can tell whether the step looked at the window
// at all; the answer itself still comes from RecordingShell.
class CountingShell : public RecordingShell {
 public:
  bool main_window_exists() override {
    ++window_tests;
    return RecordingShell::main_window_exists();
  }
  // Read through load() in the tests.
  std::atomic<int> window_tests{0};
};

class SelfUpdateStepTest : public ::testing::Test {
 protected:
  // Serves a package signed with key_ and a manifest offering 1.0.8, then wraps the real updater
  // factory so each updater the step builds is counted.
  SelfUpdateStepTest() {
    server_.answer("/u.deb", {200, deb_, "application/octet-stream"});
    server_.manifest(nlohmann::json{
        {"version", "1.0.8"}, {"url", server_.url("/u.deb")}, {"signature", sign(key_, deb_)}}
                         .dump());
    UpdaterSetup setup = setup_for(server_, launch_);
    // The updater checks signatures against this key, so only a manifest signed with key_
    // verifies.
    setup.settings.pubkey = key_.public_key;
    const UpdaterFactory real = self_updater_factory(setup);
    // The wrapper still returns the real updater, so the whole update runs against the local
    // release server.
    app_.make_updater = [this, real] {
      ++updaters_built_;
      return real();
    };
  }

  AppConfig with_auto_self(bool on) {
    AppConfig record;
    record.auto_self = on;
    return record;
  }

  TempDir dir_;
  // Members initialize in declaration order, so dir_ must precede key_ and deb_, and tray_ and
  // shell_ must precede platform_, which app_ uses.
  SigningKey key_ = make_signing_key(dir_ / "key");
  const std::string deb_ = debian_package(dir_.path());
  ReleaseServer server_;
  std::shared_ptr<RecordingLaunch> launch_ = std::make_shared<RecordingLaunch>();
  RecordingTray tray_;
  CountingShell shell_;
  LinuxPlatform platform_{tray_, shell_};
  AppContext app_{
      .endpoints = {}, .install_lock = {}, .auto_state = {}, .platform = platform_.platform()};
  int updaters_built_ = 0;
};

// With auto_self off, even a pending update is left pending, untouched: no window test and no
// updater is built.
TEST_F(SelfUpdateStepTest, SwitchedOffItDoesNothingNotEvenTheWindowTest) {
  app_.auto_state.self_update_pending = true;
  auto_self_update(app_, with_auto_self(false));
  EXPECT_EQ(shell_.window_tests.load(), 0);
  EXPECT_EQ(updaters_built_, 0);
  EXPECT_TRUE(app_.auto_state.self_update_pending.load());
}

// An open window defers the update: the step sets the pending flag and returns without building an
// updater or launching anything.
TEST_F(SelfUpdateStepTest, AnOpenWindowOnlyMarksTheUpdatePending) {
  shell_.window_open = true;
  auto_self_update(app_, with_auto_self(true));
  EXPECT_TRUE(app_.auto_state.self_update_pending.load());
  EXPECT_EQ(updaters_built_, 0);
  EXPECT_TRUE(launch_->started.empty());
}

// launch_ records each start as the package (bytes and version) paired with the argument vector,
// which must be the program's own path plus --background.
TEST_F(SelfUpdateStepTest, AGoodUpdateIsInstalledWithTheProgramsArguments) {
  app_.auto_state.self_update_pending = true;
  auto_self_update(app_, with_auto_self(true));
  EXPECT_FALSE(app_.auto_state.self_update_pending.load());
  EXPECT_EQ(updaters_built_, 1);
  ASSERT_EQ(launch_->started.size(), 1u);
  EXPECT_EQ(launch_->started[0].first.bytes, deb_);
  EXPECT_EQ(launch_->started[0].first.version, "1.0.8");
  EXPECT_EQ(launch_->started[0].second,
            (std::vector<std::string>{"/usr/bin/corvane-updater", "--background"}));
}

// Three failures in turn: a manifest answered with 500, a signature made with another key, and a
// factory that returns an error. Each one clears the pending flag rather than keeping it, and
// nothing is launched.
TEST_F(SelfUpdateStepTest, EveryFailureIsDroppedAndTheNextPassTriesAgain) {
  server_.manifest("{}", 500);
  auto_self_update(app_, with_auto_self(true));
  server_.manifest(nlohmann::json{{"version", "1.0.8"},
                                  {"url", server_.url("/u.deb")},
                                  {"signature", sign(make_signing_key(dir_ / "other"), deb_)}}
                       .dump());
  auto_self_update(app_, with_auto_self(true));
  // This replacement bypasses the counting wrapper, so only the first two passes add to
  // updaters_built_, which gives the expected 2.
  app_.make_updater = [] {
    return std::expected<std::unique_ptr<SelfUpdater>, std::string>(std::unexpected("no"));
  };
  auto_self_update(app_, with_auto_self(true));
  EXPECT_EQ(updaters_built_, 2);
  EXPECT_TRUE(launch_->started.empty());
  EXPECT_FALSE(app_.auto_state.self_update_pending.load());
}

}  // namespace
}  // namespace corvane::testing
