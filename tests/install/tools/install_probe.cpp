// install-probe CA_FILE STATS_URL STATS_KEY URL...: installs the add-on "myaddon" at version 2.0
// from each URL in turn into the AddOns folder that the settings (under $XDG_CONFIG_HOME) name,
// and prints each outcome on a line of its own: "<success>" or the failure text. Built twice:
// with the HTTP client in this process, and (install-probe-worker) through the network worker, so
// that tests can run the install as the program does under limits of its own.
#include <cstdio>
#include <string>

#include "base/http_client.hpp"
#include "engine/install.hpp"
#ifdef CORVANE_NET_WORKER
#include "net/network_worker.hpp"
#endif

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: install-probe CA_FILE STATS_URL STATS_KEY URL...\n", stderr);
    return 2;
  }
#ifdef CORVANE_NET_WORKER
  corvane::net::use_network_worker(CORVANE_NET_WORKER);
#endif
  corvane::http::ClientSettings settings;
  settings.extra_ca_file = argv[1];
  corvane::http::set_client_settings(settings);
  corvane::Endpoints endpoints;
  endpoints.stats_url = argv[2];
  endpoints.stats_key = argv[3];
  for (int i = 4; i < argc; ++i) {
    const auto installed = corvane::install_addon(endpoints, "myaddon", {}, argv[i], "2.0");
    std::printf("%s\n", installed ? "<success>" : installed.error().c_str());
    std::fflush(stdout);
  }
  return 0;
}
