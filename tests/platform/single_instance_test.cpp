// Real copies of a program that claims the guard: the first listens, later ones hand over.
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "probe_process.hpp"
#include "support/ending_copy.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EndingCopy;
using testing::ProbeOptions;
using testing::ProbeProcess;
using testing::TempDir;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(runtime().c_str(), 0700), 0);
    fs::create_directories(root_ / "elsewhere" / "deeper");
  }

  fs::path runtime() const { return root_ / "run"; }
  fs::path socket_path() const { return runtime() / "com.corvane.updater-siw"; }

  ProbeOptions probe(std::vector<std::string> args, fs::path cwd = {},
                     std::vector<std::pair<std::string, std::string>> launcher = {}) const {
    args.insert(args.begin(), GUARD_PROBE);
    // A launcher's variables of this test's own environment never reach the copies.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      const bool given = std::any_of(launcher.begin(), launcher.end(),
                                     [&](const auto& variable) { return variable.first == name; });
      if (!given) launcher.emplace_back(name, "");
    }
    launcher.emplace_back("XDG_RUNTIME_DIR", runtime().string());
    return {std::move(args), cwd.empty() ? root_.path() : cwd, std::move(launcher)};
  }

  // Starts a copy that must become the running one.
  std::unique_ptr<ProbeProcess> start_first(std::vector<std::string> args = {}) const {
    auto first = std::make_unique<ProbeProcess>(probe(std::move(args)));
    EXPECT_EQ(first->read_line(), "first");
    return first;
  }

  static HandOver heard(ProbeProcess& first) {
    const auto line = first.read_line();
    if (!line) return {"<nothing heard>", {}, {}};
    const auto json = nlohmann::json::parse(*line);
    return {json.at("cwd").get<std::string>(),
            json.at("args").get<std::vector<std::string>>(),
            {.activation_token = json.at("activation_token").get<std::string>(),
             .startup_id = json.at("startup_id").get<std::string>(),
             .user_time = {}}};
  }

  TempDir root_;
};

TEST_F(SingleInstance, ALaterCopyHandsOverItsDirectoryAndArgumentsAndEnds) {
  auto first = start_first({"--background"});

  const fs::path from = root_ / "elsewhere" / "deeper";
  const auto second = testing::run_probe(probe({"one|two", "three"}, from));
  EXPECT_EQ(second.output, "handed_over\n");
  EXPECT_EQ(second.status, 0);
  HandOver handover = heard(*first);
  EXPECT_EQ(handover.working_directory, from.string());
  EXPECT_EQ(handover.args, (std::vector<std::string>{GUARD_PROBE, "one", "two", "three"}));

  // The same launch again, while the first copy still runs: heard again, in full.
  const auto third = testing::run_probe(probe({"one|two", "three"}, from));
  EXPECT_EQ(third.output, "handed_over\n");
  EXPECT_EQ(third.status, 0);
  handover = heard(*first);
  EXPECT_EQ(handover.working_directory, from.string());
  EXPECT_EQ(handover.args, (std::vector<std::string>{GUARD_PROBE, "one", "two", "three"}));

  EXPECT_EQ(first->finish(), 0);
}

// What the desktop's launcher gave the later copy goes with its launch; a copy started without
// (from a terminal) brings nothing.
TEST_F(SingleInstance, ALaterCopyHandsOverTheLaunchersTokens) {
  auto first = start_first();
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> launcher;
    WindowActivation heard;
  } cases[] = {
      {"Wayland",
       {{"XDG_ACTIVATION_TOKEN", "wayland-token-1"}},
       {.activation_token = "wayland-token-1", .startup_id = {}, .user_time = {}}},
      {"X11",
       {{"DESKTOP_STARTUP_ID", "launcher-1_TIME1234"}},
       {.activation_token = {}, .startup_id = "launcher-1_TIME1234", .user_time = {}}},
      {"both",
       {{"XDG_ACTIVATION_TOKEN", "t2"}, {"DESKTOP_STARTUP_ID", "s2_TIME5"}},
       {.activation_token = "t2", .startup_id = "s2_TIME5", .user_time = {}}},
      {"none", {}, {}},
  };
  for (const auto& [name, launcher, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::run_probe(probe({"a|b"}, {}, launcher)).output, "handed_over\n");
    const HandOver handover = heard(*first);
    EXPECT_EQ(handover.args, (std::vector<std::string>{GUARD_PROBE, "a", "b"}));
    EXPECT_EQ(handover.activation, expected);
  }
}

TEST_F(SingleInstance, AfterTheRunningCopyEndsTheNextOneIsFirst) {
  start_first()->finish();
  EXPECT_FALSE(fs::exists(socket_path()));
  auto again = start_first();
  EXPECT_EQ(testing::run_probe(probe({})).output, "handed_over\n");
  EXPECT_EQ(heard(*again).args, std::vector<std::string>{GUARD_PROBE});
}

TEST_F(SingleInstance, ACopyKilledLeavesAStaleSocketThatTheNextFirstCopyReplaces) {
  start_first()->kill_hard();
  ASSERT_TRUE(fs::exists(socket_path()));  // the lock went with the process, the file stayed
  auto again = start_first();
  EXPECT_EQ(testing::run_probe(probe({"x"})).output, "handed_over\n");
  EXPECT_EQ(heard(*again).args, (std::vector<std::string>{GUARD_PROBE, "x"}));
}

TEST_F(SingleInstance, ALockHeldByACopyThatDoesNotListenLeavesEachCopyOnItsOwn) {
  const fs::path lock = runtime() / "com.corvane.updater-sim";
  const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // Both started at once: each waits out the hand-over's limit before it runs on its own.
  ProbeProcess one(probe({}));
  ProbeProcess two(probe({}));
  EXPECT_EQ(one.read_line(), "first");
  EXPECT_EQ(two.read_line(), "first");
  EXPECT_EQ(one.finish(), 0);
  EXPECT_EQ(two.finish(), 0);
  ::close(held);
}

// A copy that is ending still has its socket listening: the kernel queues the launch, and the
// copy goes without answering. The later copy then takes the place once it is free, instead of
// ending as if it had been heard.
TEST_F(SingleInstance, ALaunchLeftUnansweredByAnEndingCopyTakesItsPlace) {
  const struct {
    const char* name;
    std::function<void(EndingCopy&)> ending;  // what the holder does before it lets go
  } cases[] = {
      {"the connection is queued and never accepted",
       [](EndingCopy& holder) {
         EXPECT_TRUE(holder.connection_queued(60s));
         std::this_thread::sleep_for(1s);
       }},
      {"each connection is closed unanswered",
       [](EndingCopy& holder) { EXPECT_GE(holder.hang_up_on_each(1s), 1); }},
  };
  for (const auto& [name, ending] : cases) {
    SCOPED_TRACE(name);
    EndingCopy holder(runtime());
    ProbeProcess later(probe({"later"}));
    ending(holder);
    holder.let_go();
    EXPECT_EQ(later.read_line(), "first");
    // It holds the guard now: the next launch is handed to it.
    EXPECT_EQ(testing::run_probe(probe({"next"})).output, "handed_over\n");
    EXPECT_EQ(heard(later).args, (std::vector<std::string>{GUARD_PROBE, "next"}));
    EXPECT_EQ(later.finish(), 0);
  }
}

// A holder that never answers is no hand-over either: once the limit has passed, the later copy
// runs on its own.
TEST_F(SingleInstance, AHolderThatNeverAnswersLeavesTheLaterCopyOnItsOwn) {
  EndingCopy holder(runtime());
  ProbeProcess later(probe({}));
  EXPECT_TRUE(holder.connection_queued(60s));
  EXPECT_EQ(later.read_line(), "first");
  EXPECT_EQ(later.finish(), 0);
}

// Without a runtime folder the guard's place in the shared folder has a name anyone can take
// first. Another user who does so must not switch the guard off: the copies meet in the user's
// cache home instead, also when a socket path there is too long for an address, and still once
// that user gives the name up again.
TEST_F(SingleInstance, ASharedFolderTakenByAnotherUserStillLeadsLaunchesToTheRunningCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const fs::path shared_tmp = root_ / "tmp";
  ASSERT_EQ(::mkdir(shared_tmp.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared_tmp.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(root_.path().c_str(), 0711), 0);
  const fs::path taken = shared_tmp / ("com.corvane.updater-" + std::to_string(::geteuid()));
  const auto as_other_user = [](const std::function<int()>& body) {
    return testing::run_without_privileges([&] { return ::geteuid() == 0 ? 9 : body(); });
  };

  const std::string long_name(100, 'c');
  const struct {
    const char* name;
    fs::path cache_home;
  } cases[] = {
      {"a short cache home", root_ / "cache"},
      {"a cache home too long for a socket address", root_ / long_name / long_name},
  };
  for (const auto& [name, cache_home] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(as_other_user([&] { return ::mkdir(taken.c_str(), 0700) == 0 ? 0 : 1; }), 0);
    const auto launch = [&](std::vector<std::string> args) {
      ProbeOptions options = probe(std::move(args));
      options.environment = {{"XDG_RUNTIME_DIR", ""},
                             {"XDG_CACHE_HOME", cache_home.string()},
                             {"GUARD_PROBE_SHARED_TMP", shared_tmp.string()}};
      return options;
    };
    ProbeProcess first(launch({"--background"}));
    ASSERT_EQ(first.read_line(), "first");
    const fs::path socket_file = cache_home / "com.corvane.updater" / "com.corvane.updater-siw";
    EXPECT_TRUE(fs::is_socket(socket_file));

    const auto second = testing::run_probe(launch({"again"}));
    EXPECT_EQ(second.output, "handed_over\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(heard(first).args, (std::vector<std::string>{GUARD_PROBE, "again"}));

    ASSERT_EQ(as_other_user([&] { return ::rmdir(taken.c_str()) == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(testing::run_probe(launch({"after"})).output, "handed_over\n");
    EXPECT_EQ(heard(first).args, (std::vector<std::string>{GUARD_PROBE, "after"}));
    EXPECT_EQ(first.finish(), 0);
    EXPECT_FALSE(fs::exists(socket_file));
  }
}

// Sends the header (`tag`, `stated` length) and `bytes`; what comes back: 1 for the answer, 0 for
// a close without one, 2 for silence, 3 when it cannot connect.
int send_message(const fs::path& socket_path, std::uint32_t tag, std::uint32_t stated,
                 std::string_view bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return 3;
  std::string message;
  for (std::uint32_t value : {tag, stated}) {
    for (int shift = 0; shift < 32; shift += 8) message += char((value >> shift) & 0xFF);
  }
  message += bytes;
  [[maybe_unused]] auto sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, 60'000) <= 0) return 2;
  char answer = 0;
  const int result = ::recv(fd, &answer, 1, 0) == 1 ? 1 : 0;
  ::close(fd);
  return result;
}

int send_handover(const fs::path& socket_path, std::uint32_t tag, std::string_view text) {
  return send_message(socket_path, tag, static_cast<std::uint32_t>(text.size()), text);
}

TEST_F(SingleInstance, AMessageOfAnotherKindIsAnsweredButNotActedOn) {
  auto first = start_first();
  EXPECT_EQ(send_handover(socket_path(), 0x607, handover_text("/x", {"/ignored"})), 1);
  EXPECT_EQ(send_handover(socket_path(), 0x606, handover_text("/y", {"/heard"})), 1);
  EXPECT_EQ(heard(*first).args, std::vector<std::string>{"/heard"});
}

TEST_F(SingleInstance, NoMoreThanTheStatedLengthIsRead) {
  auto first = start_first();
  // Only "/y|/p" is stated; the bytes after it are not part of the message.
  EXPECT_EQ(send_message(socket_path(), 0x606, 5, handover_text("/y", {"/p", "cut"})), 1);
  EXPECT_EQ(heard(*first).args, std::vector<std::string>{"/p"});
}

TEST_F(SingleInstance, AMessageCutShortIsNotActedOn) {
  auto first = start_first();
  EXPECT_EQ(send_message(socket_path(), 0x606, 100, "/y|/short"), 0);
  EXPECT_EQ(send_handover(socket_path(), 0x606, handover_text("/y", {"/after"})), 1);
  EXPECT_EQ(heard(*first).args, std::vector<std::string>{"/after"});
}

TEST_F(SingleInstance, AnOversizedMessageIsNotActedOn) {
  auto first = start_first();
  EXPECT_EQ(send_handover(socket_path(), 0x606, std::string(64 * 1024 + 1, 'a')), 0);
  EXPECT_EQ(send_handover(socket_path(), 0x606, handover_text("/y", {"/after"})), 1);
  EXPECT_EQ(heard(*first).args, std::vector<std::string>{"/after"});
}

TEST_F(SingleInstance, ASilentConnectionDoesNotHoldUpTheNextLaunch) {
  auto first = start_first();
  const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path().native().copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

  EXPECT_EQ(testing::run_probe(probe({"meanwhile"})).output, "handed_over\n");
  EXPECT_EQ(heard(*first).args, (std::vector<std::string>{GUARD_PROBE, "meanwhile"}));

  // The silent one is given up on after the time limit: closed without an answer.
  char answer = 0;
  EXPECT_EQ(::recv(silent, &answer, 1, 0), 0);
  ::close(silent);
}

TEST_F(SingleInstance, AConnectionFromAnotherUserIsNotHeard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto first = start_first();
  // Open the way to the socket for the other user only, after the first copy chose its folder.
  ASSERT_EQ(::chmod(root_.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(runtime().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(socket_path().c_str(), 0777), 0);

  const fs::path socket = socket_path();
  const int heard_by_other = testing::run_without_privileges([&] {
    if (::geteuid() == 0) return 9;
    return send_handover(socket, 0x606, handover_text("/intruder", {"/intruder"}));
  });
  EXPECT_EQ(heard_by_other, 0);  // closed without an answer

  ASSERT_EQ(::chmod(runtime().c_str(), 0700), 0);  // so that the next copy trusts the folder

  EXPECT_EQ(testing::run_probe(probe({"after"})).output, "handed_over\n");
  EXPECT_EQ(heard(*first).args, (std::vector<std::string>{GUARD_PROBE, "after"}));
}

}  // namespace
}  // namespace corvane
