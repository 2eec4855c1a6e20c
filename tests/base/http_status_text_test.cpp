/*
 * Checks that http::status_text gives the three digits, a space and the standard phrase for each
 * known code, and "<unknown status code>" after the digits for codes without a phrase, including
 * codes inside ranges that hold known ones.
 */
#include <gtest/gtest.h>

#include "base/http_client.hpp"

namespace corvane {
namespace {

TEST(HttpStatusText, ThreeDigitsABlankAndTheStandardPhrase) {
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},
      {203, "203 Non Authoritative Information"},
      {302, "302 Found"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {306, "306 <unknown status code>"},
      {420, "420 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  // Each failure message names the code, since one loop covers every row.
  for (const auto& [status, text] : cases) EXPECT_EQ(http::status_text(status), text) << status;
}

}  // namespace
}  // namespace corvane
