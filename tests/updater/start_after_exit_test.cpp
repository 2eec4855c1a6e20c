// Starting a program after this process has ended, as the restart and the install do.
#include "platform/linux/start_after_exit.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/package_layout.hpp"
#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

namespace corvane::testing {
namespace {

// Runs `body` in a child process, which then ends; waits for it and for all it left behind.
void in_child_then_wait(const std::function<void()>& body) {
  become_subreaper();
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  wait_for_descendants();
}

TEST(StartAfterExit, TheProgramStartsWithItsArgumentsOnlyAfterTheEnd) {
  TempDir dir;
  const Recorders recorders = make_recorders(dir.path());
  in_child_then_wait([&] {
    auto started = start_after_exit(
        AfterExit{.first = {},
                  .remove_file = {},
                  .on_success = {.program = recorders.program,
                                 .arguments = {"corvane-updater", "--background"}},
                  .on_failure = {.program = recorders.new_program, .arguments = {}}});
    // Written before this process ends, so before anything the waiter starts.
    write_text(recorders.log, started ? "ending\n" : started.error() + "\n");
  });
  EXPECT_EQ(read_text(recorders.log), "ending\nrestart --background\n");
}

// The command's outcome picks what starts; the file goes, with its folder, either way.
TEST(StartAfterExit, TheFirstCommandsOutcomePicksTheProgram) {
  struct Case {
    const char* command;
    const char* started;
  };
  for (const Case& c : {Case{"exit 0", "new --background"}, Case{"exit 1", "restart --background"},
                        Case{"kill -9 $$", "restart --background"}}) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    const Recorders recorders = make_recorders(dir.path());
    const auto file = dir / "update" / "corvane-updater.deb";
    write_text(file, "package");
    in_child_then_wait([&] {
      (void)start_after_exit(AfterExit{
          .first = {"sh", "-c", c.command},
          .remove_file = file,
          .on_success = {.program = recorders.new_program, .arguments = {"new", "--background"}},
          .on_failure = {.program = recorders.program, .arguments = {"old", "--background"}}});
    });
    EXPECT_EQ(read_text(recorders.log), std::string(c.started) + "\n");
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
  }
}

TEST(StartAfterExit, RelaunchStartsTheRunningExecutableAgain) {
  TempDir dir;
  const auto output = dir / "output";
  in_child_then_wait([&] {
    const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDOUT_FILENO);
    (void)relaunch_after_exit({running_executable().string(), "--gtest_list_tests",
                               "--gtest_filter=StartAfterExit.Relaunch*"});
  });
  EXPECT_THAT(read_text(output), ::testing::HasSubstr("RelaunchStartsTheRunningExecutableAgain"));
}

TEST(StartAfterExit, AMissingCommandStartsNothing) {
  auto started =
      start_after_exit(AfterExit{.first = {"/nonexistent/dpkg", "-i", "x"},
                                 .remove_file = {},
                                 .on_success = {.program = "/bin/true", .arguments = {}},
                                 .on_failure = {.program = "/bin/true", .arguments = {}}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "I/O error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane::testing
