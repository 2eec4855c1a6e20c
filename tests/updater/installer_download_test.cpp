// Download and install through the facility: the request, its status text, progress, and that
// nothing is started unless the signature holds and the format fits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/http_client.hpp"
#include "release_server.hpp"
#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

namespace corvane::testing {
namespace {

// Runs a full update through make_self_updater against a local HTTPS ReleaseServer. The fixture
// serves a signed package built in its temp dir at "/u.deb" and hands an offer to
// download_and_install. The progress callbacks append to events_ and add up received_.
// RecordingLaunch stands in for starting the installer, so each test reads what would have been
// started and with which arguments. The tests pass the download through three checks: the HTTP
// status, the minisign signature against key_, and the installer format. A failure at any of them
// leaves launch_->started empty.
class InstallerDownloadTest : public ::testing::Test {
 protected:
  // An offer of the download at "/u.deb" signed as given.
  UpdateOffer offer(std::string signature) {
    return UpdateOffer{.version = "1.0.8",
                       .current_version = "1.0.7",
                       .date = std::nullopt,
                       .notes = std::nullopt,
                       .download_url = server_.url("/u.deb"),
                       .signature = std::move(signature),
                       .manifest = nullptr};
  }

  // Builds a fresh updater for each call that trusts only key_'s public key. A failure to build is
  // returned as its own error text.
  std::expected<void, std::string> install(const UpdateOffer& offer) {
    UpdaterSetup setup = setup_for(server_, launch_);
    setup.settings.pubkey = key_.public_key;
    auto updater = make_self_updater(setup);
    if (!updater) return std::unexpected(updater.error());
    return (*updater)->download_and_install(offer, progress_);
  }

  TempDir dir_;
  SigningKey key_ = make_signing_key(dir_ / "key");
  const std::string deb_ = debian_package(dir_.path());
  ReleaseServer server_;
  std::shared_ptr<RecordingLaunch> launch_ = std::make_shared<RecordingLaunch>();
  std::vector<std::string> events_;
  std::size_t received_ = 0;
  // started reports the length when the response gives one, so a sized download logs "started
  // <bytes>". Chunks only add to received_.
  DownloadProgress progress_{
      .started =
          [this](std::optional<std::uint64_t> length) {
            events_.push_back(length ? fmt::format("started {}", *length) : "started");
          },
      .chunk = [this](std::size_t length) { received_ += length; },
      .finished = [this] { events_.push_back("finished"); },
  };
};

TEST_F(InstallerDownloadTest, AGoodPackageIsDownloadedWithProgressAndStarted) {
  const std::string big = deb_ + std::string(200000, '\0');  // ar tolerates trailing padding
  server_.answer("/u.deb", {200, big, "application/octet-stream"});
  // The signature covers the whole padded download, so the trailing zeros must be part of what is
  // signed.
  ASSERT_TRUE(install(offer(sign(key_, big))));
  EXPECT_EQ(events_, (std::vector<std::string>{fmt::format("started {}", big.size()), "finished"}));
  EXPECT_EQ(received_, big.size());
  ASSERT_EQ(launch_->started.size(), 1u);
  EXPECT_EQ(launch_->started[0].first.kind, InstallerKind::deb);
  EXPECT_EQ(launch_->started[0].first.bytes, big);
  EXPECT_EQ(launch_->started[0].first.version, "1.0.8");  // the offer's, not the running one's
  // The installer is started with the program arguments from setup_for. The download request
  // carries an octet-stream Accept header and the facility's own user agent.
  EXPECT_EQ(launch_->started[0].second,
            (std::vector<std::string>{"/usr/bin/corvane-updater", "--background"}));
  EXPECT_EQ(server_.seen("/u.deb"), std::make_pair(std::string("application/octet-stream"),
                                                   std::string("corvane-self-update/1.0.0")));
}

TEST_F(InstallerDownloadTest, AZippedPackageIsUnpackedFirst) {
  const std::string zip = zip_of(dir_.path(), {{"corvane-updater.deb", deb_}, {"notes.txt", "n"}});
  server_.answer("/u.deb", {200, zip, "application/zip"});
  // The signature is checked over the zip as downloaded, yet the launcher gets only the .deb
  // member unpacked from it.
  ASSERT_TRUE(install(offer(sign(key_, zip))));
  ASSERT_EQ(launch_->started.size(), 1u);
  EXPECT_EQ(launch_->started[0].first.bytes, deb_);
}

TEST_F(InstallerDownloadTest, AFailingStatusIsNamedWithItsReasonAndReportsNoProgress) {
  for (int status : {404, 500, 418}) {
    server_.answer("/u.deb", {status, "nothing here", "text/plain"});
    auto installed = install(offer(sign(key_, deb_)));
    ASSERT_FALSE(installed);
    // A non-success status fails before progress starts, with the status line's text; for 404 that
    // is "404 Not Found".
    EXPECT_EQ(installed.error(),
              fmt::format("Download request failed with status: {}", http::status_text(status)));
  }
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  // Across all three failures no callback ran, so the body "nothing here" never counted as
  // received.
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(received_, 0u);
  EXPECT_TRUE(launch_->started.empty());
}

TEST_F(InstallerDownloadTest, NothingStartsWithoutAGoodSignature) {
  server_.answer("/u.deb", {200, deb_, "application/octet-stream"});
  const SigningKey other = make_signing_key(dir_ / "other");
  std::string tampered = deb_;
  tampered.back() ^= 1;
  // A signature by another key, a good signature over changed bytes, and a string that is not a
  // minisign file each give their own error text.
  const std::pair<std::string, std::string> cases[] = {
      {sign(other, deb_), "The signature was created with a different key than the one provided"},
      {sign(key_, tampered), "The signature verification failed"},
      {"bm90IGEgc2lnbmF0dXJl", "Invalid encoding in minisign data"},
  };
  for (const auto& [signature, text] : cases) {
    auto installed = install(offer(signature));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), text);
  }
  EXPECT_TRUE(launch_->started.empty());
}

TEST_F(InstallerDownloadTest, ASignedDownloadOfTheWrongFormatStartsNothing) {
  const std::string script = "#!/bin/sh\necho hi\n";
  const std::string zip = zip_of(dir_.path(), {{"setup.exe", "MZ windows"}});
  // A valid signature alone starts nothing. A shell script is no installer format, and a zip
  // holding only a Windows executable has no member for this linux target.
  for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>>{
           {script, "invalid updater binary format"},
           {zip, "binary for the current target not found in the archive"}}) {
    server_.answer("/u.deb", {200, bytes, "application/octet-stream"});
    auto installed = install(offer(sign(key_, bytes)));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), text);
  }
  EXPECT_TRUE(launch_->started.empty());
}

TEST_F(InstallerDownloadTest, APlainHttpDownloadIsRefused) {
  UpdateOffer plain = offer(sign(key_, deb_));
  // Only the scheme changes. The refusal comes back as "builder error" and nothing is launched.
  plain.download_url = "http://127.0.0.1:1/u.deb";
  auto installed = install(plain);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "builder error");
  EXPECT_TRUE(launch_->started.empty());
}

}  // namespace
}  // namespace corvane::testing
