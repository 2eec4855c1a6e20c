#include "auto/auto_loop.hpp"

#include <thread>

namespace corvane {

void auto_loop(AppContext& app, Clock& clock) {
  std::chrono::seconds delay(90);
  while (true) {
    clock.wait(app.auto_state.notify, delay);
    delay = std::chrono::seconds(300);
  }
}

}  // namespace corvane
