#pragma once
// Hosts that stop answering, for handlers of a test server, in the shapes a broken host or
// network takes: no answer at all, a head and then nothing, a byte now and then, a body that keeps
// coming far too slowly; and a steady slow line that brings a whole body. The shapes run at the
// program's real speeds against the client's limits cut to a thirtieth (use_short_time_limits),
// the stall rule's bytes with them, so that it still asks for the same speed.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane::testing {

// The client's time limits for these tests, with the test CA.
inline constexpr std::chrono::milliseconds short_connect_limit{1000};
inline constexpr std::chrono::milliseconds short_stall_limit{2000};
inline constexpr std::uint64_t short_stall_bytes = 34;  // 1 KiB in 60 s, as a speed
inline constexpr std::chrono::milliseconds short_document_limit{4000};
inline constexpr std::chrono::milliseconds short_report_limit{1000};
// "one byte every 10 s" at a thirtieth of the time
inline constexpr std::chrono::milliseconds short_byte_interval{333};
// How much longer than its limit a request may take to fail.
inline constexpr std::chrono::seconds a_few_seconds{3};
void use_short_time_limits();

// Each handler goes on until the client hangs up or the stalls are released, at the latest when
// this object goes; declare it after the server whose handlers it gives, so that the server never
// waits for them when it stops.
class Stalls {
 public:
  Stalls();
  ~Stalls();
  Stalls(const Stalls&) = delete;
  Stalls& operator=(const Stalls&) = delete;

  void release();

  // Takes the request and never answers it.
  httplib::Server::Handler no_answer() const;
  // The head of a 200 answer that announces `content_length` bytes, then nothing.
  httplib::Server::Handler head_then_nothing(std::size_t content_length = 1000) const;
  // The head, then `piece` every `every`, without end.
  httplib::Server::Handler trickle(std::string piece, std::chrono::milliseconds every) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// `body` whole, in pieces paced to arrive at `bytes_per_second`, with its Content-Length.
httplib::Server::Handler steady_line(std::string body, std::size_t bytes_per_second);

}  // namespace corvane::testing
