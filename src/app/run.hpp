#pragma once
// The program's start-up: assembles the application in a fixed order and hands the main thread
// to its event loop.
#include <string>
#include <vector>

namespace corvane {

// `args` are the command-line arguments, the program's own path first. Never returns.
[[noreturn]] void run(std::vector<std::string> args);

}  // namespace corvane
