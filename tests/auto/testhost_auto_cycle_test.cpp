// POST /test/auto-cycle on the command test host: one pass with the host's endpoints, the
// settings of its XDG_CONFIG_HOME and this system's process list; "auto-updated" reaches the
// host's event stream.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "auto_fixture.hpp"
#include "settings/config_file.hpp"
#include "support/https_server.hpp"
#include "support/testhost_process.hpp"


namespace corvane::testing {
namespace {

class TestHostAutoCycle : public AutoTest {
 protected:
  TestHostAutoCycle() {
    add_addon("cvdata", "Corvane Data", "2.0");
    save(switched(true, false, false));
    start_host();
  }

  ~TestHostAutoCycle() override {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    if (listener_.joinable()) listener_.join();
  }

  // The host inherits the test's XDG_CONFIG_HOME and WINEPREFIX.
  void start_host() {
    const Endpoints services = endpoints();
    auto host =
        start_testhost(CORVANE_TESTHOST, {"--catalogue-url", services.catalogue_url, "--github-api",
                                          services.github_api, "--stats-url", services.stats_url,
                                          "--ca-file", test_ca().ca_file.string()});
    ASSERT_TRUE(host) << host.error();
    pid_ = host->pid;
    port_ = host->port;
  }

  // Listens on GET /events until the host stops, keeping what arrives; returns once the stream
  // delivers events (a probe sent through /test/emit has come back).
  void listen_to_events() {
    listener_ = std::thread([this] {
      httplib::Client client("127.0.0.1", port_);
      client.set_read_timeout(60, 0);
      client.Get("/events", [this](const char* data, std::size_t length) {
        std::lock_guard lock(mutex_);
        received_.append(data, length);
        arrived_.notify_all();
        return true;
      });
    });
    httplib::Client client("127.0.0.1", port_);
    std::unique_lock lock(mutex_);
    while (received_.find("event: probe\n") == std::string::npos) {
      lock.unlock();
      client.Post("/test/emit", R"({"event":"probe","payload":null})", "application/json");
      lock.lock();
      arrived_.wait_for(lock, std::chrono::milliseconds(100));
    }
  }

  // The stream's text once it holds `block`.
  std::string events_once(const std::string& block) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return received_.find(block) != std::string::npos; });
    return received_;
  }

  httplib::Result cycle(const std::string& body) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    return client.Post("/test/auto-cycle", body, "application/json");
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::thread listener_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
};

TEST_F(TestHostAutoCycle, RunsOnePassAndSendsItsEventToTheStream) {
  listen_to_events();
  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  auto answer = cycle(R"({"forced":false})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "null");
  const auto after = static_cast<std::int64_t>(std::time(nullptr));

  // The pass has ended when the answer comes: installed, recorded, and told.
  EXPECT_EQ(read_text(retail_addons() / "cvdata/cvdata.lua"), lua_of("cvdata", "2.0"));
  const AppConfig saved = read_config();
  ASSERT_TRUE(saved.auto_last_check);
  EXPECT_GE(*saved.auto_last_check, before);
  EXPECT_LE(*saved.auto_last_check, after);
  ASSERT_TRUE(saved.auto_last_update);
  EXPECT_EQ(saved.auto_last_update->items, std::vector<std::string>{"Corvane Data 2.0"});
  const std::string block = "event: auto-updated\ndata: [\"Corvane Data 2.0\"]\n\n";
  EXPECT_NE(events_once(block).find(block), std::string::npos);

  // Not due any more and nothing new: a pass that is not forced does nothing; a forced one
  // checks again and installs nothing.
  ASSERT_TRUE(cycle(R"({"forced":false})"));
  EXPECT_EQ(requests_to("/addons.json"), 1u);
  ASSERT_TRUE(cycle(R"({"forced":true})"));
  EXPECT_EQ(requests_to("/addons.json"), 2u);
  EXPECT_EQ(requests_to("/archives/"), 1u);
}

TEST_F(TestHostAutoCycle, RefusesABodyWithoutTheFlag) {
  for (const std::string body : {"", "{}", R"({"forced":"yes"})", "[true]"}) {
    auto answer = cycle(body);
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ(answer->status, 400) << body;
  }
  EXPECT_EQ(requests_to("/addons.json"), 0u);
}

}  // namespace
}  // namespace corvane::testing
