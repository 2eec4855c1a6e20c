#include "net/stall_meter.hpp"

namespace corvane::net {

StallMeter::StallMeter(std::uint64_t least, std::chrono::milliseconds window)
    : least_(least), window_(window), start_(Clock::now()) {}

void StallMeter::restart(Clock::time_point now) {
  start_ = now;
  latest_.clear();
  latest_bytes_ = 0;
}

void StallMeter::arrived(std::uint64_t bytes, Clock::time_point now) {
  if (bytes == 0) return;
  latest_.push_back({now, bytes});
  latest_bytes_ += bytes;
  // The oldest arrival goes once the later ones hold enough without it.
  while (!latest_.empty() && latest_bytes_ - latest_.front().bytes >= least_) {
    latest_bytes_ -= latest_.front().bytes;
    latest_.pop_front();
  }
}

StallMeter::Clock::time_point StallMeter::stalls_at() const {
  // Until `least` bytes have come, the window runs from the start; then from the oldest of the
  // latest arrivals that hold them.
  if (latest_.empty() || latest_bytes_ < least_) return start_ + window_;
  return latest_.front().at + window_;
}

}  // namespace corvane::net
