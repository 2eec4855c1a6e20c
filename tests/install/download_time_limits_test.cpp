// No install waits for ever: an archive whose host stalls fails the install within the limits,
// with the download's message and nothing unpacked, reported or written; a report that stalls
// holds the install no longer than its own limit; an archive on a steady slow line installs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/http_client.hpp"
#include "engine/install.hpp"
#include "install_fixture.hpp"
#include "settings/config_file.hpp"
#include "support/local_ports.hpp"
#include "support/stalling_answers.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each case describes one way an archive host can stall. stall prepares the host and returns the
// URL to install from. message is the expected error, formatted with that URL. limit is the time
// the install must finish within, plus a_few_seconds.
struct ArchiveStall {
  const char* name;
  // The URL of an archive whose host stalls in the case's shape.
  std::function<std::string(HttpsServer& host, Stalls& stalls)> stall;
  std::string message;  // {} is the URL
  std::chrono::milliseconds limit;
  friend void PrintTo(const ArchiveStall& c, std::ostream* os) { *os << c.name; }
};

const ArchiveStall archive_stalls[] = {
    {"silent_listener",
     [](HttpsServer&, Stalls&) {
       // Because it is static, the listener outlives the lambda, so its URL stays valid while the
       // install connects to it.
       static SilentListener silent;
       return silent.url("/myaddon.zip");
     },
     "Download failed: error sending request for url ({})", short_connect_limit},
    {"no_answer",
     [](HttpsServer& host, Stalls& stalls) {
       host.routes().Get("/myaddon.zip", stalls.no_answer());
       return host.url("/myaddon.zip");
     },
     "Download failed: error sending request for url ({})", short_stall_limit},
    {"head_then_nothing",
     [](HttpsServer& host, Stalls& stalls) {
       host.routes().Get("/myaddon.zip", stalls.head_then_nothing(200'000));
       return host.url("/myaddon.zip");
     },
     "Failed to read download: request or response body error", short_stall_limit},
    {"a_byte_now_and_then",
     [](HttpsServer& host, Stalls& stalls) {
       // Bytes keep arriving at short_byte_interval, yet the case still expects a body error
       // within short_stall_limit.
       host.routes().Get("/myaddon.zip", stalls.trickle("P", short_byte_interval));
       return host.url("/myaddon.zip");
     },
     "Failed to read download: request or response body error", short_stall_limit},
};

class DownloadTimeLimits : public InstallTest {
 protected:
  DownloadTimeLimits() {
    // This runs before anything else, so every install in these tests runs under the short limits
    // the cases measure against.
    use_short_time_limits();
    write_settings(choosing(retail_addons()));
  }

  std::expected<void, std::string> install(const std::string& url) {
    return install_addon(endpoints_, "myaddon", {}, url, "2.0");
  }

  HttpsServer stalling_host_;
  Stalls stalls_;  // after the server: released before it stops
};

class ArchiveStalls : public DownloadTimeLimits,
                      public ::testing::WithParamInterface<ArchiveStall> {};

TEST_P(ArchiveStalls, FailTheInstallWithinTheLimitAndDoNothing) {
  // The case installs its route on stalling_host_ and stalls_, or ignores them and uses its own
  // listener.
  const std::string url = GetParam().stall(stalling_host_, stalls_);
  const std::string before = read_text(config_file());

  // The clock covers the install call alone, not the setup of the stall.
  const auto start = Clock::now();
  const std::string result = outcome(install(url));
  EXPECT_LT(Clock::now() - start, GetParam().limit + a_few_seconds);

  // The message is a runtime string, so fmt::runtime is needed to format it with the URL.
  EXPECT_EQ(result, fmt::format(fmt::runtime(GetParam().message), url));
  EXPECT_FALSE(fs::exists(retail_addons() / "MyAddon"));
  EXPECT_EQ(reports().size(), 0u);
  EXPECT_EQ(read_text(config_file()), before);

  // After the stall, an archive served from download_server_ still installs, so the stalled
  // request held nothing that blocks the next one.
  serve_archive("/myaddon.zip", make_zip({{"MyAddon/MyAddon.toc", "## Version: 2.0\n"}}));
  EXPECT_EQ(outcome(install(download_server_.url("/myaddon.zip"))), "<success>");
}

INSTANTIATE_TEST_SUITE_P(Shapes, ArchiveStalls, ::testing::ValuesIn(archive_stalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTimeLimits, AReportThatStallsHoldsTheInstallNoLongerThanItsLimit) {
  // The report endpoint never answers, while the archive is served normally.
  stalling_host_.routes().Post("/rest/v1/download_events", stalls_.no_answer());
  endpoints_.stats_url = stalling_host_.url("/rest/v1/download_events");
  serve_archive("/myaddon.zip", make_zip({{"MyAddon/MyAddon.toc", "## Version: 2.0\n"}}));

  const auto start = Clock::now();
  EXPECT_EQ(outcome(install(download_server_.url("/myaddon.zip"))), "<success>");
  // The report may delay the install only up to its own limit, and it still ends in success.
  EXPECT_LT(Clock::now() - start, short_report_limit + a_few_seconds);
  EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
}

TEST_F(DownloadTimeLimits, AnArchiveOnASteadySlowLineInstalls) {
  // 320 KiB that do not compress, at 64 KiB/s: longer than a document may take.
  std::string media(320 * 1024, '\0');
  // A linear congruential generator whose top byte fills the media, so the zip cannot compress it
  // much.
  std::uint32_t state = 1;
  for (char& byte : media) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  const std::string archive =
      make_zip({{"MyAddon/MyAddon.toc", "## Version: 2.0\n"}, {"MyAddon/media.blp", media}});
  // More than 300 KiB at 64 KiB/s takes at least 300 × 1024 / 65536 ≈ 4.7 seconds, so the transfer
  // truly lasts longer than a single stall limit.
  ASSERT_GT(archive.size(), 300u * 1024);
  stalling_host_.routes().Get("/myaddon.zip", steady_line(archive, 64 * 1024));

  EXPECT_EQ(outcome(install(stalling_host_.url("/myaddon.zip"))), "<success>");
  // The whole media file arrives intact across the many slow chunks.
  EXPECT_TRUE(read_text(retail_addons() / "MyAddon/media.blp") == media);
  EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
  EXPECT_EQ(reports().size(), 1u);
}

}  // namespace
}  // namespace corvane::testing
