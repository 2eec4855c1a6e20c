// Prints the start-with-login entry that this copy of a program would write: "ready" once it
// runs, then for each line on standard input the entry's text as one JSON string ("null" when
// there is none). Ends with 0 at the end of standard input.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/xdg_autostart.hpp"

int main() {
  std::puts("ready");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    const auto text = corvane::XdgAutostart().wanted_text();
    std::puts((text ? nlohmann::json(*text) : nlohmann::json()).dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}
