#include "auto/auto_loop.hpp"

#include "auto/auto_cycle.hpp"
#include "base/free_heap.hpp"

namespace corvane {

void auto_loop(AppContext& app, Clock& clock) {
  AutoState& state = auto_state(app);
  std::chrono::seconds delay(90);  // only the first wait is this short
  while (true) {
    // Each wait starts when the previous pass has ended, so passes never overlap; a wake-up
    // signalled during a pass ends this wait at once.
    clock.wait(state.notify, delay);
    delay = std::chrono::seconds(300);
    const bool forced = state.check_now.exchange(false);
    auto_cycle(app, clock, forced);
    // What the pass parsed and downloaded is not kept for the next one, minutes or hours away.
    return_free_heap();
  }
}

}  // namespace corvane
