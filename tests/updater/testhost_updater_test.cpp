// The test host's self-update operations over its HTTP bridge, as the page's banner uses them:
// the check, the download-and-install with its progress on /events, the host's end, and the
// install that a recording apt-get receives once the host has ended, the look into the package
// database, then the relaunch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "release_server.hpp"
#include "support/temp_dir.hpp"
#include "support/testhost_process.hpp"
#include "update_fixture.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// The events of the host's stream, read on a thread of their own.
class EventReader {
 public:
  explicit EventReader(int port)
      : thread_([this, port] {
          httplib::Client client("127.0.0.1", port);
          client.Get("/events", [this](const char* data, std::size_t length) {
            std::lock_guard lock(mutex_);
            buffer_.append(data, length);
            std::size_t end = 0;
            while ((end = buffer_.find("\n\n")) != std::string::npos) {
              take_block(buffer_.substr(0, end));
              buffer_.erase(0, end + 2);
            }
            changed_.notify_all();
            return !stopped_;
          });
        }) {}
  ~EventReader() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    thread_.join();
  }

  // Waits until an event named `name` has arrived, up to `limit`.
  bool wait_for(const std::string& name, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& event : events_)
        if (event.first == name) return true;
      return false;
    });
  }
  std::vector<json> payloads(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<json> found;
    for (const auto& [event, payload] : events_)
      if (event == name) found.push_back(json::parse(payload));
    return found;
  }

 private:
  void take_block(const std::string& block) {
    std::string name, data;
    std::size_t start = 0;
    while (start < block.size()) {
      const std::size_t end = block.find('\n', start);
      const std::string line = block.substr(start, end - start);
      if (line.starts_with("event: ")) name = line.substr(7);
      if (line.starts_with("data: ")) data += line.substr(6);
      start = end == std::string::npos ? block.size() : end + 1;
    }
    if (!name.empty()) events_.emplace_back(name, data);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffer_;
  std::vector<std::pair<std::string, std::string>> events_;
  bool stopped_ = false;
  std::thread thread_;
};

class TesthostUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)test_ca();
    become_subreaper();
    std::filesystem::create_directories(dir_ / "tmp");
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    stop_host();
    ::unsetenv("TMPDIR");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // A manifest offering `version`, with `package` at its URL signed by `signer`.
  void serve_release(const SigningKey& signer, const std::string& version,
                     const std::string& package) {
    server_.answer("/u.deb", {200, package, "application/octet-stream"});
    server_.manifest(
        json{{"version", version},
             {"notes", "Signed."},
             {"pub_date", "2024-05-01T12:00:00Z"},
             {"platforms",
              {{"linux-x86_64",
                {{"url", server_.url("/u.deb")}, {"signature", sign(signer, package)}}}}}}
            .dump());
  }
  void serve_release(const SigningKey& signer) { serve_release(signer, "1.0.8", deb_); }

  bool host_running() {
    if (host_ > 0 && ::waitpid(host_, nullptr, WNOHANG) == 0) return true;
    host_ = 0;  // ended and waited for, or never started
    return false;
  }

  std::vector<std::string> host_options() const {
    return {"--updater-url", server_.url("/updater.json"), "--updater-pubkey", key_.public_key,
            "--ca-file",     test_ca().ca_file.string()};
  }

  void start_host(const std::vector<std::string>& options) {
    auto host = start_testhost(CORVANE_TESTHOST, options);
    ASSERT_TRUE(host) << host.error();
    host_ = host->pid;
    port_ = host->port;
  }
  void start_host() { start_host(host_options()); }

  // Ends the host; what it started to run after its end has then run too.
  void stop_host() {
    if (host_ <= 0) return;
    ::kill(host_, SIGTERM);
    ::waitpid(host_, nullptr, 0);
    host_ = 0;
    wait_for_descendants();
  }

  // Waits up to 30 s for the host to end by itself: its exit status, or -1 when it did not exit
  // (a host still running is ended at the test's end).
  int host_status() {
    int status = 0;
    for (int tries = 0; tries < 600; ++tries) {
      if (::waitpid(host_, &status, WNOHANG) == host_) {
        host_ = 0;
        wait_for_descendants();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  httplib::Result bridge(const std::string& op) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(60));
    return client.Post("/bridge/" + op, "{}", "application/json");
  }

  // Sends "ready" events until the reader hears one, so that later events reach it.
  void connect(EventReader& reader) {
    httplib::Client client("127.0.0.1", port_);
    do {
      client.Post("/test/emit", R"({"event": "ready", "payload": null})", "application/json");
    } while (!reader.wait_for("ready", std::chrono::milliseconds(200)));
  }

  TempDir dir_;
  SigningKey key_ = make_signing_key(dir_ / "key");
  const std::string deb_ = debian_package(dir_.path());
  ReleaseServer server_;
  pid_t host_ = 0;
  int port_ = 0;
};

// As the program does: the host ends with 0, apt-get installs the served package, and the program
// (here the --relaunch stand-in) starts with the host's arguments.
TEST_F(TesthostUpdaterTest, ASignedUpdateIsDownloadedWithProgressInstalledAndTheProgramStarted) {
  const Recorders recorders = make_recorders(dir_ / "rec");
  PathPrefix path(recorders.bin);
  serve_release(key_);
  std::vector<std::string> options = host_options();
  options.insert(options.end(), {"--relaunch", recorders.program.string()});
  start_host(options);

  auto checked = bridge("updater:check");
  ASSERT_TRUE(checked);
  ASSERT_EQ(checked->status, 200) << checked->body;
  EXPECT_EQ(json::parse(checked->body), (json{{"version", "1.0.8"},
                                              {"currentVersion", "1.0.7"},
                                              {"date", "2024-05-01T12:00:00Z"},
                                              {"body", "Signed."}}));

  EventReader reader(port_);
  connect(reader);
  auto installed = bridge("updater:download-and-install");
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->status, 200) << installed->body;
  EXPECT_EQ(installed->body, "null");
  EXPECT_EQ(host_status(), 0);

  const auto progress = reader.payloads("update-progress");
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(),
            (json{{"event", "Started"}, {"data", {{"contentLength", deb_.size()}}}}));
  EXPECT_EQ(progress.back(), (json{{"event", "Finished"}}));
  std::size_t received = 0;
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["event"], "Progress");
    received += progress[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, deb_.size());

  const std::string package =
      (dir_ / "tmp").string() + "/corvane-update-[^/]+/corvane-updater\\.deb";
  std::string restart = "restart --port 0";
  for (const std::string& option : options) restart += " " + option;
  std::vector<::testing::Matcher<std::string>> expected;
  const std::string apt =
      "DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=120 " + package;
  if (::geteuid() != 0) expected.push_back(MatchesRegex("pkexec env " + apt));
  expected.push_back(MatchesRegex(apt));
  expected.push_back("dpkg-query -W -f ${Status} ${Version} corvane-updater");
  expected.push_back(restart);
  EXPECT_THAT(lines_of(read_text(recorders.log)), ::testing::ElementsAreArray(expected));
  EXPECT_EQ(read_text(recorders.installed), deb_);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
}

TEST_F(TesthostUpdaterTest, ABadlySignedUpdateIsRefusedWithItsText) {
  const Recorders recorders = make_recorders(dir_ / "rec");
  PathPrefix path(recorders.bin);
  serve_release(make_signing_key(dir_ / "other"));
  start_host();

  ASSERT_EQ(bridge("updater:check")->status, 200);
  auto installed = bridge("updater:download-and-install");
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->status, 422);
  EXPECT_EQ(installed->body,
            "The signature was created with a different key than the one provided");

  stop_host();
  EXPECT_FALSE(std::filesystem::exists(recorders.log));
}

// A manifest whose URL names another signed package than the release it offers: refused with
// one text for the banner, nothing starts, and the host goes on.
TEST_F(TesthostUpdaterTest, APackageOtherThanTheOfferedReleaseIsRefused) {
  const Recorders recorders = make_recorders(dir_ / "rec");
  PathPrefix path(recorders.bin);
  std::vector<std::string> options = host_options();
  options.insert(options.end(), {"--relaunch", recorders.program.string()});
  start_host(options);

  const std::pair<std::string, std::string> cases[] = {
      {"1.0.9", deb_},
      {"1.0.8", debian_package(dir_ / "old", "corvane-updater", "1.0.6")},
      {"1.0.8", debian_package(dir_ / "other", "other-program", "1.0.8")},
  };
  for (const auto& [offered, package] : cases) {
    SCOPED_TRACE(offered);
    serve_release(key_, offered, package);
    auto checked = bridge("updater:check");
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->status, 200) << checked->body;
    EXPECT_EQ(json::parse(checked->body)["version"], offered);
    auto installed = bridge("updater:download-and-install");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->status, 422);
    EXPECT_EQ(installed->body, "the downloaded package is not corvane-updater " + offered);
    EXPECT_TRUE(host_running());
  }

  // Whatever the host had left to start after its end would run now.
  stop_host();
  EXPECT_FALSE(std::filesystem::exists(recorders.log));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
}

TEST_F(TesthostUpdaterTest, NoUpdateIsNullAndTheCheckFailureIsItsText) {
  server_.manifest("", 204);
  start_host();
  auto none = bridge("updater:check");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 200);
  EXPECT_EQ(none->body, "null");

  server_.manifest("{}", 500);
  auto failed = bridge("updater:check");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 422);
  EXPECT_EQ(failed->body, "Could not fetch a valid release JSON from the remote");
}

TEST_F(TesthostUpdaterTest, RestartIsCounted) {
  start_host();
  auto restarted = bridge("process:restart");
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->status, 200);
  EXPECT_EQ(restarted->body, "null");
  httplib::Client client("127.0.0.1", port_);
  EXPECT_EQ(client.Get("/test/restarts")->body, R"({"count":1})");
}

}  // namespace
}  // namespace corvane::testing
