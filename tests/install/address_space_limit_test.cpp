// An install under a limit on address space, as `ulimit -v` or strict overcommit gives the
// program: room for an archive is taken only as far as it is known, so a small archive sent
// without a Content-Length installs, and a body there is no room for fails its request, not the
// process. The install runs in a child started under prlimit, in both builds of the HTTP client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "install_fixture.hpp"
#include "settings/config_file.hpp"
#include "support/endless_body.hpp"

extern char** environ;

namespace corvane::testing {
namespace {

// Below the package ceiling (512 MiB) that the download used to reserve at once.
constexpr const char* address_space_limit = "--as=400000000";

struct Build {
  const char* name;
  const char* probe;
  friend void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }
};

const Build builds[] = {{"in_process", INSTALL_PROBE}, {"network_worker", INSTALL_PROBE_WORKER}};

struct ProbeRun {
  int wait_status = -1;
  std::vector<std::string> outcomes;  // one line per install
};

// Serves `bytes` in chunks, with no Content-Length, as GitHub's archive host does.
httplib::Server::Handler unannounced(std::string bytes) {
  return [bytes = std::move(bytes)](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/zip", [bytes](std::size_t offset, httplib::DataSink& sink) {
          const std::size_t size = std::min<std::size_t>(64 * 1024, bytes.size() - offset);
          if (size > 0 && !sink.write(bytes.data() + offset, size)) return false;
          if (offset + size == bytes.size()) sink.done();
          return true;
        });
  };
}

class AddressSpaceLimit : public InstallTest, public ::testing::WithParamInterface<Build> {
 protected:
  AddressSpaceLimit() {
    write_settings(choosing(retail_addons()));
    std::mt19937 random(7);
    texture_.resize(1 << 20);
    for (char& c : texture_) c = static_cast<char>(random());
    download_server_.routes().Get(
        "/myaddon.zip", unannounced(make_zip({{"MyAddon/MyAddon.toc", "## Version: 2.0\n"},
                                              {"MyAddon/Media/Texture.blp", texture_}})));
  }

  // The probe's installs from `paths` of the download server, under the limit.
  ProbeRun install_limited(const std::vector<std::string>& paths) {
    std::vector<std::string> args = {
        "prlimit",           address_space_limit,        "--",
        GetParam().probe,    test_ca().ca_file.string(), endpoints_.stats_url,
        endpoints_.stats_key};
    for (const std::string& path : paths) args.push_back(download_server_.url(path));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    ProbeRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, "prlimit", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t got; failed == 0 && (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
      if (got > 0) printed.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    if (failed != 0) return run;
    ::waitpid(pid, &run.wait_status, 0);
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) run.outcomes.push_back(line);
    return run;
  }

  void expect_installed() {
    EXPECT_TRUE(read_text(retail_addons() / "MyAddon/Media/Texture.blp") == texture_)
        << "the texture arrives whole";
    EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
    EXPECT_EQ(reports().size(), 1u);
  }

  std::string texture_;
};

TEST_P(AddressSpaceLimit, AnArchiveOfUnknownLengthInstalls) {
  const ProbeRun run = install_limited({"/myaddon.zip"});

  ASSERT_TRUE(WIFEXITED(run.wait_status)) << "the install ended its process";
  EXPECT_EQ(WEXITSTATUS(run.wait_status), 0);
  EXPECT_EQ(run.outcomes, std::vector<std::string>{"<success>"});
  expect_installed();
}

TEST_P(AddressSpaceLimit, ABodyWithoutRoomFailsItsRequestAndTheNextInstalls) {
  // Announced within the ceiling but past the limit; and one that grows until no room is left.
  download_server_.routes().Get("/announced.zip", announced_body(500u << 20));
  download_server_.routes().Get("/endless.zip", endless_body());

  const ProbeRun run = install_limited({"/announced.zip", "/endless.zip", "/myaddon.zip"});

  ASSERT_TRUE(WIFEXITED(run.wait_status)) << "the install ended its process";
  EXPECT_EQ(WEXITSTATUS(run.wait_status), 0);
  const std::string broke_off = "Failed to read download: request or response body error";
  EXPECT_EQ(run.outcomes, (std::vector<std::string>{broke_off, broke_off, "<success>"}));
  expect_installed();
}

INSTANTIATE_TEST_SUITE_P(Builds, AddressSpaceLimit, ::testing::ValuesIn(builds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
