#pragma once
// The release manifest's URL: the secure-scheme rule and its placeholders.
#include <string>
#include <string_view>

namespace corvane {

bool uses_secure_scheme(std::string_view url);

struct PlaceholderValues {
  std::string current_version;
  std::string target;  // the operating system
  std::string arch;
  std::string bundle_type;  // the installer kind; empty when unknown
};

// Fills "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}", both as written
// and in the percent-encoded form "%7B%7Bname%7D%7D" that URL tools turn them into. The values go
// in percent-encoded, so a build part's "+" stays a plus.
std::string fill_placeholders(std::string_view url, const PlaceholderValues& values);

}  // namespace corvane
