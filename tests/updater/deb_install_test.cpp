// The Linux install with real processes: a child program starts the install and ends; apt-get
// (or pkexec) and the program's next start are recording stand-ins first on PATH, dpkg-deb is the
// real one. The copy that runs is this test, in the build tree, so its package's program lies
// elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/deb_installer_launch.hpp"
#include "platform/linux/package_layout.hpp"
#include "release_server.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "update_fixture.hpp"

namespace corvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

TEST(InstallCommand, AptInstallsTheFileWithoutQuestionsThroughPkexecUnlessRoot) {
  const std::filesystem::path package = "/tmp/corvane-update-a b/corvane-updater.deb";
  const std::vector<std::string> as_root = {
      "env", "DEBIAN_FRONTEND=noninteractive", "apt-get",       "install", "-y",
      "-o",  "DPkg::Lock::Timeout=120",        package.string()};
  EXPECT_EQ(install_command(package, true), as_root);
  std::vector<std::string> as_user = as_root;
  as_user.insert(as_user.begin(), "pkexec");
  EXPECT_EQ(install_command(package, false), as_user);
}

TEST(InstallCommand, TheDatabaseIsAskedForTheStatusAndVersionOfThisProgram) {
  EXPECT_EQ(installed_release_query(),
            (std::vector<std::string>{"dpkg-query", "-W", "-f", "${Status} ${Version}",
                                      "corvane-updater"}));
  EXPECT_EQ(installed_release_status("1.0.8"), "install ok installed 1.0.8");
}

// Returned by a child whose start came back instead of ending the program.
constexpr int start_returned = 3;

NextStart next_start(const Recorders& recorders) {
  return NextStart{.installed = recorders.new_program, .running = recorders.program};
}

class DebInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test CA is made once per process in the temporary folder: before it moves here.
    (void)test_ca();
    become_subreaper();
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    std::filesystem::create_directories(dir_ / "tmp");
    std::filesystem::permissions(dir_ / "tmp", std::filesystem::perms::all);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    // The install must set its own front end, whatever the program was given.
    ::setenv("DEBIAN_FRONTEND", "dialog", 1);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    ::unsetenv("DEBIAN_FRONTEND");
  }

  // What the program does after a verified download of `installer`: 0 when it ended as it
  // should; `start_returned` when the start failed, with its text in the file "error".
  int install_in_child(const Recorders& recorders, const VerifiedInstaller& installer,
                       bool drop_root = false) {
    const auto body = [&] {
      DebInstallerLaunch launch(next_start(recorders));
      auto started = launch.start(installer, program_args_);
      write_text(dir_ / "error", started ? std::string() : started.error());
      return start_returned;
    };
    if (drop_root) return run_without_privileges(body);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int install_in_child(const Recorders& recorders, bool drop_root = false) {
    return install_in_child(recorders, offered_, drop_root);
  }

  std::vector<std::string> log(const Recorders& recorders) {
    return lines_of(read_text(recorders.log));
  }

  // Folders of the install in the temporary folder (the test CA may lie there too).
  bool temporary_folders_left() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "tmp")) {
      if (entry.path().filename().string().starts_with("corvane-update-")) return true;
    }
    return false;
  }

  TempDir dir_;
  const std::string deb_ = debian_package(dir_.path());
  const VerifiedInstaller offered_{InstallerKind::deb, deb_, "1.0.8"};
  const std::vector<std::string> program_args_ = {"/usr/bin/corvane-updater", "--background",
                                                  "two words"};
  const std::string package_ =
      (dir_ / "tmp").string() + "/corvane-update-[^/]+/corvane-updater\\.deb";
  // What apt-get records, and what pkexec is asked to run.
  const std::string apt_ =
      "DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=120 " + package_;
  const std::string pkexec_ = "pkexec env " + apt_;
  const std::string query_ = "dpkg-query -W -f ${Status} ${Version} corvane-updater";

  // The log of an install that apt-get ran, as this test's user: pkexec's line unless root, apt's,
  // the look into the package database, then the program that started.
  std::vector<::testing::Matcher<std::string>> log_of_install(const std::string& apt,
                                                              const std::string& started) const {
    std::vector<::testing::Matcher<std::string>> lines;
    if (::geteuid() != 0) lines.push_back(MatchesRegex("pkexec env " + apt));
    lines.insert(lines.end(), {MatchesRegex(apt), query_, started});
    return lines;
  }
};

TEST_F(DebInstallTest, TheProgramEndsThenTheInstallRunsAndThePackagesProgramStarts) {
  // From the build tree, the program that the package installs is another file than this one.
  const NextStart next = program_next_start();
  EXPECT_EQ(next.installed, installed_program());
  EXPECT_EQ(next.running, running_executable());
  EXPECT_NE(next.installed, next.running);

  const Recorders recorders = make_recorders(dir_ / "rec");
  PathPrefix path(recorders.bin);
  EXPECT_EQ(install_in_child(recorders), 0);
  wait_for_descendants();

  EXPECT_THAT(log(recorders),
              ::testing::ElementsAreArray(log_of_install(apt_, "new --background two words")));
  EXPECT_EQ(read_text(recorders.installed), deb_);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
}

TEST_F(DebInstallTest, WithoutRootTheInstallGoesThroughPkexec) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test above ran without root already";
  const Recorders recorders = make_recorders(dir_ / "rec");
  PathPrefix path(recorders.bin);
  EXPECT_EQ(install_in_child(recorders, true), 0);
  wait_for_descendants();

  EXPECT_THAT(log(recorders), ElementsAre(MatchesRegex(pkexec_), MatchesRegex(apt_), query_,
                                          "new --background two words"));
  EXPECT_EQ(read_text(recorders.installed), deb_);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
}

// apt-get would take a relative path for a package name.
TEST_F(DebInstallTest, ARelativeTemporaryFolderReachesAptAsAnAbsolutePath) {
  const Recorders recorders = make_recorders(dir_ / "rec");
  PathPrefix path(recorders.bin);
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  ::setenv("TMPDIR", "tmp", 1);
  const int status = install_in_child(recorders);
  std::filesystem::current_path(saved);
  EXPECT_EQ(status, 0);
  wait_for_descendants();

  const auto lines = log(recorders);
  EXPECT_THAT(lines, ::testing::Contains(MatchesRegex(apt_)));
  EXPECT_THAT(lines, ::testing::Contains("new --background two words"));
  EXPECT_EQ(read_text(recorders.installed), deb_);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
}

// A dismissed password prompt or a refusing apt-get (a dependency it cannot get, the lock held
// too long) leaves the old program whole: it starts again, once, and the package is gone either
// way.
TEST_F(DebInstallTest, AFailedOrCancelledInstallStartsTheProgramThatRanAgain) {
  struct Case {
    const char* name;
    int apt_status;
    int pkexec_status;
    bool through_pkexec;  // as a user; as root only when the case needs pkexec
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c :
       {Case{"pkexec dismissed", 0, 126, true}, Case{"apt-get refuses", 100, 0, !root}}) {
    SCOPED_TRACE(c.name);
    const Recorders recorders = make_recorders(dir_ / c.name, c.apt_status, c.pkexec_status);
    PathPrefix path(recorders.bin);
    EXPECT_EQ(install_in_child(recorders, root && c.through_pkexec), 0);
    wait_for_descendants();

    std::vector<::testing::Matcher<std::string>> expected;
    if (c.through_pkexec) expected.push_back(MatchesRegex(pkexec_));
    if (c.pkexec_status == 0) expected.push_back(MatchesRegex(apt_));
    expected.push_back("restart --background two words");
    EXPECT_THAT(log(recorders), ::testing::ElementsAreArray(expected));
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
  }
}

// apt-get can end with 0 and have installed nothing (it reads a path with ":" as a package with
// an architecture): only the package database tells. Unless it holds the offered release,
// installed, the program that ran starts again, and the same update is offered to it.
TEST_F(DebInstallTest, AnInstallCountsOnlyWhenTheDatabaseHoldsTheOfferedRelease) {
  struct Case {
    const char* name;
    const char* database;  // what it held before; nullptr: no such package
  };
  for (const Case& c : {Case{"never installed", nullptr},
                        Case{"an older release stays", "install ok installed 1.0.7"},
                        Case{"left unconfigured", "install ok half-configured 1.0.8"},
                        Case{"removed, its files kept", "deinstall ok config-files 1.0.8"},
                        Case{"a longer version", "install ok installed 1.0.8.1"}}) {
    SCOPED_TRACE(c.name);
    const Recorders recorders = make_recorders(dir_ / c.name, /*apt_status=*/0, /*pkexec_status=*/0,
                                               /*apt_installs=*/false);
    if (c.database != nullptr) write_text(recorders.database, c.database);
    PathPrefix path(recorders.bin);
    EXPECT_EQ(install_in_child(recorders), 0);
    wait_for_descendants();

    EXPECT_THAT(log(recorders), ::testing::ElementsAreArray(
                                    log_of_install(apt_, "restart --background two words")));
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
  }
}

// An empty TMPDIR counts as unset, and one whose path would hold a ":" gives way to /tmp.
TEST_F(DebInstallTest, ThePackagePathHoldsNoColon) {
  struct Case {
    const char* name;
    std::filesystem::path working_folder;
    std::string tmpdir;
  };
  const auto colon = dir_ / "a:b";
  std::filesystem::create_directories(colon / "tmp");
  std::filesystem::permissions(colon / "tmp", std::filesystem::perms::all);
  const Case cases[] = {
      {"empty", dir_.path(), ""},
      {"with a colon", dir_.path(), colon.string() + "/tmp"},
      {"relative in a folder with a colon", colon, "tmp"},
  };
  const std::string in_tmp = "/tmp/corvane-update-[^/:]+/corvane-updater\\.deb";
  const std::string apt =
      "DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=120 " + in_tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Recorders recorders = make_recorders(dir_ / c.name);
    PathPrefix path(recorders.bin);
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(c.working_folder);
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
    const int status = install_in_child(recorders);
    std::filesystem::current_path(saved);
    EXPECT_EQ(status, 0);
    wait_for_descendants();

    const auto lines = log(recorders);
    EXPECT_THAT(lines,
                ::testing::ElementsAreArray(log_of_install(apt, "new --background two words")));
    EXPECT_EQ(read_text(recorders.installed), deb_);
    EXPECT_TRUE(std::filesystem::is_empty(colon / "tmp"));
    // The package and its folder in /tmp are gone too.
    for (const std::string& line : lines) {
      if (!line.starts_with("DEBIAN_FRONTEND=")) continue;
      const std::filesystem::path package = line.substr(line.rfind(' ') + 1);
      EXPECT_FALSE(std::filesystem::exists(package.parent_path())) << package;
    }
  }
}

// The signature covers only the bytes: a package other than the offered release of this program
// is refused before anything starts, and the program goes on.
TEST_F(DebInstallTest, OnlyTheOfferedReleaseOfThisProgramIsInstalled) {
  struct Case {
    const char* name;
    std::string package;
    const char* offered;
  };
  const Case cases[] = {
      {"an older package than offered", deb_, "1.0.9"},
      {"an older release", debian_package(dir_ / "old", "corvane-updater", "1.0.6"), "1.0.8"},
      {"another program", debian_package(dir_ / "other", "other-program", "1.0.8"), "1.0.8"},
      {"unreadable", deb_.substr(0, 100), "1.0.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Recorders recorders = make_recorders(dir_ / c.name);
    PathPrefix path(recorders.bin);
    EXPECT_EQ(install_in_child(recorders, {InstallerKind::deb, c.package, c.offered}),
              start_returned);
    wait_for_descendants();
    EXPECT_EQ(read_text(dir_ / "error"),
              std::string("the downloaded package is not corvane-updater ") + c.offered);
    EXPECT_FALSE(std::filesystem::exists(recorders.log));
    EXPECT_FALSE(temporary_folders_left());
  }
}

TEST_F(DebInstallTest, NoTemporaryFolderFailsWithoutEndingTheProgram) {
  const Recorders recorders = make_recorders(dir_ / "rec");
  PathPrefix path(recorders.bin);
  ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  int ended = -1;
  DebInstallerLaunch launch(next_start(recorders), [&ended](int status) { ended = status; });
  auto started = launch.start(offered_, program_args_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "failed to create temporary directory");
  EXPECT_EQ(ended, -1);
  EXPECT_FALSE(std::filesystem::exists(recorders.log));
}

// A program missing from PATH, dpkg-deb that reads the package's fields, the first of the
// install command or dpkg-query that looks at its outcome, fails the start: nothing is left
// behind and the program goes on.
TEST_F(DebInstallTest, AMissingToolFailsWithoutEndingTheProgram) {
  const Recorders recorders = make_recorders(dir_ / "rec");
  const auto readers = dir_ / "readers";    // dpkg-deb and what it runs itself, nothing else
  const auto no_query = dir_ / "no-query";  // the same with the install's tools
  for (const auto& folder : {readers, no_query}) {
    std::filesystem::create_directories(folder);
    for (const char* tool : {"dpkg-deb", "tar", "rm"})
      std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / tool, folder / tool);
  }
  for (const char* tool : {"apt-get", "pkexec", "env"})
    std::filesystem::create_symlink(
        tool == std::string("env") ? "/usr/bin/env" : recorders.bin / tool, no_query / tool);
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved != nullptr ? saved : "";
  for (const auto& folder : {dir_ / "empty", readers, no_query}) {
    SCOPED_TRACE(folder.string());
    ::setenv("PATH", folder.c_str(), 1);
    int ended = -1;
    DebInstallerLaunch launch(next_start(recorders), [&ended](int status) { ended = status; });
    auto started = launch.start(offered_, program_args_);
    ::setenv("PATH", saved_path.c_str(), 1);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "I/O error: No such file or directory (os error 2)");
    EXPECT_EQ(ended, -1);
    EXPECT_FALSE(temporary_folders_left());
  }
}

TEST_F(DebInstallTest, ABadSignatureStartsNothingAndWritesNothing) {
  const Recorders recorders = make_recorders(dir_ / "rec");
  PathPrefix path(recorders.bin);
  const SigningKey key = make_signing_key(dir_ / "key");
  const SigningKey other = make_signing_key(dir_ / "other");
  ReleaseServer server;
  server.answer("/u.deb", {200, deb_, "application/octet-stream"});
  int ended = -1;
  UpdaterSetup setup =
      setup_for(server, std::make_shared<DebInstallerLaunch>(
                            next_start(recorders), [&ended](int status) { ended = status; }));
  setup.settings.pubkey = key.public_key;
  auto updater = make_self_updater(setup);
  ASSERT_TRUE(updater);
  UpdateOffer offer{.version = "1.0.8",
                    .current_version = "1.0.7",
                    .date = std::nullopt,
                    .notes = std::nullopt,
                    .download_url = server.url("/u.deb"),
                    .signature = sign(other, deb_),
                    .manifest = nullptr};
  auto installed = (*updater)->download_and_install(offer, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "The signature was created with a different key than the one provided");
  EXPECT_EQ(ended, -1);
  EXPECT_FALSE(temporary_folders_left());
  EXPECT_FALSE(std::filesystem::exists(recorders.log));
}

}  // namespace
}  // namespace corvane::testing
