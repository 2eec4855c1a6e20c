/*
 * Finds one add-on's newest version by its catalogue source. fetch_latest_version sends "netlify"
 * entries to from_version_file, which reads the JSON file at version_url, and "github" entries to
 * from_github_release, which asks the GitHub API for the latest release and picks the asset named
 * zip_name. Both read the body through the read_value overloads and return a LatestInfo, or a
 * message naming the add-on.
 */
#include "engine/latest_version.hpp"

#include <fmt/format.h>

#include "base/http_client.hpp"

namespace corvane {
namespace {

using json::WhenMissing;

// Sent only with the GitHub request; the version-file request sets no headers of its own.
constexpr const char* user_agent = "Corvane-Updater";

std::expected<LatestInfo, std::string> from_version_file(const AddonManifestEntry& entry) {
  if (!entry.version_url) return std::unexpected(std::string("Netlify addon missing version_url"));
  http::Request request;
  request.url = *entry.version_url;
  auto response = http::send(request);
  // A failure at the send step means no answer arrived; any later failure, such as a body that
  // broke off, is reported as invalid version data instead.
  if (!response && response.error().step == http::FailedStep::send) {
    return std::unexpected(
        fmt::format("Failed to check {}: {}", entry.name, response.error().text));
  }
  if (!response)
    return std::unexpected(
        fmt::format("Invalid version data for {}: {}", entry.name, response.error().text));
  // Whatever the status, a body that is a version file is the answer.
  auto info = json::read_document<NetlifyVersionInfo>(response->body);
  if (!info)
    return std::unexpected(
        fmt::format("Invalid version data for {}: {}", entry.name, http::decode_error_text));
  return LatestInfo{entry.id, std::move(info->version), std::move(info->download_url),
                    std::move(info->patch_notes)};
}

std::expected<LatestInfo, std::string> from_github_release(const AddonManifestEntry& entry,
                                                           const Endpoints& endpoints) {
  if (!entry.github_repo) return std::unexpected(std::string("GitHub addon missing github_repo"));
  if (!entry.zip_name) return std::unexpected(std::string("GitHub addon missing zip_name"));
  http::Request request;
  request.url =
      fmt::format("{}/repos/{}/releases/latest", endpoints.github_api, *entry.github_repo);
  request.headers = {{"User-Agent", user_agent}, {"Accept", "application/vnd.github+json"}};
  auto response = http::send(request);
  if (!response && response.error().step == http::FailedStep::send) {
    return std::unexpected(
        fmt::format("Failed to check {}: {}", entry.name, response.error().text));
  }
  // The status decides before the body does, so a body cut short under 404 or 403 still gets
  // the status's message.
  const int status = response ? response->status : response.error().status;
  // 404 is tested before the 2xx range, so it gets its own message, which does not name the
  // add-on.
  if (status == 404) return std::unexpected(std::string("No releases published yet"));
  if (status < 200 || status > 299) {
    return std::unexpected(
        fmt::format("GitHub API error for {}: {}", entry.name, http::status_text(status)));
  }
  if (!response) {
    return std::unexpected(
        fmt::format("Invalid GitHub release data for {}: {}", entry.name, response.error().text));
  }
  auto release = json::read_document<GitHubRelease>(response->body);
  if (!release) {
    return std::unexpected(
        fmt::format("Invalid GitHub release data for {}: {}", entry.name, http::decode_error_text));
  }

  std::string version = release->tag_name;
  // Only one leading 'v' is dropped: "v1.2.0" gives "1.2.0", "vv1" gives "v1", and "1.2.0" stays
  // as it is.
  if (version.starts_with('v')) version.erase(0, 1);
  // The first asset whose name equals zip_name exactly, letter case included, wins; the patch
  // notes are the release body, or empty when the release has none.
  for (GitHubAsset& asset : release->assets) {
    if (asset.name == *entry.zip_name) {
      return LatestInfo{entry.id, std::move(version), std::move(asset.browser_download_url),
                        release->body.value_or("")};
    }
  }
  return std::unexpected(
      fmt::format("Release for {} has no asset named '{}'", entry.name, *entry.zip_name));
}

}  // namespace

json::Status read_value(const json::Value& value, GitHubAsset& out) {
  return json::read_record(
      value, {
                 json::field("name", out.name, WhenMissing::error),
                 json::field("browser_download_url", out.browser_download_url, WhenMissing::error),
             });
}

json::Status read_value(const json::Value& value, GitHubRelease& out) {
  return json::read_record(value, {
                                      json::field("tag_name", out.tag_name, WhenMissing::error),
                                      json::field("body", out.body, WhenMissing::absent_in_object),
                                      json::field("assets", out.assets, WhenMissing::error),
                                  });
}

json::Status read_value(const json::Value& value, NetlifyVersionInfo& out) {
  // All three fields are required, so a version file without patch_notes is invalid data rather
  // than an empty note.
  return json::read_record(value,
                           {
                               json::field("version", out.version, WhenMissing::error),
                               json::field("download_url", out.download_url, WhenMissing::error),
                               json::field("patch_notes", out.patch_notes, WhenMissing::error),
                           });
}

std::expected<LatestInfo, std::string> fetch_latest_version(const AddonManifestEntry& entry,
                                                            const Endpoints& endpoints) {
  if (entry.source == "netlify") return from_version_file(entry);
  if (entry.source == "github") return from_github_release(entry, endpoints);
  // The source is compared exactly, so "GitHub" or "Netlify" also end here.
  return std::unexpected(fmt::format("Unknown addon source type: {}", entry.source));
}

}  // namespace corvane
