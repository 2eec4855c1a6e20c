// What a broken or hostile release server meets: the manifest is taken up to 16 MiB and the
// package up to 512 MiB, and nothing past them is held, let alone checked or started.
#include <gtest/gtest.h>

#include "base/http_client.hpp"
#include "release_server.hpp"
#include "support/endless_body.hpp"
#include "support/peak_memory.hpp"

namespace corvane::testing {
namespace {

constexpr std::uint64_t manifest_limit = 16u << 20;
constexpr std::uint64_t package_limit = 512u << 20;

// One request of the self-update and what its server sends.
struct SizeCase {
  const char* name;
  bool package;      // the download; otherwise the manifest
  std::string path;  // on the host
  std::uint64_t may_hold;
  std::vector<std::string> progress;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

const SizeCase size_cases[] = {
    {"endless_manifest", false, "/endless", manifest_limit, {}},
    {"manifest_announced_past_16_mib", false, "/announced-manifest", 0, {}},
    {"endless_package", true, "/endless", package_limit, {"started"}},  // never finished
    {"package_announced_past_512_mib", true, "/announced-package", 0, {}},
};

class SelfUpdateSizeLimit : public ::testing::TestWithParam<SizeCase> {
 protected:
  SelfUpdateSizeLimit() {
    host_.routes().Get("/endless", endless_body());
    host_.routes().Get("/announced-manifest", announced_body(manifest_limit + 1));
    host_.routes().Get("/announced-package", announced_body(package_limit + 1));
  }

  // The failure text of the case's request; "<success>" when there is none.
  std::string outcome() {
    return self_update_request_outcome(setup_for(release_server_, launch_),
                                       host_.url(GetParam().path), GetParam().package, progress_);
  }

  ReleaseServer release_server_;  // trusts the test CA
  HttpsServer host_;
  std::shared_ptr<RecordingLaunch> launch_ = std::make_shared<RecordingLaunch>();
  std::vector<std::string> events_;
  DownloadProgress progress_{
      .started = [this](std::optional<std::uint64_t>) { events_.push_back("started"); },
      .chunk = nullptr,
      .finished = [this] { events_.push_back("finished"); },
  };
};

TEST_P(SelfUpdateSizeLimit, NothingPastTheCeilingIsHeldCheckedOrStarted) {
  const http::ClientHold hold;  // the trust store is parsed before the watch begins
  const PeakMemory peak;
  EXPECT_EQ(outcome(), "request or response body error");
  EXPECT_TRUE(peak.rose_at_most(GetParam().may_hold + memory_slack));
  EXPECT_EQ(events_, GetParam().progress);
  EXPECT_TRUE(launch_->started.empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, SelfUpdateSizeLimit, ::testing::ValuesIn(size_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
