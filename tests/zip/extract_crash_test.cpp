// What an extraction leaves when it cannot finish: killed midway, or a write that fails. Every
// file is the old one or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "tool_archives.hpp"
#include "zip/extract_zip.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int file_count = 48;

std::string name_of(int file) {
  return "Pack/Module" + std::to_string(file % 4) + "/File" + std::to_string(file) + ".lua";
}

// Versions differ in every byte and in length, so a torn file is neither.
std::string content(int file, char version, std::size_t size) {
  std::string text(size, version);
  const std::string mark = "-- file " + std::to_string(file) + "\n";
  text.replace(0, mark.size(), mark);
  return text;
}

FileTree version(char mark, std::size_t size) {
  FileTree files;
  for (int file = 0; file < file_count; ++file) files[name_of(file)] = content(file, mark, size);
  return files;
}

class ExtractCrash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    old_files = new FileTree(version('o', 600'000));
    new_files = new FileTree(version('n', 900'000));
    // Stored, so that writing, the step that can tear a file, is most of the work.
    old_archive = new std::string(archive_made_by("zip -q -X -0 -r ../out.zip .", *old_files));
    new_archive = new std::string(archive_made_by("zip -q -X -0 -r ../out.zip .", *new_files));
  }

  void install_old() {
    fs::remove_all(addons);
    ASSERT_TRUE(extract_zip(*old_archive, addons.string(), {}));
  }

  // The files below the AddOns folder that are none of the add-on's.
  std::vector<std::string> strays() const {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(addons)) {
      if (!item.is_regular_file()) continue;
      const std::string relative = fs::relative(item.path(), addons).generic_string();
      if (!old_files->contains(relative)) found.push_back(relative);
    }
    return found;
  }

  // Every file of the add-on is whole in one version or the other; besides them there is at
  // most a temporary file of the killed writer. Returns how many files are new.
  int check_whole() {
    int fresh = 0;
    for (const auto& [name, old_content] : *old_files) {
      const std::string now = read_text(addons / name);
      if (now == new_files->at(name)) {
        ++fresh;
      } else {
        EXPECT_EQ(now.size(), old_content.size()) << name << " is torn";
        EXPECT_TRUE(now == old_content) << name << " is torn";
      }
    }
    const std::vector<std::string> left = strays();
    EXPECT_LE(left.size(), 1u);
    for (const std::string& relative : left)
      EXPECT_TRUE(fs::path(relative).filename().string().starts_with(".corvane-")) << relative;
    return fresh;
  }

  static FileTree* old_files;
  static FileTree* new_files;
  static std::string* old_archive;
  static std::string* new_archive;
  TempDir temp;
  fs::path addons = temp / "Interface/AddOns";
};

FileTree* ExtractCrash::old_files = nullptr;
FileTree* ExtractCrash::new_files = nullptr;
std::string* ExtractCrash::old_archive = nullptr;
std::string* ExtractCrash::new_archive = nullptr;

TEST_F(ExtractCrash, KilledMidwayLeavesEveryFileOldOrNew) {
  // Killed after more and more of the files have been replaced, and at a different moment of the
  // next file's work each time.
  for (int round = 0; round < 24; ++round) {
    install_old();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)extract_zip(*new_archive, addons.string(), {});
      ::_exit(0);
    }
    // A file has its new length only once it is in place; the writer is then busy with the next.
    const auto replaced = [&] {
      int count = 0;
      std::error_code ignored;
      for (const auto& [name, text] : *new_files)
        count += fs::file_size(addons / name, ignored) == text.size();
      return count;
    };
    const int kill_after = 1 + round * (file_count - 2) / 24;
    while (replaced() < kill_after) std::this_thread::yield();
    const auto pause = std::chrono::microseconds(round * 53 % 800);
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < pause;) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const int fresh = check_whole();
    EXPECT_GE(fresh, kill_after) << "killed after " << kill_after;
    // The next extraction finishes the job and takes away what the killed one left.
    ASSERT_TRUE(extract_zip(*new_archive, addons.string(), {}));
    EXPECT_EQ(check_whole(), file_count);
    EXPECT_EQ(strays(), std::vector<std::string>{});
  }
}

TEST_F(ExtractCrash, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  install_old();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files may not grow beyond 700 kB: the first new file cannot be written whole.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{700'000, 700'000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = extract_zip(*new_archive, addons.string(), {});
    const bool as_expected =
        !result && result.error() == "Failed to write file: File too large (os error 27)";
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the message differs";
  EXPECT_EQ(check_whole(), 0);
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(addons)) files += item.is_regular_file();
  EXPECT_EQ(files, old_files->size());
}

}  // namespace
}  // namespace corvane::testing
