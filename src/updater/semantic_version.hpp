#pragma once
// Semantic versions (major.minor.patch, then "-" pre-release and "+" build identifiers) and the
// order in which releases are compared.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::vector<std::string> build;

  // Major, minor and patch numerically; a version without a pre-release part is greater than one
  // with it; then the pre-release and the build identifiers one by one (numeric ones by value and
  // below alphanumeric ones, these in ASCII order; a longer list of equal start is greater); no
  // build part is less than any.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const = default;
};

// Nothing unless `text` is a semantic version as a whole.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace corvane
