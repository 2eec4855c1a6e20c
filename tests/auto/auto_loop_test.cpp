// The background task with a controlled clock: its waits, its wake-ups and its forced passes.
#include "auto/auto_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auto_fixture.hpp"
#include "settings/config_file.hpp"

namespace corvane::testing {
namespace {

using ::testing::ElementsAre;
using Wait = FakeClock::Wait;

// Only the self-update switch is on and the last check is recent: a pass that is not forced ends
// at the schedule, a forced one reaches the game test. The snapshots count the forced passes.
class AutoLoop : public AutoTest {
 protected:
  AutoLoop() {
    AppConfig config = switched(false, false, true);
    config.auto_last_check = clock_.now();
    save(config);
  }

  void run_loop() { EXPECT_THROW(auto_loop(app_, clock_), FakeClock::LoopEnded); }

  void press_check() {
    app_.auto_state.check_now = true;
    app_.auto_state.notify.signal();
  }
};

TEST_F(AutoLoop, WaitsNinetySecondsFirstAndThenFiveMinutes) {
  clock_.script({{}, {}, {}});
  run_loop();
  EXPECT_THAT(clock_.waits(), ElementsAre(Wait{90, false}, Wait{300, false}, Wait{300, false}));
  EXPECT_EQ(fake_processes_.snapshots, 0);
}

TEST_F(AutoLoop, SeveralWakeUpsDuringAPassGiveOneForcedPass) {
  std::vector<int> forced_passes_before_wait;
  const auto note = [&] { forced_passes_before_wait.push_back(fake_processes_.snapshots); };
  clock_.script({note,
                 [&] {
                   note();
                   press_check();
                   press_check();
                   app_.auto_state.notify.signal();
                 },
                 note, note});
  run_loop();
  EXPECT_THAT(clock_.waits(),
              ElementsAre(Wait{90, false}, Wait{300, true}, Wait{300, false}, Wait{300, false}));
  // The second wait ended at once; its pass was forced, and the one after it was not.
  EXPECT_THAT(forced_passes_before_wait, ElementsAre(0, 0, 1, 1));
  EXPECT_FALSE(app_.auto_state.check_now.load());
}

TEST_F(AutoLoop, TheTimersWakeUpConsumesAPendingCheck) {
  clock_.script({[&] { app_.auto_state.check_now = true; }, {}});
  run_loop();
  EXPECT_THAT(clock_.waits(), ElementsAre(Wait{90, false}, Wait{300, false}));
  EXPECT_EQ(fake_processes_.snapshots, 1);
  EXPECT_FALSE(app_.auto_state.check_now.load());
}

TEST_F(AutoLoop, AWakeUpWithoutACheckRunsAPassThatIsNotForced) {
  clock_.script({[&] { app_.auto_state.notify.signal(); }, {}});
  run_loop();
  EXPECT_THAT(clock_.waits(), ElementsAre(Wait{90, true}, Wait{300, false}));
  EXPECT_EQ(fake_processes_.snapshots, 0);
}

TEST_F(AutoLoop, PassesRunAtTheTimesTheWaitsReach) {
  // A due pass with every switch on records its check at the clock's time, which moves only by
  // the waits: 90 seconds, then 300 more.
  AppConfig config = switched(true, true, true);
  save(config);
  std::vector<std::optional<std::int64_t>> checks;
  const std::int64_t start = clock_.now();
  const auto note = [&] { checks.push_back(read_config().auto_last_check); };
  clock_.script({note, note, note});
  run_loop();
  EXPECT_THAT(checks, ElementsAre(std::nullopt, start + 90, start + 90));
  // The second pass was not due any more: the next slot had not come.
  EXPECT_EQ(requests_to("/addons.json"), 1u);
}

}  // namespace
}  // namespace corvane::testing
