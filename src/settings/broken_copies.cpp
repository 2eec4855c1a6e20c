/*
 * Names and prunes the numbered broken copies kept beside a settings file. copies_of scans the
 * file's folder and parses each entry name through copy_number, giving the numbers sorted
 * ascending. next_broken_copy takes one past the highest, and remove_old_broken_copies deletes
 * from the lowest until broken_copies_kept remain.
 */
#include "settings/broken_copies.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane {
namespace fs = std::filesystem;

namespace {

std::string copy_stem(const fs::path& file) {
  return file.filename().string() + ".broken";
}

// The number of a copy's name: 0 for "NAME.broken", N for "NAME.broken.N" written in plain
// decimal without leading zeros; none for any other name.
std::optional<unsigned> copy_number(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return std::nullopt;
  name.remove_prefix(stem.size());
  // The bare stem "config.json.broken" counts as number 0, the oldest.
  if (name.empty()) return 0u;
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  unsigned number = 0;
  const char* const end = name.data() + name.size();
  const auto [after, error] = std::from_chars(name.data(), end, number);
  // Rejecting 0 and a leading zero keeps one name per number: ".0" and ".01" both parse but
  // neither is taken as a copy.
  if (error != std::errc() || after != end || number == 0 || name.starts_with('0'))
    return std::nullopt;
  return number;
}

fs::path copy_path(const fs::path& file, unsigned number) {
  fs::path copy = file.parent_path() / copy_stem(file);
  if (number > 0) copy += "." + std::to_string(number);
  return copy;
}

// The copies beside `file`, oldest first.
std::vector<unsigned> copies_of(const fs::path& file) {
  const std::string stem = copy_stem(file);
  std::vector<unsigned> numbers;
  std::error_code error;
  // A bare relative filename has an empty parent, so "." is scanned instead.
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  fs::directory_iterator entries(folder, error);
  for (auto it = fs::begin(entries); !error && it != fs::end(entries); it.increment(error)) {
    if (auto number = copy_number(it->path().filename().native(), stem)) numbers.push_back(*number);
  }
  std::ranges::sort(numbers);
  return numbers;
}

}  // namespace

fs::path next_broken_copy(const fs::path& file) {
  const std::vector<unsigned> numbers = copies_of(file);
  // Example: copies 0, 1 and 3 present give 4; gaps are never refilled, so no existing copy is
  // targeted.
  return copy_path(file, numbers.empty() ? 0 : numbers.back() + 1);
}

void remove_old_broken_copies(const fs::path& file) {
  const std::vector<unsigned> numbers = copies_of(file);
  // With 12 copies numbered 0 to 11, i runs over 0 and 1, removing the two lowest and leaving ten.
  for (std::size_t i = 0; i + broken_copies_kept < numbers.size(); ++i) {
    std::error_code ignored;
    fs::remove(copy_path(file, numbers[i]), ignored);
  }
}

}  // namespace corvane
