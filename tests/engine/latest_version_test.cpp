/*
 * Checks fetch_latest_version against FakeServices for the netlify source, which reads a version
 * file, and for the github source, which reads GitHub's latest release. github() and netlify()
 * build manifest entries, and release() and asset() build release JSON. A table of Lookups pairs
 * each faulty entry or server answer with the exact message expected, covering the checks made
 * before any request, failed sends, HTTP statuses, malformed or truncated bodies, and asset
 * matching. The remaining tests check tag trimming, asset choice, missing notes, and the path and
 * headers each source sends. Each test builds its own FakeServices, so no answers or recorded
 * requests carry over.
 */
#include "engine/latest_version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/fake_services.hpp"
#include "support/local_ports.hpp"

namespace corvane {
namespace {

using ::testing::Contains;
using ::testing::Pair;

// The defaults give a complete GitHub entry; passing nullopt for repo or zip gives the entries
// that are rejected before any request.
AddonManifestEntry github(std::optional<std::string> repo = "owner/repo",
                          std::optional<std::string> zip = "Addon.zip") {
  AddonManifestEntry entry;
  entry.id = "addon";
  entry.name = "My Addon";
  entry.author = "Author";
  entry.source = "github";
  entry.github_repo = std::move(repo);
  entry.zip_name = std::move(zip);
  entry.toc_folder = "MyAddon";
  return entry;
}

// Starts from github() with repo and zip cleared, so only version_url tells the netlify entries
// apart.
AddonManifestEntry netlify(std::optional<std::string> url) {
  AddonManifestEntry entry = github(std::nullopt, std::nullopt);
  entry.source = "netlify";
  entry.version_url = std::move(url);
  return entry;
}

// body is inserted as raw JSON, so callers pass a quoted string or null; assets go inside the
// brackets as is. For example, release("v1", "") gives an empty assets array.
std::string release(std::string_view tag, std::string_view assets,
                    std::string_view body = R"("notes")") {
  return fmt::format(R"({{"url":"x","tag_name":"{}","body":{},"draft":false,"assets":[{}]}})", tag,
                     body, assets);
}

std::string asset(std::string_view name, std::string_view url) {
  return fmt::format(R"({{"name":"{}","size":3,"browser_download_url":"{}"}})", name, url);
}

// One lookup: how the entry is made and what the servers answer, given the services.
struct Lookup {
  const char* name;
  // setup may register answers on the services, then returns the entry to look up.
  std::function<AddonManifestEntry(testing::FakeServices&)> setup;
  std::string expected;  // the message; "{dead}" stands for the dead URL of the case
};

// Its name matches github()'s default zip_name, so a release built with it succeeds unless
// something else in the case fails.
const std::string good_asset = asset("Addon.zip", "https://example.org/Addon.zip");

// Each case trips exactly one check; a case that failed an earlier check would give that check's
// message instead.
std::vector<Lookup> failing_lookups() {
  return {
      {"source_in_other_case",
       [](auto&) {
         auto e = github();
         // Source names match exactly, so GitHub with capitals is unknown.
         e.source = "GitHub";
         return e;
       },
       "Unknown addon source type: GitHub"},
      {"source_with_leading_blank",
       [](auto&) {
         auto e = github();
         // Nothing is trimmed: the leading blank stays in the message, leaving two spaces after
         // the colon.
         e.source = " github";
         return e;
       },
       "Unknown addon source type:  github"},
      {"netlify_without_version_url", [](auto&) { return netlify(std::nullopt); },
       "Netlify addon missing version_url"},
      {"netlify_empty_version_url", [](auto&) { return netlify(""); },
       "Failed to check My Addon: builder error"},
      {"netlify_server_dead", [](auto&) { return netlify("{dead}"); },
       "Failed to check My Addon: error sending request for url ({dead})"},
      {"netlify_404_html", [](testing::FakeServices& s) { return netlify(s.url("/missing.json")); },
       "Invalid version data for My Addon: error decoding response body"},
      {"netlify_without_patch_notes",
       [](testing::FakeServices& s) {
         // patch_notes is required: the 500-status test below decodes a document that has it.
         s.answer("/v.json",
                  {.body = R"({"version":"1.0","download_url":"https://example.org/a.zip"})"});
         return netlify(s.url("/v.json"));
       },
       "Invalid version data for My Addon: error decoding response body"},
      {"netlify_version_as_number",
       [](testing::FakeServices& s) {
         // version must be a string, so the number 1 fails decoding.
         s.answer("/v.json", {.body = R"({"version":1,"download_url":"u","patch_notes":""})"});
         return netlify(s.url("/v.json"));
       },
       "Invalid version data for My Addon: error decoding response body"},
      {"netlify_body_cut_short",
       [](testing::FakeServices& s) {
         // The partial JSON arrives short of its announced length, so the body read fails before
         // any decoding.
         s.answer("/v.json", {.body = R"({"version":)", .cut_short = true});
         return netlify(s.url("/v.json"));
       },
       "Invalid version data for My Addon: request or response body error"},
      {"github_without_repo_or_zip", [](auto&) { return github(std::nullopt, std::nullopt); },
       "GitHub addon missing github_repo"},
      {"github_without_zip", [](auto&) { return github("owner/repo", std::nullopt); },
       "GitHub addon missing zip_name"},
      {"github_api_dead", [](auto&) { return github(); },
       "Failed to check My Addon: error sending request for url "
       "({dead}/repos/owner/repo/releases/latest)"},
      {"github_404",
       [](testing::FakeServices& s) {
         // A 404 means no release, even when its body holds a valid one.
         s.release("owner/repo", release("v1", good_asset), 404);
         return github();
       },
       "No releases published yet"},
      {"github_404_with_body_cut_short",
       [](testing::FakeServices& s) {
         // A truncated 404 body gives the same message, so the result does not depend on reading
         // that body.
         s.answer("/repos/owner/repo/releases/latest",
                  {.status = 404, .body = "{", .cut_short = true});
         return github();
       },
       "No releases published yet"},
      {"github_403",
       [](testing::FakeServices& s) {
         // Other statuses that are not successes report the code together with its reason phrase.
         s.release("owner/repo", R"({"message":"rate limit"})", 403);
         return github();
       },
       "GitHub API error for My Addon: 403 Forbidden"},
      {"github_500",
       [](testing::FakeServices& s) {
         s.release("owner/repo", "oops", 500);
         return github();
       },
       "GitHub API error for My Addon: 500 Internal Server Error"},
      {"github_unknown_status",
       [](testing::FakeServices& s) {
         // 599 has no reason phrase, so the message shows <unknown status code>.
         s.release("owner/repo", "", 599);
         return github();
       },
       "GitHub API error for My Addon: 599 <unknown status code>"},
      {"github_body_null",
       [](testing::FakeServices& s) {
         // JSON null is not a release.
         s.release("owner/repo", "null");
         return github();
       },
       "Invalid GitHub release data for My Addon: error decoding response body"},
      {"github_assets_null",
       [](testing::FakeServices& s) {
         // A null assets list fails decoding, while a missing body or a missing url key does not,
         // as the notes test shows.
         s.release("owner/repo", R"({"tag_name":"v1","assets":null})");
         return github();
       },
       "Invalid GitHub release data for My Addon: error decoding response body"},
      {"github_without_tag",
       [](testing::FakeServices& s) {
         // tag_name is required.
         s.release("owner/repo", R"({"assets":[]})");
         return github();
       },
       "Invalid GitHub release data for My Addon: error decoding response body"},
      {"github_asset_without_url",
       [](testing::FakeServices& s) {
         // Each asset needs its download URL.
         s.release("owner/repo", release("v1", R"({"name":"Addon.zip"})"));
         return github();
       },
       "Invalid GitHub release data for My Addon: error decoding response body"},
      {"github_release_array_of_two",
       [](testing::FakeServices& s) {
         // The array form decodes with three items, as in the notes test, so two items fail.
         s.release("owner/repo", R"(["v1",null])");
         return github();
       },
       "Invalid GitHub release data for My Addon: error decoding response body"},
      {"github_body_cut_short",
       [](testing::FakeServices& s) {
         s.answer("/repos/owner/repo/releases/latest", {.body = "{", .cut_short = true});
         return github();
       },
       "Invalid GitHub release data for My Addon: request or response body error"},
      {"github_no_assets",
       [](testing::FakeServices& s) {
         // An empty assets list decodes but matches no name.
         s.release("owner/repo", release("v1", ""));
         return github();
       },
       "Release for My Addon has no asset named 'Addon.zip'"},
      {"github_asset_in_other_case",
       [](testing::FakeServices& s) {
         // Asset names match case-sensitively.
         s.release("owner/repo", release("v1", asset("addon.zip", "u")));
         return github();
       },
       "Release for My Addon has no asset named 'Addon.zip'"},
      {"github_empty_zip_name",
       [](testing::FakeServices& s) {
         // An empty zip_name passes the presence check and then matches no asset; the quotes show
         // the empty name.
         s.release("owner/repo", release("v1", good_asset));
         return github("owner/repo", "");
       },
       "Release for My Addon has no asset named ''"},
  };
}

class LatestVersionFailureTest : public ::testing::TestWithParam<Lookup> {};

TEST_P(LatestVersionFailureTest, GivesTheMessageOfTheFirstCheckThatFails) {
  testing::FakeServices services;
  // unused_port gives a local port with no listener, so requests sent to it fail while sending.
  const std::string dead = fmt::format("https://127.0.0.1:{}", testing::unused_port());
  Endpoints endpoints = services.endpoints();
  // Only this case moves the GitHub API to the dead address; every other case keeps the live
  // services.
  if (std::string_view(GetParam().name) == "github_api_dead") endpoints.github_api = dead;
  AddonManifestEntry entry = GetParam().setup(services);
  // netlify_server_dead's placeholder becomes the dead host plus /v.json, which is also the URL
  // its message names.
  if (entry.version_url == "{dead}") entry.version_url = dead + "/v.json";
  std::string expected = GetParam().expected;
  if (auto at = expected.find("{dead}"); at != std::string::npos) {
    expected.replace(at, 6, entry.version_url ? *entry.version_url : dead);
  }

  auto latest = fetch_latest_version(entry, endpoints);
  ASSERT_FALSE(latest);
  EXPECT_EQ(latest.error(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lookups, LatestVersionFailureTest, ::testing::ValuesIn(failing_lookups()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each of the three incomplete entries is tried as given and again with the unknown source
// Netlify; all six must fail with no request recorded.
TEST(LatestVersion, ChecksBeforeAnyRequestMakeNone) {
  testing::FakeServices services;
  for (const AddonManifestEntry& entry :
       {netlify(std::nullopt), github(std::nullopt), github("owner/repo", std::nullopt)}) {
    AddonManifestEntry unknown = entry;
    unknown.source = "Netlify";
    EXPECT_FALSE(fetch_latest_version(entry, services.endpoints()));
    EXPECT_FALSE(fetch_latest_version(unknown, services.endpoints()));
  }
  EXPECT_TRUE(services.seen().empty());
}

struct Tag {
  const char* tag;
  const char* version;
};

class GitHubTagTest : public ::testing::TestWithParam<Tag> {};

// Only one leading lowercase v is removed: vv2 becomes v2, V1.2 and " v1" stay as they are, and a
// lone v becomes empty.
TEST_P(GitHubTagTest, LosesOneLowerCaseVOnly) {
  testing::FakeServices services;
  services.release("owner/repo", release(GetParam().tag, good_asset));
  auto latest = fetch_latest_version(github(), services.endpoints());
  ASSERT_TRUE(latest) << latest.error();
  EXPECT_EQ(latest->version, GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Tags, GitHubTagTest,
                         ::testing::Values(Tag{"v1.2.3", "1.2.3"}, Tag{"V1.2", "V1.2"},
                                           Tag{"vv2", "v2"}, Tag{"1.0", "1.0"}, Tag{"v", ""},
                                           Tag{"", ""}, Tag{" v1", " v1"}));

// Two assets share the zip name and the first in list order wins; the escaped \n in the JSON
// becomes a real newline in the notes.
TEST(LatestVersion, GitHubAnswerGivesTheFirstMatchingAssetAndTheNotes) {
  testing::FakeServices services;
  services.release("owner/repo", release("v2.0",
                                         asset("Other.zip", "https://example.org/other") + "," +
                                             asset("Addon.zip", "https://example.org/first") + "," +
                                             asset("Addon.zip", "https://example.org/second"),
                                         R"("## Changes\n- fixed")"));
  auto latest = fetch_latest_version(github(), services.endpoints());
  ASSERT_TRUE(latest) << latest.error();
  EXPECT_EQ(*latest,
            (LatestInfo{"addon", "2.0", "https://example.org/first", "## Changes\n- fixed"}));
}

TEST(LatestVersion, ReleaseNotesMissingOrNullAreEmpty) {
  // Three shapes give the same result: notes set to null, an object with no body key, and the
  // array form whose third item lists name and URL pairs.
  for (const std::string& document :
       {release("v1", good_asset, "null"),
        std::string(R"({"tag_name":"v1","assets":[)") + good_asset + "]}",
        std::string(R"(["v1",null,[["Addon.zip","https://example.org/Addon.zip"]]])")}) {
    // A fresh server for each document, so an answer or record from the previous document never
    // leaks in.
    testing::FakeServices services;
    services.release("owner/repo", document);
    auto latest = fetch_latest_version(github(), services.endpoints());
    ASSERT_TRUE(latest) << latest.error() << " for " << document;
    EXPECT_EQ(*latest, (LatestInfo{"addon", "1", "https://example.org/Addon.zip", ""}));
  }
}

// The extra path segment in the repository is carried unchanged into the request path.
TEST(LatestVersion, GitHubRequestHasTheRepositoryPathAndBothHeaders) {
  testing::FakeServices services;
  services.release("owner/repo/extra", release("v1", good_asset));
  ASSERT_TRUE(fetch_latest_version(github("owner/repo/extra"), services.endpoints()));
  auto seen = services.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/repos/owner/repo/extra/releases/latest");
  EXPECT_THAT(seen[0].headers, Contains(Pair("User-Agent", "Corvane-Updater")));
  EXPECT_THAT(seen[0].headers, Contains(Pair("Accept", "application/vnd.github+json")));
  // The GitHub Accept value must be the only Accept header sent.
  EXPECT_EQ(std::count_if(seen[0].headers.begin(), seen[0].headers.end(),
                          [](const auto& h) { return h.first == "Accept"; }),
            1);
}

// A 500 status with a valid document still succeeds: extra keys are ignored, and the v in v2.0 is
// kept, unlike in GitHub tags.
TEST(LatestVersion, VersionFileIsTakenUnchangedWhateverItsStatus) {
  testing::FakeServices services;
  services.answer(
      "/v.json",
      {.status = 500,
       .body =
           R"({"patch_notes":"","extra":[1],"version":"v2.0","download_url":"https://example.org/a.zip"})"});
  auto latest = fetch_latest_version(netlify(services.url("/v.json")), services.endpoints());
  ASSERT_TRUE(latest) << latest.error();
  EXPECT_EQ(*latest, (LatestInfo{"addon", "v2.0", "https://example.org/a.zip", ""}));
  auto seen = services.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].headers, Contains(Pair("Accept", "*/*")));
  EXPECT_EQ(std::count_if(seen[0].headers.begin(), seen[0].headers.end(),
                          [](const auto& h) { return h.first == "User-Agent"; }),
            0);
}

}  // namespace
}  // namespace corvane
