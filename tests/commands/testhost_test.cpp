// Starts build/corvane-testhost and drives it over HTTP as a page test would.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "command_fixture.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "support/https_server.hpp"
#include "support/testhost_process.hpp"


namespace corvane::testing {
namespace {

// Each test gets its own host process, pointed at a local HTTPS catalogue trusted through the test
// CA file; TearDown stops the process unless a test already did.
class TestHost : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The handler blocks on released_ until the test sets release_, so a call that reads the
    // catalogue stays in flight.
    catalogue_.routes().Get("/addons.json",
                            [this](const httplib::Request&, httplib::Response& res) {
                              released_.wait();
                              res.set_content("[]", "application/json");
                            });
    auto host = start_testhost(CORVANE_TESTHOST, {"--catalogue-url", catalogue_.url("/addons.json"),
                                                  "--ca-file", test_ca().ca_file.string()});
    // If start-up fails, pid_ stays -1 and TearDown sends no signal.
    ASSERT_TRUE(host) << host.error();
    pid_ = host->pid;
    port_ = host->port;
  }

  void TearDown() override {
    // A test that reaps the host itself sets pid_ to -1, so no signal goes to a pid that is
    // already gone.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    CommandTest::TearDown();
  }

  // A fresh client per call; an empty body posts without a body or content type.
  httplib::Result post(const std::string& name, const std::string& body = "",
                       const std::string& type = "application/json") {
    httplib::Client client("127.0.0.1", port_);
    if (body.empty()) return client.Post("/invoke/" + name);
    return client.Post("/invoke/" + name, body, type.c_str());
  }

  // Sends `request` as it is and reads the reply until the host closes the connection.
  std::string raw_exchange(const std::string& request) const {
    // A bare socket sends the request bytes exactly as written, which is what the test without a
    // length header needs.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // If the connect or the full send fails, the reply stays empty and the caller's status check
    // reports it.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(socket, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      // Reads until recv gives 0 or an error; this only ends because the request asks the host to
      // close the connection.
      for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(socket);
    return reply;
  }

  // The catalogue answers only once the test releases it.
  std::promise<void> release_;
  // Initialised from release_, which is declared above and so already constructed.
  std::shared_future<void> released_ = release_.get_future().share();
  HttpsServer catalogue_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Commands answer 200 with their JSON result as the body.
TEST_F(TestHost, AnswersCommandsAsThePageSeesThem) {
  auto info = post("auto_info");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(
      info->body,
      R"({"data":false,"addons":false,"self_update":false,"last_check":null,"last_update":null})");

  auto set = post("set_auto", R"({"kind":"data","enabled":true})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  EXPECT_TRUE(read_config().auto_data) << "the host uses the test's own settings folder";
  // The login entry starts the program beside the host, not the host.
  const auto program = std::filesystem::path(CORVANE_TESTHOST).parent_path() / "corvane-updater";
  EXPECT_EQ(read_text(autostart_file()), XdgAutostart::entry_text(program));

  // Each row gives name, body, content type and the expected plain-text 422 body: names are
  // case-sensitive, "%20" arrives decoded as a trailing space, an octet-stream body counts as a
  // bytes payload, an empty body lacks `kind`, and a wrong kind fails in the command itself.
  const std::tuple<std::string, std::string, std::string, std::string> rejections[] = {
      {"Set_auto", "", "application/json", "Command Set_auto not found"},
      {"set_auto%20", "", "application/json", "Command set_auto  not found"},
      {"confirm_path", "/games", "application/octet-stream",
       "invalid args `path` for command `confirm_path`: command confirm_path expected a value for "
       "key path but the IPC call used a bytes payload"},
      {"set_auto", "", "application/json",
       "invalid args `kind` for command `set_auto`: command set_auto missing required key kind"},
      {"set_auto", R"({"kind":"Data","enabled":true})", "application/json", "Unknown setting"},
  };
  for (const auto& [name, body, type, text] : rejections) {
    auto answer = post(name, body, type);
    ASSERT_TRUE(answer) << name;
    EXPECT_EQ(answer->status, 422) << name;
    EXPECT_EQ(answer->body, text) << name;
  }
}

// Without Content-Length the call has no body: commands without arguments succeed, set_auto lacks
// `kind`, and unknown names still fail.
TEST_F(TestHost, ARequestWithoutALengthIsACallWithoutBody) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"auto_info", "200",
       R"({"data":false,"addons":false,"self_update":false,"last_check":null,"last_update":null})"},
      {"list_games", "200", "[]"},
      {"set_auto", "422",
       "invalid args `kind` for command `set_auto`: command set_auto missing required key kind"},
      {"Auto_info", "422", "Command Auto_info not found"},
  };
  for (const auto& [name, status, body] : cases) {
    const std::string reply = raw_exchange("POST /invoke/" + name +
                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                           "Connection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + status + " ")) << name << ": " << reply;
    // The body is whatever follows the blank line that ends the headers.
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + body)) << name << ": " << reply;
  }
}

// check_for_updates is held by the catalogue while list_games is answered, which shows the two
// calls run at the same time.
TEST_F(TestHost, RunsCallsConcurrentlyAndEndsOnSigterm) {
  std::optional<httplib::Result> check;
  // The optional is filled only once the blocked call returns.
  std::thread checker([&] { check.emplace(post("check_for_updates")); });
  // The check waits for the catalogue meanwhile.
  auto games = post("list_games");
  ASSERT_TRUE(games);
  EXPECT_EQ(games->status, 200);
  EXPECT_EQ(games->body, "[]");
  // Lets the catalogue answer "[]", so the check can finish; an empty catalogue gives "[]".
  release_.set_value();
  checker.join();
  ASSERT_TRUE(check && *check);
  EXPECT_EQ((*check)->status, 200);
  EXPECT_EQ((*check)->body, "[]");

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  // The host is reaped here, so TearDown must not signal this pid again.
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  // SIGTERM ends the host with exit status 0.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvane::testing
