// The update check of 50 add-ons over a network with 50 ms between the user and the hosts: a
// relay on 127.0.0.1 in front of each local HTTPS server holds every byte back 25 ms each way
// (and a new connection's first bytes one round trip more, for the TCP handshake), since this
// kernel has no netem. Prints the check's time per add-on in round trips, now (a hold's requests
// on the connections it keeps) and as the client sent the same requests before (each on a new
// connection: TCP, TLS, then the request). Usage: latency_bench [rounds].
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "support/tcp_relay.hpp"

using namespace corvane;

namespace {

constexpr int addon_count = 50;
constexpr auto one_way = std::chrono::milliseconds(25);
constexpr double round_trip_seconds = 2 * one_way.count() / 1000.0;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  bench::CheckFixture fixture(addon_count);
  testing::TcpRelay files(fixture.files().port(), one_way);
  testing::TcpRelay github(fixture.github().port(), one_way);
  fixture.reach_servers_at(files.url(), github.url());

  std::vector<double> now_times;
  std::vector<double> before_times;
  std::size_t request_count = 0;
  int connections_now = 0;
  for (int round = 0; round < rounds; ++round) {
    const int accepted = files.accepted() + github.accepted();
    auto check = fixture.check();
    if (!check) return 1;
    now_times.push_back(check->seconds);
    connections_now = files.accepted() + github.accepted() - accepted;
    request_count = check->requested.size();
    auto before = bench::time_each_on_a_new_connection(check->requested);
    if (!before) return 1;
    before_times.push_back(*before);
  }

  const auto in_round_trips = [](double seconds) {
    return seconds / addon_count / round_trip_seconds;
  };
  const double now = bench::median(now_times);
  const double before = bench::median(before_times);
  fmt::print("check of {} add-ons ({} requests), {} ms round trip, median of {} rounds:\n",
             addon_count, request_count, 2 * one_way.count(), rounds);
  fmt::print(
      "  now, a hold's connections kept ({} opened): {:.2f} round trips per add-on, {:.2f} s\n",
      connections_now, in_round_trips(now), now);
  fmt::print(
      "  before, each request on a new connection:  {:.2f} round trips per add-on, {:.2f} s\n",
      in_round_trips(before), before);
  return 0;
}
