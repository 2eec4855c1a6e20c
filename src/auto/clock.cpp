/*
 * The real clock, a single shared instance behind the Clock interface.
 */
#include "auto/clock.hpp"

namespace corvane {
namespace {

class SystemClock : public Clock {
 public:
  std::uint64_t now_secs() override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    // A system time before the epoch reads as 0 instead of wrapping in the unsigned result.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
  }
  bool wait(WakeSignal& signal, std::chrono::seconds delay) override {
    return signal.wait_for(delay);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace corvane
