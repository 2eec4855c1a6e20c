#include "platform/linux/guard_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr uid_t nobody = 65534;

void make_folder(const fs::path& folder, mode_t mode) {
  ASSERT_EQ(::mkdir(folder.c_str(), mode), 0);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);  // past the umask
}

std::string own_name() {
  return "com.corvane.test-" + std::to_string(::geteuid());
}

struct FolderCase {
  const char* name;
  bool needs_root;
  // Prepares the runtime folder "run" and the shared folder "tmp" under the root.
  std::function<void(const fs::path& root)> prepare;
  // The folder chosen, relative to the root; empty when the guard must go without one.
  std::string chosen;
};

class GuardFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(GuardFolder, ChoosesOnlyAFolderOfTheUsersOwn) {
  if (GetParam().needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to give away a folder";
  TempDir root;
  make_folder(root / "tmp", 01777);
  GetParam().prepare(root.path());
  const std::string runtime = (root / "run").string();
  const auto chosen = guard_folder(runtime.c_str(), root / "tmp", "com.corvane.test");
  if (GetParam().chosen.empty()) {
    EXPECT_FALSE(chosen.has_value()) << chosen.value_or("");
    return;
  }
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, root / GetParam().chosen);
  struct stat info {};
  ASSERT_EQ(::lstat(chosen->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

const std::string own = "tmp/" + own_name();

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
                   [](const fs::path& root) { make_folder(root / own, 0755); }, ""},
        FolderCase{"folder_in_tmp_is_a_symlink", false,
                   [](const fs::path& root) {
                     make_folder(root / "elsewhere", 0700);
                     fs::create_directory_symlink(root / "elsewhere", root / own);
                   },
                   ""},
        FolderCase{"folder_in_tmp_is_a_file", false,
                   [](const fs::path& root) { testing::write_text(root / own, "x"); }, ""},
        FolderCase{"folder_in_tmp_of_another_user", true,
                   [](const fs::path& root) {
                     make_folder(root / own, 0700);
                     ASSERT_EQ(::chown((root / own).c_str(), nobody, nobody), 0);
                   },
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuardFolderRuntime, ARelativeRuntimeFolderIsNotUsed) {
  TempDir root;
  make_folder(root / "tmp", 01777);
  const auto chosen = guard_folder("run", root / "tmp", "com.corvane.test");
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, root / own);
}

}  // namespace
}  // namespace corvane
