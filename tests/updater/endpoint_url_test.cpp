// The manifest URL: its placeholders and the secure-scheme rule.
#include "updater/endpoint_url.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Checks that manifest URLs get their {{…}} placeholders filled, whether written plainly or
// percent-encoded, and that only an https scheme counts as secure. The shared values put a '+' and
// a space in current_version so that its encoding shows.
const PlaceholderValues values{"1.0.7+build 1", "linux", "x86_64", "deb"};

TEST(EndpointUrl, FillsPlainAndPercentEncodedPlaceholders) {
  // Values are percent-encoded as they go in, so "1.0.7+build 1" becomes "1.0.7%2Bbuild%201".
  EXPECT_EQ(fill_placeholders("https://h/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
                              values),
            "https://h/linux/x86_64/1.0.7%2Bbuild%201?b=deb");
  // Encoded braces match in either upper-case or lower-case hex.
  EXPECT_EQ(fill_placeholders("https://h/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/"
                              "%7B%7Bcurrent_version%7D%7D",
                              values),
            "https://h/linux-x86_64/1.0.7%2Bbuild%201");
}

TEST(EndpointUrl, LeavesOtherTextAlone) {
  EXPECT_EQ(fill_placeholders("https://h/updater.json", values), "https://h/updater.json");
  // Unknown names and single braces stay as written.
  EXPECT_EQ(fill_placeholders("https://h/{{other}}/{target}/%7Btarget%7D", values),
            "https://h/{{other}}/{target}/%7Btarget%7D");
  // An empty value fills its placeholder with nothing.
  EXPECT_EQ(fill_placeholders("https://h/{{bundle_type}}",
                              PlaceholderValues{"1.0.7", "linux", "x86_64", ""}),
            "https://h/");
}

TEST(EndpointUrl, OnlyHttpsIsSecure) {
  EXPECT_TRUE(uses_secure_scheme("https://h/updater.json"));
  EXPECT_TRUE(uses_secure_scheme("HTTPS://h/updater.json"));
  for (std::string_view url : {"http://h/updater.json", "ftp://h/x", "h/updater.json", "",
                               "httpsx://h/", "file:///https://"}) {
    EXPECT_FALSE(uses_secure_scheme(url)) << url;
  }
}

}  // namespace
}  // namespace corvane
