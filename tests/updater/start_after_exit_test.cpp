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
  // As a subreaper, this process inherits whatever the child starts and leaves orphaned, so
  // wait_for_descendants can also wait for programs launched after the child's end.
  become_subreaper();
  // The child calls _exit rather than returning, which skips exit handlers and stdio flushing, so
  // it never runs the rest of the test binary.
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  // The log can be read only after this returns, because the recorders run after the child has
  // ended.
  wait_for_descendants();
}

// With no first command, the success program runs. Its log line is the recorder's own word
// followed by the arguments after the first, hence "restart --background".
TEST(StartAfterExit, TheProgramStartsWithItsArgumentsOnlyAfterTheEnd) {
  TempDir dir;
  const Recorders recorders = make_recorders(dir.path());
  // The child writes "ending", or the error text, to the log before it exits, so the expected log
  // puts it ahead of the recorder's line.
  in_child_then_wait([&] {
    auto started = start_after_exit(
        AfterExit{.first = {},
                  .confirm = {},
                  .confirm_output = {},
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
  // Exit 0 starts the success program. Exit 1, and a shell killed by signal 9, both count as
  // failure and start the other program.
  for (const Case& c : {Case{"exit 0", "new --background"}, Case{"exit 1", "restart --background"},
                        Case{"kill -9 $$", "restart --background"}}) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    const Recorders recorders = make_recorders(dir.path());
    // The file sits in its own "update" folder, and the check afterwards expects that folder to be
    // gone as well.
    const auto file = dir / "update" / "corvane-updater.deb";
    write_text(file, "package");
    in_child_then_wait([&] {
      (void)start_after_exit(AfterExit{
          .first = {"sh", "-c", c.command},
          .confirm = {},
          .confirm_output = {},
          .remove_file = file,
          .on_success = {.program = recorders.new_program, .arguments = {"new", "--background"}},
          .on_failure = {.program = recorders.program, .arguments = {"old", "--background"}}});
    });
    EXPECT_EQ(read_text(recorders.log), std::string(c.started) + "\n");
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
  }
}

// A command that succeeded counts only when the confirming one then prints exactly what it must
// and exits with 0; it runs only after a success.
TEST(StartAfterExit, TheConfirmingCommandDecidesWhetherTheFirstSucceeded) {
  struct Case {
    const char* first;
    const char* confirm;
    const char* started;
  };
  // Only an exact match with no trailing newline and exit status 0 confirms. A trailing newline,
  // truncated text, another version, empty output, the right text with exit 1, or 100000 bytes of
  // output all fall back to the failure program.
  const Case cases[] = {
      {"exit 0", "printf 'install ok installed 1.0.8'", "new"},
      {"exit 0", "printf 'install ok installed 1.0.8\\n'", "restart"},
      {"exit 0", "printf 'install ok installed 1.0.'", "restart"},
      {"exit 0", "printf 'install ok installed 1.0.7'", "restart"},
      {"exit 0", "printf ''", "restart"},
      {"exit 0", "printf 'install ok installed 1.0.8'; exit 1", "restart"},
      {"exit 0", "head -c 100000 /dev/zero", "restart"},
      {"exit 1", "printf 'install ok installed 1.0.8'", "restart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "; " + c.confirm);
    TempDir dir;
    const Recorders recorders = make_recorders(dir.path());
    // The confirming command first appends "confirm" to the log, which shows whether it ran.
    const std::string confirm =
        std::string("echo confirm >> ") + recorders.log.string() + "; " + c.confirm;
    in_child_then_wait([&] {
      (void)start_after_exit(
          AfterExit{.first = {"sh", "-c", c.first},
                    .confirm = {"sh", "-c", confirm},
                    .confirm_output = "install ok installed 1.0.8",
                    .remove_file = {},
                    .on_success = {.program = recorders.new_program, .arguments = {"new", "x"}},
                    .on_failure = {.program = recorders.program, .arguments = {"old", "x"}}});
    });
    // The confirming command runs only after the first command exits with 0, so only those cases
    // expect its line.
    const bool confirmed = std::string(c.first) == "exit 0";
    EXPECT_EQ(read_text(recorders.log),
              std::string(confirmed ? "confirm\n" : "") + c.started + " x\n");
  }
}

// The child points its stdout at the file, then relaunches this test binary with a gtest listing
// filter. The test expects that listing, naming this test, to reach the file.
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

// A first program or a confirming program that cannot be found makes start_after_exit return an
// I/O error at once. It is called directly, not in a child, because nothing is started.
TEST(StartAfterExit, AMissingCommandStartsNothing) {
  for (const auto& [first, confirm] :
       {std::pair<std::vector<std::string>, std::vector<std::string>>{
            {"/nonexistent/dpkg", "-i", "x"}, {}},
        {{"true"}, {"no-such-query-program", "-W"}}}) {
    SCOPED_TRACE(first[0]);
    auto started =
        start_after_exit(AfterExit{.first = first,
                                   .confirm = confirm,
                                   .confirm_output = {},
                                   .remove_file = {},
                                   .on_success = {.program = "/bin/true", .arguments = {}},
                                   .on_failure = {.program = "/bin/true", .arguments = {}}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "I/O error: No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace corvane::testing
