// One automatic pass with a controlled clock: which gate ends it, what it writes, the back-off.
#include "auto/auto_cycle.hpp"

#include <gtest/gtest.h>

#include "auto/schedule.hpp"
#include "auto_fixture.hpp"
#include "settings/config_file.hpp"

namespace corvane::testing {
namespace {

constexpr std::int64_t day = 1'710'028'800;       // 2024-03-10 00:00:00 UTC
constexpr std::int64_t afternoon = day + 53'400;  // 14:50:00
constexpr std::int64_t evening = day + 75'000;    // 20:50:00
// Twenty hours and fifty minutes into the day before: 86'400 − 11'400 = 75'000, the same offset as
// evening.
constexpr std::int64_t yesterday_evening = day - 11'400;

// How far one pass got, from none of its steps up to the add-on pass; the test cannot see this
// directly and infers it from what the pass asked for and wrote.
enum class Reached { nothing, game_test, addon_pass, last_check_only };

// One row of the table below. The defaults describe a pass that is neither forced nor held back,
// with no game running, so a row names only what differs; designated initializers must name the
// fields in this order.
struct GateCase {
  const char* label;
  // The three automation switches, handed to switched() in this order.
  bool data, addons, self;
  // Set to drop the chosen AddOns folder from the settings.
  bool no_folder = false;
  // No value means the settings hold no last check at all.
  std::optional<std::int64_t> last_check = std::nullopt;
  std::int64_t now = afternoon;
  bool forced = false;
  // Back-off time in clock seconds; 0 holds nothing back at any of the times these rows use.
  std::int64_t not_before = 0;
  bool window_open = false;
  bool self_update_pending = false;
  bool game_running = false;
  // Has no default, so every row must give it.
  Reached reached;
  // What the self-update step leaves in the flag when the pass reaches it: set while the window
  // is open, cleared when it goes on. Unset: the flag stays as it was.
  std::optional<bool> pending_after = std::nullopt;
};

// GoogleTest calls this overload to print a parameter in a failure message; printing only the
// label keeps that message to the row's name.
void PrintTo(const GateCase& c, std::ostream* out) {
  *out << c.label;
}

// The same fixture serves the parameterized table and the TEST_F cases at the end.
class AutoCycleGates : public AutoTest, public ::testing::WithParamInterface<GateCase> {};

// How far the pass got shows in what it asked for: the process list (the game test), the
// catalogue (the add-on pass), or the settings alone (the last check of a self-update-only pass).
TEST_P(AutoCycleGates, EndAtTheFirstGateThatHolds) {
  const GateCase& c = GetParam();
  AppConfig config = switched(c.data, c.addons, c.self);
  // No folder chosen: the path that switched() set to the Retail folder is cleared again.
  if (c.no_folder) config.addons_path.reset();
  config.auto_last_check = c.last_check;
  save(config);
  // The schedule and the back-off are judged against this time, not against the clock's starting
  // value.
  clock_.set(c.now);
  app_.auto_state.not_before = c.not_before;
  app_.auto_state.self_update_pending = c.self_update_pending;
  shell_.window_open = c.window_open;
  // One process named like the game client, with its image under the installation's Retail folder;
  // the rows with game_running expect it to stop the pass at the game test.
  if (c.game_running)
    fake_processes_.processes = {{"Wow.exe", install_root() / "_retail_/Wow.exe"}};

  // The rows with forced set show it going past the schedule and the back-off, but not past
  // cleared switches, a missing folder or a running game.
  auto_cycle(app_, clock_, c.forced);

  const AppConfig after = read_config();
  // Comparing the optionals, a first value written where there was none counts as a change, as
  // does any new time.
  const bool checked = after.auto_last_check != c.last_check;
  // The order of these tests matters: an add-on pass also takes a snapshot and writes the last
  // check, and a self-update-only pass also takes a snapshot, so the furthest step is tested first
  // and a snapshot alone means the pass stopped at the game test.
  const Reached reached = requests_to("/addons.json") > 0 ? Reached::addon_pass
                          : checked                       ? Reached::last_check_only
                          : fake_processes_.snapshots > 0 ? Reached::game_test
                                                          : Reached::nothing;
  EXPECT_EQ(reached, c.reached);
  if (reached == Reached::addon_pass || reached == Reached::last_check_only) {
    // Any pass that records a check records the time it ran at, e.g. afternoon for the rows that
    // leave now at its default.
    EXPECT_EQ(after.auto_last_check, c.now);
  }
  // Exactly one snapshot for every pass that got past the early gates, and none for a pass that
  // stopped before the game test.
  EXPECT_EQ(fake_processes_.snapshots, c.reached == Reached::nothing ? 0 : 1);
  EXPECT_EQ(app_.auto_state.not_before.load(), c.not_before);  // a pass that succeeds keeps it
  // Rows without pending_after expect the flag as the row set it.
  EXPECT_EQ(app_.auto_state.self_update_pending.load(),
            c.pending_after.value_or(c.self_update_pending));
}

// Each row is named by its label, so labels must be unique valid test names. Read together, the
// rows expect a check made a second before 14:50 to be due at 14:50, one made at 14:50 to be still
// not due a second before 20:50, and one made at 20:50 the day before to be not due at 03:00; a
// last check later than now keeps the pass from running, and not_before holds back until now
// reaches it exactly, as the two rows one second apart show.
INSTANTIATE_TEST_SUITE_P(
    Passes, AutoCycleGates,
    ::testing::Values(GateCase{.label = "every_switch_off",
                               .data = false,
                               .addons = false,
                               .self = false,
                               .forced = true,
                               .reached = Reached::nothing},
                      GateCase{.label = "no_folder",
                               .data = true,
                               .addons = true,
                               .self = false,
                               .no_folder = true,
                               .forced = true,
                               .reached = Reached::nothing},
                      GateCase{.label = "no_folder_self_only",
                               .data = false,
                               .addons = false,
                               .self = true,
                               .no_folder = true,
                               .forced = true,
                               .self_update_pending = true,
                               .reached = Reached::nothing},
                      GateCase{.label = "first_pass_without_a_last_check",
                               .data = false,
                               .addons = true,
                               .self = false,
                               .reached = Reached::addon_pass},
                      GateCase{.label = "checked_a_second_before_the_slot",
                               .data = true,
                               .addons = false,
                               .self = false,
                               .last_check = afternoon - 1,
                               .now = afternoon,
                               .reached = Reached::addon_pass},
                      GateCase{.label = "checked_at_the_slot",
                               .data = true,
                               .addons = false,
                               .self = false,
                               .last_check = afternoon,
                               .now = evening - 1,
                               .reached = Reached::nothing},
                      GateCase{.label = "checked_at_yesterdays_evening_slot",
                               .data = true,
                               .addons = false,
                               .self = false,
                               .last_check = yesterday_evening,
                               .now = day + 3 * 3600,
                               .reached = Reached::nothing},
                      GateCase{.label = "checked_in_the_future",
                               .data = true,
                               .addons = true,
                               .self = false,
                               .last_check = evening + 3600,
                               .now = evening + 60,
                               .reached = Reached::nothing},
                      GateCase{.label = "due_a_second_before_not_before",
                               .data = true,
                               .addons = true,
                               .self = false,
                               .last_check = afternoon - 1,
                               .now = afternoon,
                               .not_before = afternoon + 1,
                               .reached = Reached::nothing},
                      GateCase{.label = "due_at_not_before",
                               .data = true,
                               .addons = true,
                               .self = false,
                               .last_check = afternoon - 1,
                               .now = afternoon,
                               .not_before = afternoon,
                               .reached = Reached::addon_pass},
                      GateCase{.label = "back_off_without_a_last_check",
                               .data = true,
                               .addons = true,
                               .self = false,
                               .not_before = afternoon + 1,
                               .reached = Reached::nothing},
                      GateCase{.label = "forced_past_schedule_and_back_off",
                               .data = true,
                               .addons = true,
                               .self = false,
                               .last_check = afternoon,
                               .now = afternoon + 10,
                               .forced = true,
                               .not_before = afternoon + 1000,
                               .reached = Reached::addon_pass},
                      GateCase{.label = "forced_with_a_game_running",
                               .data = true,
                               .addons = true,
                               .self = false,
                               .last_check = afternoon - 1,
                               .forced = true,
                               .game_running = true,
                               .reached = Reached::game_test},
                      GateCase{.label = "due_with_a_game_running",
                               .data = true,
                               .addons = true,
                               .self = false,
                               .game_running = true,
                               .reached = Reached::game_test},
                      GateCase{.label = "self_only_due",
                               .data = false,
                               .addons = false,
                               .self = true,
                               .last_check = afternoon - 1,
                               .reached = Reached::last_check_only},
                      GateCase{.label = "self_only_due_window_open",
                               .data = false,
                               .addons = false,
                               .self = true,
                               .last_check = afternoon - 1,
                               .window_open = true,
                               .reached = Reached::last_check_only,
                               .pending_after = true},
                      // Not due, but the program's update waits for the window, which is closed:
                      // the pass goes on to the self-update step alone.
                      GateCase{.label = "self_update_pending_window_closed",
                               .data = true,
                               .addons = false,
                               .self = true,
                               .last_check = afternoon,
                               .now = afternoon + 60,
                               .self_update_pending = true,
                               .reached = Reached::game_test,
                               .pending_after = false},
                      GateCase{.label = "self_update_pending_window_open",
                               .data = true,
                               .addons = false,
                               .self = true,
                               .last_check = afternoon,
                               .now = afternoon + 60,
                               .window_open = true,
                               .self_update_pending = true,
                               .reached = Reached::nothing},
                      GateCase{.label = "self_update_pending_held_back",
                               .data = false,
                               .addons = false,
                               .self = true,
                               .last_check = afternoon,
                               .now = afternoon + 60,
                               .not_before = afternoon + 61,
                               .self_update_pending = true,
                               .reached = Reached::nothing},
                      GateCase{.label = "self_update_pending_but_self_off",
                               .data = true,
                               .addons = false,
                               .self = false,
                               .last_check = afternoon,
                               .now = afternoon + 60,
                               .self_update_pending = true,
                               .reached = Reached::nothing}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AutoCycleGates, FailedPassHoldsBackFromItsStartAndLeavesTheLastCheck) {
  AppConfig config = switched(true, true, false);
  config.auto_last_check = afternoon - 1;
  save(config);
  // The catalogue answers 503 with a page that is not JSON.
  services_.catalogue("<html>down</html>", 503);
  clock_.set(afternoon);

  auto_cycle(app_, clock_, false);
  // Started at afternoon and held back 1800 seconds, so not_before is afternoon + 1800.
  EXPECT_EQ(app_.auto_state.not_before.load(), afternoon + 1800);
  // The failed pass recorded no check, so the slot is still due.
  EXPECT_EQ(read_config().auto_last_check, afternoon - 1);

  // Held back until then, though still due; a forced pass is not.
  services_.catalogue("[]");
  // One second before the hold ends.
  clock_.set(afternoon + 1799);
  auto_cycle(app_, clock_, false);
  // Still only the failed pass's request: the unforced pass stopped at the back-off.
  EXPECT_EQ(requests_to("/addons.json"), 1u);
  auto_cycle(app_, clock_, true);
  // The forced pass fetched the catalogue despite the hold.
  EXPECT_EQ(requests_to("/addons.json"), 2u);
  // It recorded its own time as the last check.
  EXPECT_EQ(read_config().auto_last_check, afternoon + 1799);
  // The forced success leaves the hold as it was, so unforced passes stay held until afternoon +
  // 1800.
  EXPECT_EQ(app_.auto_state.not_before.load(), afternoon + 1800);
}

// Comparing the whole settings checks that recording the check leaves every other field, here an
// installed version, as it was saved.
TEST_F(AutoCycleGates, SelfOnlyPassRecordsTheCheckInTheSettingsAsTheyAreThen) {
  AppConfig config = switched(false, false, true);
  config.installed_versions = {{"myaddon", "1.0"}};
  save(config);
  // The clock stays at the fixture's starting time, and with no last check the pass is due.
  auto_cycle(app_, clock_, false);
  AppConfig expected = config;
  // Only the last check may differ, and it must be the clock's time.
  expected.auto_last_check = clock_.now();
  EXPECT_EQ(read_config(), expected);
}

// auto_state() must hand back the application's own member, not a copy, so both see the same
// back-off and pending flag.
TEST_F(AutoCycleGates, AutoStateIsTheApplications) {
  EXPECT_EQ(&auto_state(app_), &app_.auto_state);
}

}  // namespace
}  // namespace corvane::testing
