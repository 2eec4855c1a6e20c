// How long the update check takes per add-on against local HTTPS servers: one catalogue of 100
// add-ons, half answered by a fake GitHub API, half by version files, one game with .toc files.
// Absolute times vary several-fold between runs on a shared machine, so each round also measures
// the floor on the same servers: the check's requests, each sent alone on a fresh TLS connection
// with nothing else done, and the check's time is given as a multiple of it. Beside it, the same
// requests as the client sent them before a hold kept its connections: each on a new one.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "check_fixture.hpp"

using namespace corvane;

namespace {

constexpr int addon_count = 100;
constexpr int rounds = 10;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// One GET on a connection of its own: a fresh libcurl handle trusting only the test CA, which
// shares nothing with the one before (no connection, no TLS session).
bool fresh_get(const std::string& url) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, testing::test_ca().ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  long status = 0;
  const bool sent = curl_easy_perform(easy) == CURLE_OK &&
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  curl_easy_cleanup(easy);
  return sent && status == 200;
}

}  // namespace

int main() {
  bench::CheckFixture fixture(addon_count);

  // Each round: the check, the floor over the very requests the check made, and those requests
  // each on a new connection.
  std::vector<double> check_times;
  std::vector<double> floor_times;
  std::vector<double> before_times;
  std::size_t request_count = 0;
  for (int round = 0; round < rounds; ++round) {
    auto check = fixture.check();
    if (!check) return 1;
    check_times.push_back(check->seconds);
    request_count = check->requested.size();
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& url : check->requested) {
      if (!fresh_get(url)) {
        fmt::print(stderr, "floor request failed: {}\n", url);
        return 1;
      }
    }
    floor_times.push_back(bench::seconds_since(start));
    auto before = bench::time_each_on_a_new_connection(check->requested);
    if (!before) return 1;
    before_times.push_back(*before);
  }

  const auto mean = [](const std::vector<double>& times) {
    double total = 0;
    for (const double time : times) total += time;
    return total / times.size();
  };
  const auto best = [](const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
  };
  const double per_addon = 1000.0 / addon_count;
  fmt::print(
      "check_all_addons over {} add-ons, {} rounds: {:.2f} ms per add-on (mean), {:.2f} ms "
      "(best)\n",
      addon_count, rounds, mean(check_times) * per_addon, best(check_times) * per_addon);
  fmt::print(
      "floor, its {} requests each on a fresh TLS connection: {:.2f} ms per add-on (mean), {:.2f} "
      "ms (best)\n",
      request_count, mean(floor_times) * per_addon, best(floor_times) * per_addon);
  // A round's runs go back to back, so their ratios share the machine's load.
  const auto ratios_to_floor = [&](const std::vector<double>& times) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round)
      ratios.push_back(times[round] / floor_times[round]);
    std::sort(ratios.begin(), ratios.end());
    return ratios;
  };
  const std::vector<double> ratios = ratios_to_floor(check_times);
  fmt::print("check / floor: {:.2f}x (median of the rounds), {:.2f}x to {:.2f}x\n",
             ratios[ratios.size() / 2], ratios.front(), ratios.back());
  const std::vector<double> before = ratios_to_floor(before_times);
  fmt::print(
      "its requests each on a new connection, as before holds kept them / floor: {:.2f}x (median), "
      "{:.2f}x to {:.2f}x\n",
      before[before.size() / 2], before.front(), before.back());
  return 0;
}
