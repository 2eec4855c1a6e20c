#pragma once
// Starting the program again once this process has ended: a detached child waits for the end
// (the closing of a pipe whose writing end only this process holds), optionally runs a command
// first (the package install, then a look at what it installed), and then becomes the program. The
// new copy thus never meets the old one, whose single-instance guard would otherwise take it for a
// second launch.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// A program to become and its arguments, argv[0] first (empty: the program's path alone).
struct ProgramStart {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

struct AfterExit {
  // Run first and waited for; its name is looked up on PATH now. Empty: none.
  std::vector<std::string> first;
  // Run once `first` has exited with 0, and waited for: `first` then counts as succeeded only when
  // this exits with 0 too, having written exactly `confirm_output` to its standard output (a
  // command can report success and have done nothing). Its name is looked up on PATH now.
  // Empty: none.
  std::vector<std::string> confirm;
  std::string confirm_output;
  // Removed once `first` has ended, whatever its status (a file, then its folder); empty:
  // nothing.
  std::filesystem::path remove_file;
  // Started once `first` has succeeded, or at once when there is none.
  ProgramStart on_success;
  // Started once `first` has failed: any other status, or it could not be run. No program:
  // nothing starts.
  ProgramStart on_failure;
};

// Fails, starting nothing, when a command's program is not found or no child can be made.
std::expected<void, std::string> start_after_exit(const AfterExit& plan);

// The page's restart: the running executable with `arguments` (its path first; empty: none but
// the path) after this process has ended. The caller then ends the process.
std::expected<void, std::string> relaunch_after_exit(const std::vector<std::string>& arguments);

}  // namespace corvane
