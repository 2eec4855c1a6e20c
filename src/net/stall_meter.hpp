#pragma once
// The stall rule of a transfer (see http::ClientSettings): it has stalled once fewer than
// `least` bytes have arrived in the last `window`. The meter keeps only the latest arrivals that
// together hold `least` bytes, so it costs the same for a trickle and for a fast line.
#include <chrono>
#include <cstdint>
#include <deque>

namespace corvane::net {

class StallMeter {
 public:
  using Clock = std::chrono::steady_clock;

  StallMeter(std::uint64_t least, std::chrono::milliseconds window);

  // Counting starts again from nothing, at `now` (a connection has just been made).
  void restart(Clock::time_point now);
  void arrived(std::uint64_t bytes, Clock::time_point now);
  // The moment at which the transfer has stalled unless more arrives before it.
  Clock::time_point stalls_at() const;

 private:
  struct Arrival {
    Clock::time_point at;
    std::uint64_t bytes;
  };

  std::uint64_t least_;
  std::chrono::milliseconds window_;
  Clock::time_point start_;
  std::deque<Arrival> latest_;
  std::uint64_t latest_bytes_ = 0;
};

}  // namespace corvane::net
