/*
 * Tests guard_folder's choice of a private folder, and cache_home. Each parameterized case first
 * builds a sticky, world-writable "tmp" under a temporary root. It may then add a runtime folder
 * "run", the per-user folder in tmp or a cache folder, and checks which folder comes back, or that
 * an error does, and that the chosen folder has mode 0700. Going by the cases, a private runtime
 * folder wins; otherwise an existing private cache folder, then the per-user folder in tmp (made
 * if missing), then a new cache folder. A folder open to group or others, a symlink, a file or
 * another user's folder is passed over. Cases that give a folder to another user need root and are
 * skipped otherwise.
 */
#include "platform/linux/guard_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Used as owner and group in chown to make a folder belong to another user; only root can do that.
constexpr uid_t nobody = 65534;

void make_folder(const fs::path& folder, mode_t mode) {
  // mkdir's mode is cut by the umask, so the chmod after it sets the exact bits, such as 01777 or
  // 0755.
  ASSERT_EQ(::mkdir(folder.c_str(), mode), 0);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);  // past the umask
}

std::string own_name() {
  // For example, effective uid 1000 gives "com.corvane.test-1000".
  return "com.corvane.test-" + std::to_string(::geteuid());
}

struct FolderCase {
  const char* name;
  bool needs_root;
  // Prepares the runtime folder "run", the shared folder "tmp" and the cache home "home/.cache"
  // (missing at first) under the root.
  std::function<void(const fs::path& root)> prepare;
  // The folder chosen, relative to the root; empty when the guard must go without one.
  std::string chosen;
};

constexpr std::string_view cache_home_folder = "home/.cache";

class GuardFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(GuardFolder, ChoosesOnlyAFolderOfTheUsersOwn) {
  if (GetParam().needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to give away a folder";
  TempDir root;
  make_folder(root / "tmp", 01777);
  GetParam().prepare(root.path());
  // The runtime folder is passed as a C string, the way an environment value would be.
  const std::string runtime = (root / "run").string();
  const auto chosen =
      guard_folder(runtime.c_str(), root / "tmp", root / cache_home_folder, "com.corvane.test");
  if (GetParam().chosen.empty()) {
    // value_or prints any unexpected path when the assertion fails.
    EXPECT_FALSE(chosen.has_value()) << chosen.value_or("");
    return;
  }
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, root / GetParam().chosen);
  struct stat info {};
  ASSERT_EQ(::lstat(chosen->c_str(), &info), 0);
  // Only permission, setuid, setgid and sticky bits are compared; lstat means a symlink could not
  // pass.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// The per-user folder in tmp carries the effective uid, while the cache folder below uses the bare
// name.
const std::string own = "tmp/" + own_name();
const std::string cached = std::string(cache_home_folder) + "/com.corvane.test";

// Another user takes the name in the shared folder first.
void take_own_name_as_another_user(const fs::path& root) {
  // 0711 lets an unprivileged process reach tmp through the root without being able to list the
  // root.
  ASSERT_EQ(::chmod(root.c_str(), 0711), 0);
  const fs::path taken = root / own;
  ASSERT_EQ(testing::run_without_privileges([&] {
              // If dropping privileges left the process as root, it returns 9, so the assertion
              // fails instead of making the folder as root.
              if (::geteuid() == 0) return 9;
              return ::mkdir(taken.c_str(), 0700) == 0 ? 0 : 1;
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardFolder,
    ::testing::Values(
        FolderCase{"private_runtime_folder", false,
                   [](const fs::path& root) { make_folder(root / "run", 0700); }, "run"},
        FolderCase{"no_runtime_folder_creates_one_in_tmp", false, [](const fs::path&) {}, own},
        FolderCase{"runtime_folder_open_to_others", false,
                   [](const fs::path& root) { make_folder(root / "run", 0755); }, own},
        FolderCase{"runtime_folder_open_to_the_group", false,
                   [](const fs::path& root) { make_folder(root / "run", 0750); }, own},
        FolderCase{"runtime_folder_is_a_symlink", false,
                   [](const fs::path& root) {
                     make_folder(root / "elsewhere", 0700);
                     fs::create_directory_symlink(root / "elsewhere", root / "run");
                   },
                   own},
        FolderCase{"runtime_folder_of_another_user", true,
                   [](const fs::path& root) {
                     make_folder(root / "run", 0700);
                     ASSERT_EQ(::chown((root / "run").c_str(), nobody, nobody), 0);
                   },
                   own},
        FolderCase{"existing_own_folder_in_tmp", false,
                   [](const fs::path& root) { make_folder(root / own, 0700); }, own},
        FolderCase{"folder_in_tmp_open_to_others", false,
                   [](const fs::path& root) { make_folder(root / own, 0755); }, cached},
        FolderCase{"folder_in_tmp_is_a_symlink", false,
                   [](const fs::path& root) {
                     make_folder(root / "elsewhere", 0700);
                     fs::create_directory_symlink(root / "elsewhere", root / own);
                   },
                   cached},
        FolderCase{"folder_in_tmp_is_a_file", false,
                   [](const fs::path& root) { testing::write_text(root / own, "x"); }, cached},
        FolderCase{"folder_in_tmp_of_another_user", true,
                   [](const fs::path& root) {
                     make_folder(root / own, 0700);
                     ASSERT_EQ(::chown((root / own).c_str(), nobody, nobody), 0);
                   },
                   cached},
        FolderCase{"folder_in_tmp_made_by_another_user", true, take_own_name_as_another_user,
                   cached},
        FolderCase{"tmp_taken_and_the_cache_folder_made_before", false,
                   [](const fs::path& root) {
                     make_folder(root / own, 0755);
                     fs::create_directories(root / cache_home_folder);
                     make_folder(root / cached, 0700);
                   },
                   cached},
        FolderCase{"the_cache_folder_made_before_comes_before_the_own_tmp_folder", false,
                   [](const fs::path& root) {
                     make_folder(root / own, 0700);
                     fs::create_directories(root / cache_home_folder);
                     make_folder(root / cached, 0700);
                   },
                   cached},
        FolderCase{"a_cache_folder_open_to_others_is_passed_over", false,
                   [](const fs::path& root) {
                     fs::create_directories(root / cache_home_folder);
                     make_folder(root / cached, 0755);
                   },
                   own},
        FolderCase{"tmp_taken_and_the_cache_folder_open_to_others", false,
                   [](const fs::path& root) {
                     make_folder(root / own, 0755);
                     fs::create_directories(root / cache_home_folder);
                     make_folder(root / cached, 0755);
                   },
                   ""},
        FolderCase{"tmp_taken_and_the_cache_folder_is_a_symlink", false,
                   [](const fs::path& root) {
                     make_folder(root / own, 0755);
                     fs::create_directories(root / cache_home_folder);
                     make_folder(root / "elsewhere", 0700);
                     fs::create_directory_symlink(root / "elsewhere", root / cached);
                   },
                   ""},
        FolderCase{"tmp_taken_and_the_cache_home_is_a_file", false,
                   [](const fs::path& root) {
                     make_folder(root / own, 0755);
                     testing::write_text(root / cache_home_folder, "x");
                   },
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuardFolderRuntime, ARelativeRuntimeFolderIsNotUsed) {
  TempDir root;
  make_folder(root / "tmp", 01777);
  // "run" is relative, so it is ignored like an absent runtime folder and the per-user folder in
  // tmp is chosen.
  const auto chosen =
      guard_folder("run", root / "tmp", root / cache_home_folder, "com.corvane.test");
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, root / own);
}

// Without a cache home there is nothing to fall back on; the reason names the shared folder.
TEST(GuardFolderRuntime, WithoutACacheHomeATakenSharedFolderLeavesNone) {
  TempDir root;
  make_folder(root / "tmp", 01777);
  // Mode 0755 makes the per-user folder in tmp unusable, so only a cache home could help.
  make_folder(root / own, 0755);
  for (const fs::path& cache_home : {fs::path(), fs::path("relative/.cache")}) {
    SCOPED_TRACE(cache_home.string());
    const auto chosen = guard_folder(nullptr, root / "tmp", cache_home, "com.corvane.test");
    ASSERT_FALSE(chosen.has_value()) << chosen.value_or("");
    // The error text must name the per-user folder in tmp.
    EXPECT_NE(chosen.error().find(own_name()), std::string::npos) << chosen.error();
  }
}

TEST(GuardFolderRuntime, TheCacheHomeIsAnAbsoluteXdgCacheHomeElseTheHomeFolders) {
  const struct {
    const char* xdg_cache_home;
    const char* home;
    fs::path expected;
  } cases[] = {
      {"/c/cache", "/h", "/c/cache"}, {nullptr, "/h", "/h/.cache"},
      {"", "/h", "/h/.cache"},        {"relative", "/h", "/h/.cache"},
      {nullptr, nullptr, ""},         {nullptr, "", ""},
      {nullptr, "relative/home", ""}, {"/c/cache", nullptr, "/c/cache"},
  };
  for (const auto& [xdg_cache_home, home, expected] : cases) {
    SCOPED_TRACE(std::string(xdg_cache_home ? xdg_cache_home : "(unset)") + " " +
                 (home ? home : "(unset)"));
    EXPECT_EQ(cache_home(xdg_cache_home, home), expected);
  }
}

}  // namespace
}  // namespace corvane
