/*
 * Implements SelfUpdater over HTTPS. check tries the configured endpoints in order until one
 * returns a body, reads the manifest, picks the platform download and compares versions.
 * download_and_install fetches the package into memory and verifies its minisign signature against
 * the configured public key. Only after that does it turn the package into an installer and hand
 * it to the InstallerLaunch. make_self_updater validates the endpoints and the current version
 * before it builds the updater, and self_updater_factory wraps that in a reusable closure.
 */
#include "updater/self_update_facility.hpp"

#include <fmt/format.h>

#include "base/http_client.hpp"
#include "updater/endpoint_url.hpp"
#include "updater/installer_format.hpp"
#include "updater/minisign.hpp"
#include "updater/release_manifest.hpp"

namespace corvane {
namespace {

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

class FacilityUpdater : public SelfUpdater {
 public:
  FacilityUpdater(UpdaterSetup setup, SemanticVersion current)
      : setup_(std::move(setup)), current_(std::move(current)) {}

  std::expected<std::optional<UpdateOffer>, std::string> check() override {
    std::optional<std::string> body;
    std::optional<std::string> transport_failure;
    // A transport error moves on to the next endpoint. A reply that is neither 204 nor 2xx also
    // moves on, but then the final error is the generic text unless a later transport error
    // replaced it.
    for (const std::string& endpoint : setup_.settings.endpoints) {
      auto response = http::send(request(endpoint_url(endpoint), "application/json"));
      if (!response) {
        transport_failure = response.error().text;
        continue;
      }
      // Cleared because a later endpoint did answer, so an earlier network error must not be
      // reported.
      transport_failure.reset();
      // A 204 reply from any endpoint ends the search immediately with no offer.
      if (response->status == 204) return std::nullopt;
      if (is_success(response->status)) {
        body = std::move(response->body);
        break;
      }
    }
    if (!body) {
      return std::unexpected(
          transport_failure.value_or("Could not fetch a valid release JSON from the remote"));
    }

    auto manifest = read_release_manifest(*body);
    if (!manifest) return std::unexpected(manifest.error());
    // The download is resolved before the version comparison, so a manifest without a usable entry
    // fails even when it offers no newer release.
    auto download = pick_download(*manifest, platform_keys(setup_.target));
    if (!download) return std::unexpected(download.error());
    // This uses SemanticVersion's ordering, where build identifiers also count, so 1.0.0+2 counts
    // as newer than 1.0.0+1.
    if (manifest->version <= current_) return std::nullopt;
    return UpdateOffer{
        .version = manifest->version_text,
        .current_version = setup_.current_version,
        .date = manifest->pub_date,
        .notes = manifest->notes,
        .download_url = std::move(download->url),
        .signature = std::move(download->signature),
        .manifest = nlohmann::json::parse(*body, nullptr, false),
    };
  }

  std::expected<void, std::string> download_and_install(const UpdateOffer& offer,
                                                        const DownloadProgress& progress) override {
    http::Request get = request(offer.download_url, "application/octet-stream");
    // Held whole until its signature is checked.
    get.body_limit = http::package_body_limit;
    get.kind = http::RequestKind::package;
    bool heard_success = false;
    // The status gates the progress callbacks, so an error page's body is never reported as
    // download progress.
    get.on_head = [&](int status, std::optional<std::uint64_t> content_length) {
      heard_success = is_success(status);
      if (heard_success && progress.started) progress.started(content_length);
    };
    get.on_body_chunk = [&](std::string_view chunk) {
      if (heard_success && progress.chunk) progress.chunk(chunk.size());
    };
    auto response = http::send(get);
    if (!response) return std::unexpected(response.error().text);
    if (!is_success(response->status)) {
      return std::unexpected(fmt::format("Download request failed with status: {}",
                                         http::status_text(response->status)));
    }
    // finished is called only after a 2xx status, and before the signature check runs.
    if (progress.finished) progress.finished();

    // Nothing of the download reaches the disk before its signature holds.
    auto verified = verify_minisign(response->body, setup_.settings.pubkey, offer.signature);
    if (!verified) return std::unexpected(verified.error());
    // The body is moved into the installer only after verification succeeds.
    auto installer = installer_from_download(std::move(response->body), setup_.target.os);
    if (!installer) return std::unexpected(installer.error());
    installer->version = offer.version;
    // Without a launcher the verified installer cannot be started, so the call fails.
    if (!setup_.launch) return std::unexpected(std::string("invalid updater binary format"));
    return setup_.launch->start(*installer, setup_.program_args);
  }

 private:
  // Fills the endpoint's placeholders with the current version text, OS, architecture and
  // installer kind, using an empty string when the kind is unknown.
  std::string endpoint_url(const std::string& endpoint) const {
    return fill_placeholders(
        endpoint, PlaceholderValues{setup_.current_version, setup_.target.os, setup_.target.arch,
                                    setup_.target.installer_kind.value_or("")});
  }

  static http::Request request(std::string url, std::string_view accept) {
    http::Request request;
    request.url = std::move(url);
    request.headers = {{"Accept", std::string(accept)},
                       {"User-Agent", std::string(facility_user_agent)}};
    request.https_only = true;
    return request;
  }

  UpdaterSetup setup_;
  SemanticVersion current_;
};

}  // namespace

std::expected<std::unique_ptr<SelfUpdater>, std::string> make_self_updater(UpdaterSetup setup) {
  // Validation happens at construction, so check never runs against an empty or non-secure
  // endpoint list.
  if (setup.settings.endpoints.empty())
    return std::unexpected(std::string("Updater does not have any endpoints set."));
  for (const std::string& endpoint : setup.settings.endpoints) {
    if (!uses_secure_scheme(endpoint)) {
      return std::unexpected(
          std::string("The configured updater endpoint must use a secure protocol like `https`."));
    }
  }
  auto current = parse_semantic_version(setup.current_version);
  if (!current) {
    return std::unexpected(
        fmt::format("invalid value for the current version: {}", setup.current_version));
  }
  return std::make_unique<FacilityUpdater>(std::move(setup), std::move(*current));
}

UpdaterFactory self_updater_factory(UpdaterSetup setup) {
  // The closure is not mutable, so each call copies `setup` into make_self_updater and the factory
  // can be called any number of times.
  return [setup = std::move(setup)] { return make_self_updater(setup); };
}

}  // namespace corvane
