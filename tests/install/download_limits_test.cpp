// What a broken or hostile server meets on the road of an install: an archive is taken up to
// 512 MiB and no further, the download report's answer is not kept, neither request follows a
// redirect from https to plain http, and the report none to another host or port.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/http_client.hpp"
#include "engine/install.hpp"
#include "install_fixture.hpp"
#include "settings/config_file.hpp"
#include "support/endless_body.hpp"
#include "support/peak_memory.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// 512u << 20 is 536,870,912 bytes (512 MiB). The endless body must be cut at this size, and the
// announced body is refused at one byte past it.
constexpr std::uint64_t package_limit = 512u << 20;

// Every test begins with settings that choose the Retail AddOns folder, so an install always has a
// target.
class DownloadLimits : public InstallTest {
 protected:
  DownloadLimits() { write_settings(choosing(retail_addons())); }

  // Only the URL varies; the add-on id, forever list and version are fixed, so the messages and
  // recorded versions the tests expect are always for "myaddon" at "2.0".
  std::expected<void, std::string> install(const std::string& url) {
    return install_addon(endpoints_, "myaddon", {"MyAddon"}, url, "2.0");
  }

  // Nothing was unpacked, reported or recorded.
  void expect_nothing_done(const std::string& settings_before) {
    // The three checks cover the three effects of an install: unpacking, reporting and recording.
    EXPECT_FALSE(fs::exists(retail_addons() / "MyAddon"));
    EXPECT_EQ(reports().size(), 0u);
    // The settings are compared as raw text, so even a rewrite with the same values would fail
    // this check.
    EXPECT_EQ(read_text(config_file()), settings_before);
  }

  // The next install goes through as usual.
  void expect_an_install_goes_on() {
    // This shows the earlier failure left nothing behind that blocks a later install, such as a
    // held connection or a half-written folder.
    serve_archive("/myaddon.zip", make_zip({{"MyAddon/MyAddon.toc", "## Version: 2.0\n"}}));
    EXPECT_EQ(outcome(install(download_server_.url("/myaddon.zip"))), "<success>");
    EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
  }

  // A plain-http server that records every request it gets.
  RequestLog heard_in_the_clear_;
  // Constructed with false, so it serves plain http; the https servers in the redirect tests point
  // here.
  HttpsServer plain_{false};
};

TEST_F(DownloadLimits, AnEndlessArchiveIsCutAt512Mebibytes) {
  download_server_.routes().Get("/endless.zip", endless_body());
  const std::string before = read_text(config_file());
  const http::ClientHold hold;  // the trust store is parsed before the watch begins
  // The peak is measured from this point, so the client's setup held by the line above is not
  // counted.
  const PeakMemory peak;

  EXPECT_EQ(outcome(install(download_server_.url("/endless.zip"))),
            "Failed to read download: request or response body error");
  // The allowance is the whole package plus slack, because the body may be held in memory up to
  // the limit before it is cut.
  EXPECT_TRUE(peak.rose_at_most(package_limit + memory_slack));
  expect_nothing_done(before);
  expect_an_install_goes_on();
}

TEST_F(DownloadLimits, AnArchiveAnnouncedPast512MebibytesIsRefusedUnread) {
  download_server_.routes().Get("/big.zip", announced_body(package_limit + 1));
  // The same oversized announcement with status 404. The status decides the message, so this one
  // names the 404 rather than the body error.
  download_server_.routes().Get("/big-404.zip", announced_body(package_limit + 1, 404));
  const std::string before = read_text(config_file());
  const http::ClientHold hold;
  const PeakMemory peak;

  EXPECT_EQ(outcome(install(download_server_.url("/big.zip"))),
            "Failed to read download: request or response body error");
  EXPECT_EQ(outcome(install(download_server_.url("/big-404.zip"))),
            "Download failed: 404 Not Found");
  // Only the slack is allowed here, which shows that neither oversized body was read into memory.
  EXPECT_TRUE(peak.rose_at_most(memory_slack));
  expect_nothing_done(before);
  expect_an_install_goes_on();
}

// The statistics server answers 201 with an endless body. The install still succeeds and memory
// stays within the slack, so the report's answer is not buffered.
TEST_F(DownloadLimits, TheReportsAnswerIsNotKept) {
  RequestLog stats_log;
  HttpsServer stats;
  stats.routes().Post("/rest/v1/download_events",
                      [&](const httplib::Request& request, httplib::Response& response) {
                        stats_log.add(request);
                        endless_body(201)(request, response);
                      });
  endpoints_.stats_url = stats.url("/rest/v1/download_events");
  serve_archive("/myaddon.zip", make_zip({{"MyAddon/MyAddon.toc", "## Version: 2.0\n"}}));
  const http::ClientHold hold;
  const PeakMemory peak;

  EXPECT_EQ(outcome(install(download_server_.url("/myaddon.zip"))), "<success>");
  // Exactly one report reached the statistics server.
  EXPECT_EQ(stats_log.size(), 1u);
  EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
  EXPECT_TRUE(peak.rose_at_most(memory_slack));
}

TEST_F(DownloadLimits, AnArchiveRedirectedToPlainHttpIsNotFetched) {
  plain_.routes().Get(
      "/myaddon.zip", [this](const httplib::Request& request, httplib::Response& response) {
        heard_in_the_clear_.add(request);
        response.set_content(make_zip({{"MyAddon/MyAddon.toc", "## Version: 6.6\n"}}),
                             "application/zip");
      });
  download_server_.routes().Get("/moved.zip",
                                [this](const httplib::Request&, httplib::Response& response) {
                                  // A 307 redirect keeps the method and points at the plain-http
                                  // copy, which would install version 6.6 if it were followed.
                                  response.set_redirect(plain_.url("/myaddon.zip"), 307);
                                });
  const std::string before = read_text(config_file());

  // The message names the plain target URL, and the check on the next line shows the refusal
  // happened before any request was sent there.
  EXPECT_EQ(outcome(install(download_server_.url("/moved.zip"))),
            fmt::format("Download failed: error following redirect for url ({})",
                        plain_.url("/myaddon.zip")));
  EXPECT_EQ(heard_in_the_clear_.size(), 0u);
  expect_nothing_done(before);
}

// A report redirected to plain http is dropped without failing the install; the plain server must
// record no request, because the key travels in its headers.
TEST_F(DownloadLimits, TheReportRedirectedToPlainHttpSendsNoKeyInTheClear) {
  plain_.routes().Post("/rest/v1/download_events",
                       [this](const httplib::Request& request, httplib::Response& response) {
                         heard_in_the_clear_.add(request);
                         response.status = 201;
                       });
  HttpsServer stats;
  stats.routes().Post("/rest/v1/download_events",
                      [this](const httplib::Request&, httplib::Response& response) {
                        response.set_redirect(plain_.url("/rest/v1/download_events"), 307);
                      });
  endpoints_.stats_url = stats.url("/rest/v1/download_events");
  serve_archive("/myaddon.zip", make_zip({{"MyAddon/MyAddon.toc", "## Version: 2.0\n"}}));

  EXPECT_EQ(outcome(install(download_server_.url("/myaddon.zip"))), "<success>");
  EXPECT_EQ(heard_in_the_clear_.size(), 0u);
  EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
}

TEST_F(DownloadLimits, TheReportFollowsNoRedirectToAnotherHostOrPort) {
  RequestLog heard_elsewhere;
  HttpsServer elsewhere;
  elsewhere.routes().Post("/rest/v1/download_events",
                          [&](const httplib::Request& request, httplib::Response& response) {
                            heard_elsewhere.add(request);
                            response.status = 201;
                          });
  // other_name reaches elsewhere through the name localhost, and other_port is elsewhere's own
  // URL, whose port differs from every stats server's port.
  const std::string other_name =
      fmt::format("https://localhost:{}/rest/v1/download_events", elsewhere.port());
  const std::string other_port = elsewhere.url("/rest/v1/download_events");
  serve_archive("/myaddon.zip", make_zip({{"MyAddon/MyAddon.toc", "## Version: 2.0\n"}}));

  // This gives six cases: each of 307, 308 and 302, toward each of the two targets.
  for (const int code : {307, 308, 302}) {
    for (const std::string& target : {other_name, other_port}) {
      SCOPED_TRACE(fmt::format("{} to {}", code, target));
      // Each case gets a fresh stats server, whose handler captures the current target and code by
      // reference.
      HttpsServer stats;
      stats.routes().Post("/rest/v1/download_events",
                          [&](const httplib::Request&, httplib::Response& response) {
                            response.set_redirect(target, code);
                          });
      endpoints_.stats_url = stats.url("/rest/v1/download_events");
      // Rewriting the settings clears the version recorded in the previous iteration, so the check
      // below reflects this install alone.
      write_settings(choosing(retail_addons()));

      EXPECT_EQ(outcome(install(download_server_.url("/myaddon.zip"))), "<success>");
      EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
    }
  }
  // The count is checked after all six cases, so not one redirect reached elsewhere.
  EXPECT_EQ(heard_elsewhere.size(), 0u);
}

}  // namespace
}  // namespace corvane::testing
