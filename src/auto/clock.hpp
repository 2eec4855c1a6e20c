#pragma once
// Time and waiting for the background task, behind one interface so that tests drive passes with
// a clock they control.
#include <chrono>
#include <cstdint>

#include "commands/auto_state.hpp"

namespace corvane {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since the Unix epoch; 0 before 1970.
  virtual std::uint64_t now_secs() = 0;
  // Waits for `delay` or a wake-up of `signal`, whichever comes first; true for the wake-up.
  virtual bool wait(WakeSignal& signal, std::chrono::seconds delay) = 0;
};

// The system's clock.
Clock& system_clock();

}  // namespace corvane
