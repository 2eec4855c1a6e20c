// corvane-updater: the program a person starts.
#include "app/run.hpp"

int main(int argc, char** argv) {
  corvane::run(std::vector<std::string>(argv, argv + argc));
}
