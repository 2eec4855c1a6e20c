#include <cstdio>

int main() {
  std::puts("Corvane Updater: the window is not built yet; run the tests with scripts/test.sh.");
  return 0;
}
