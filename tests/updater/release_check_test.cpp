// The check against a local HTTPS release server: the request, the manifest's cases and the
// texts that reach the page's banner.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "release_server.hpp"
#include "support/local_ports.hpp"

namespace corvane::testing {
namespace {

using Checked = std::expected<std::optional<UpdateOffer>, std::string>;

// Checks what the updater's check() returns against a local HTTPS ReleaseServer whose
// "/updater.json" answer each test sets. The program is 1.0.7 on linux-x86_64 with a deb installer
// unless a test says otherwise. The fixture builds a fresh updater for each call through setup_for
// and make_self_updater. outcome folds the result into one string, so a table of manifests can be
// compared as text. Tests cover the request headers, the choice of platform key, version
// comparison, field errors, fallback across several endpoints, and refusal of settings without a
// secure endpoint.
class ReleaseCheckTest : public ::testing::Test {
 protected:
  Checked check(std::optional<std::string> installer_kind = "deb") {
    auto updater = make_self_updater(setup_for(server_, launch_, std::move(installer_kind)));
    // A construction failure is prefixed "not built: " to tell it apart from a check error.
    if (!updater) return std::unexpected("not built: " + updater.error());
    return (*updater)->check();
  }
  // "none", the offered download URL, or the error text.
  std::string outcome(std::optional<std::string> installer_kind = "deb") {
    const Checked checked = check(std::move(installer_kind));
    if (!checked) return checked.error();
    // An offer yields its download URL; a successful check without an offer yields "none".
    return *checked ? (*checked)->download_url : std::string("none");
  }

  ReleaseServer server_;
  std::shared_ptr<RecordingLaunch> launch_ = std::make_shared<RecordingLaunch>();
};

struct ManifestCase {
  std::string name;
  std::string manifest;
  std::string outcome;
  // PrintTo makes gtest show only the case name, not the whole manifest, when a case fails.
  friend void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }
};

class ManifestCases : public ReleaseCheckTest,
                      public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestCases, GiveTheirOutcome) {
  server_.manifest(GetParam().manifest);
  EXPECT_EQ(outcome(), GetParam().outcome);
}

// Two entries match this machine: the plain target-arch key and the key that adds the installer
// kind.
const std::string both_keys =
    R"("platforms": {"linux-x86_64": {"url": "https://h/plain", "signature": "s1"},
                     "linux-x86_64-deb": {"url": "https://h/deb", "signature": "s2"}})";

// The key "linux-x86_64-deb" is tried before "linux-x86_64", and an entry without a signature
// falls through to the next key. A platforms object, even an empty one, replaces the top-level
// url. Versions compare semantically: 1.0.8-beta beats 1.0.7 and 1.0.7+1 counts as newer, but
// 1.0.7-beta does not. A missing version or a wrong type fails decoding as a whole, while a
// missing url or signature, or a bad pub_date or version, is named. The last argument names each
// test after its case.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestCases,
    ::testing::Values(
        ManifestCase{"package_key_first", R"({"version": "1.0.8", )" + both_keys + "}",
                     "https://h/deb"},
        ManifestCase{"package_key_without_signature_falls_back",
                     R"({"version": "1.0.8", "platforms": {
                          "linux-x86_64-deb": {"url": "https://h/deb"},
                          "linux-x86_64": {"url": "https://h/plain", "signature": "s"}}})",
                     "https://h/plain"},
        ManifestCase{"only_another_architecture",
                     R"({"version": "1.0.8", "platforms": {
                          "linux-aarch64": {"url": "https://h/arm", "signature": "s"}}})",
                     "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` "
                     "were found in the response `platforms` object"},
        ManifestCase{"platforms_win_over_top_level",
                     R"({"version": "1.0.8", "url": "https://h/top", "signature": "s",
                         "platforms": {}})",
                     "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` "
                     "were found in the response `platforms` object"},
        ManifestCase{"top_level",
                     R"({"version": "1.0.8", "url": "https://h/top", "signature": "s"})",
                     "https://h/top"},
        ManifestCase{"missing_url", R"({"version": "1.0.8", "signature": "s"})",
                     "the `url` field was not set on the updater response"},
        ManifestCase{"missing_signature", R"({"version": "1.0.8", "url": "https://h/top"})",
                     "the `signature` field was not set on the updater response"},
        ManifestCase{
            "invalid_pub_date",
            R"({"version": "1.0.8", "pub_date": "yesterday", "url": "u", "signature": "s"})",
            "invalid value for `pub_date`: yesterday"},
        ManifestCase{"valid_pub_date",
                     R"({"version": "1.0.8", "pub_date": "2024-05-01T12:00:00Z", "url": "u",
                         "signature": "s"})",
                     "u"},
        ManifestCase{"version_equal", R"({"version": "1.0.7", "url": "u", "signature": "s"})",
                     "none"},
        ManifestCase{"version_older", R"({"version": "1.0.6", "url": "u", "signature": "s"})",
                     "none"},
        ManifestCase{"next_pre_release_is_newer",
                     R"({"version": "1.0.8-beta", "url": "u", "signature": "s"})", "u"},
        ManifestCase{"own_pre_release_is_not",
                     R"({"version": "1.0.7-beta", "url": "u", "signature": "s"})", "none"},
        ManifestCase{"own_version_with_build_is_newer",
                     R"({"version": "1.0.7+1", "url": "u", "signature": "s"})", "u"},
        ManifestCase{"version_not_semantic",
                     R"({"version": "v1.0.8", "url": "u", "signature": "s"})",
                     "invalid value for `version`: v1.0.8"},
        ManifestCase{"no_version", R"({"url": "u", "signature": "s"})",
                     "error decoding response body"},
        ManifestCase{"not_json", "<html>", "error decoding response body"},
        ManifestCase{"not_an_object", R"(["1.0.8"])", "error decoding response body"},
        ManifestCase{"wrong_type", R"({"version": "1.0.8", "url": 7, "signature": "s"})",
                     "error decoding response body"},
        ManifestCase{"unknown_keys_ignored",
                     R"({"version": "1.0.8", "url": "u", "signature": "s", "extra": [1]})", "u"}),
    [](const auto& info) { return info.param.name; });

// With no installer kind, the key list holds only "linux-x86_64". The deb entry is ignored and the
// error names just that one key.
TEST_F(ReleaseCheckTest, WithoutAKnownInstallerKindOnlyThePlainKeyIsTried) {
  server_.manifest(R"({"version": "1.0.8", )" + both_keys + "}");
  EXPECT_EQ(outcome(std::nullopt), "https://h/plain");
  server_.manifest(R"({"version": "1.0.8", "platforms": {
                        "linux-aarch64": {"url": "u", "signature": "s"}}})");
  EXPECT_EQ(outcome(std::nullopt),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

TEST_F(ReleaseCheckTest, AnOfferCarriesTheReleaseAndTheManifestAsReceived) {
  // The offer keeps pub_date and notes as strings and current_version from the setup. It also
  // keeps the whole manifest as parsed JSON, the unknown "extra" key included.
  const std::string manifest =
      R"({"version": "1.0.8", "notes": "Faster.", "pub_date": "2024-05-01T12:00:00Z",
          "url": "https://h/u.deb", "signature": "c2ln", "extra": true})";
  server_.manifest(manifest);
  const Checked checked = check();
  ASSERT_TRUE(checked) << checked.error();
  ASSERT_TRUE(*checked);
  const UpdateOffer& offer = **checked;
  EXPECT_EQ(offer.version, "1.0.8");
  EXPECT_EQ(offer.current_version, "1.0.7");
  EXPECT_EQ(offer.date, "2024-05-01T12:00:00Z");
  EXPECT_EQ(offer.notes, "Faster.");
  EXPECT_EQ(offer.download_url, "https://h/u.deb");
  EXPECT_EQ(offer.signature, "c2ln");
  EXPECT_EQ(offer.manifest, nlohmann::json::parse(manifest));
}

TEST_F(ReleaseCheckTest, NoContentMeansNoUpdate) {
  // A 204 with no body is a completed check that finds no update, not a decode error.
  server_.manifest("", 204);
  EXPECT_EQ(outcome(), "none");
}

TEST_F(ReleaseCheckTest, AFailingStatusOnTheOnlyEndpointGivesNoManifest) {
  // A redirect fails like 404 or 500. With a single endpoint the error is the general text, not
  // the status.
  for (int status : {500, 404, 301}) {
    server_.manifest(R"({"version": "1.0.8", "url": "u", "signature": "s"})", status);
    EXPECT_EQ(outcome(), "Could not fetch a valid release JSON from the remote") << status;
  }
}

TEST_F(ReleaseCheckTest, AsksForJsonWithTheFacilitysOwnUserAgent) {
  // The check asks for application/json with the facility's own user agent, the same agent the
  // download sends.
  server_.manifest("", 204);
  ASSERT_TRUE(check());
  EXPECT_EQ(
      server_.seen("/updater.json"),
      std::make_pair(std::string("application/json"), std::string("corvane-self-update/1.0.0")));
}

TEST_F(ReleaseCheckTest, EndpointsAreTriedInTurnWithTheirPlaceholdersFilled) {
  server_.answer("/broken.json", {500, "{}"});
  server_.answer("/updater/linux/x86_64/1.0.7/deb",
                 {200, R"({"version": "1.0.8", "url": "u", "signature": "s"})"});
  UpdaterSetup setup = setup_for(server_, launch_);
  const std::string dead = fmt::format("https://127.0.0.1:{}/x.json", unused_port());
  // The first endpoint is a port from unused_port and the second answers 500, but neither ends the
  // search. The third is reached with target, arch, current version and bundle type filled in,
  // including the encoded arch, which gives the path the server answers.
  setup.settings.endpoints = {dead, server_.url("/broken.json"),
                              server_.url("/updater/{{target}}/%7B%7Barch%7D%7D/"
                                          "{{current_version}}/{{bundle_type}}")};
  auto updater = make_self_updater(setup);
  ASSERT_TRUE(updater);
  auto checked = (*updater)->check();
  ASSERT_TRUE(checked) << checked.error();
  ASSERT_TRUE(*checked);
  // "u" comes only from the third endpoint's manifest, which shows the first two were passed over.
  EXPECT_EQ((*checked)->download_url, "u");
}

TEST_F(ReleaseCheckTest, AnUnreachableLastEndpointGivesTheHttpLayersText) {
  UpdaterSetup setup = setup_for(server_, launch_);
  // When the only endpoint cannot be reached, the HTTP layer's own text with the URL comes back. A
  // failing status gives the general text instead.
  const std::string dead = fmt::format("https://127.0.0.1:{}/x.json", unused_port());
  setup.settings.endpoints = {dead};
  auto checked = (*make_self_updater(setup))->check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), fmt::format("error sending request for url ({})", dead));
}

TEST_F(ReleaseCheckTest, SettingsWithoutASecureEndpointAreRefused) {
  UpdaterSetup setup = setup_for(server_, launch_);
  // Having no endpoints at all, or one http endpoint among https ones, stops make_self_updater
  // before any check.
  setup.settings.endpoints = {};
  auto none = make_self_updater(setup);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Updater does not have any endpoints set.");
  setup.settings.endpoints = {server_.url("/updater.json"), "http://127.0.0.1/updater.json"};
  auto plain = make_self_updater(setup);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(),
            "The configured updater endpoint must use a secure protocol like `https`.");
}

}  // namespace
}  // namespace corvane::testing
